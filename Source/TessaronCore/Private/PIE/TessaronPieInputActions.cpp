/*
 * Describes the keyboard, mouse and controller input actions and enters them in the tool registry.
 * Register first fills the parameter schemas, then lists name, category, description, handler and
 * schema in a local table, and finally walks that table twice: once to register the rows and once
 * to mark them as needing a PIE session. The small helpers above it keep the wording and shape of
 * shared parameters the same across actions. Defaults and ranges given here are schema text for
 * the caller; Register itself applies none of them to incoming values.
 */
#include "PIE/TessaronPieInputActions.h"

#include "TessaronParamSchema.h"
#include "TessaronToolRegistry.h"

namespace TessaronPieRegistration
{
	// Both loops in Register pass this constant, so an action is marked under exactly the
	// namespace it was registered in.
	const TCHAR* const Namespace = TEXT("pie");
	// Names only the main spellings. ModifierFlags also takes "control", "option", "command",
	// "win" and "meta", in any letter case.
	const TCHAR* const ModifiersDescription = TEXT("Subset of ['Ctrl','Shift','Alt','Cmd'].");
	// The three words must stay in step with ParseRoute, which rejects anything else, and the
	// account of 'auto' with ResolveRoute, which also counts focus on a widget inside the
	// viewport.
	const TCHAR* const RouteDescription = TEXT("'auto' (Slate when the PIE viewport has keyboard focus, else game), 'game' (viewport client -> player controller / Enhanced Input; no UMG), 'slate' (focus path; reaches UMG).");
	const TCHAR* const ButtonDescription = TEXT("'left'|'right'|'middle'|'thumb'|'thumb2'.");

	// Gives a new object on each call, so a parameter added to one action's schema cannot turn up
	// in another's.
	TSharedPtr<FJsonObject> NewSchema()
	{
		return MakeShared<FJsonObject>();
	}

	void Required(TSharedPtr<FJsonObject>& Schema, const TCHAR* Name, const TCHAR* Type, const TCHAR* Description)
	{
		Tessaron::AddSchemaParam(Schema, Name, Type, Description, true);
	}

	// A null Default means "no default": an empty string goes out together with false, so it can
	// be told apart from a default that really is empty. Defaults are text even for numbers;
	// hold_ms, for instance, passes "50" and true.
	void Optional(TSharedPtr<FJsonObject>& Schema, const TCHAR* Name, const TCHAR* Type, const TCHAR* Description, const TCHAR* Default = nullptr)
	{
		Tessaron::AddSchemaParam(Schema, Name, Type, Description, false, Default ? FString(Default) : FString(), Default != nullptr);
	}

	// x, y, button and modifiers: the parameters of the click family.
	TSharedPtr<FJsonObject> ClickSchema()
	{
		// Every table row that calls this gets its own schema object, so one click action can
		// later gain a parameter without changing the others.
		TSharedPtr<FJsonObject> Schema = NewSchema();
		Required(Schema, TEXT("x"), TEXT("number"), TEXT("Viewport-local X."));
		Required(Schema, TEXT("y"), TEXT("number"), TEXT("Viewport-local Y."));
		Optional(Schema, TEXT("button"), TEXT("string"), ButtonDescription, TEXT("left"));
		Optional(Schema, TEXT("modifiers"), TEXT("array"), ModifiersDescription);
		return Schema;
	}

	// One row of the table in Register. Rows are filled by position, and the first three members
	// have the same type, so swapping two of them would still compile and silently mix up the
	// registered texts.
	struct FActionEntry
	{
		const TCHAR* Name;
		const TCHAR* Category;
		const TCHAR* Description;
		// A plain function pointer is enough because the handlers are static members; a non-static
		// one would not convert to this type.
		FTessaronActionResult (*Handler)(const TSharedPtr<FJsonObject>&);
		// Copying the pointer into a row shares the schema object built earlier; it does not
		// duplicate it.
		TSharedPtr<FJsonObject> Schema;
	};
}

// The handlers are private, and access is checked where they are named. The table therefore has to
// be built inside this member function; moved to namespace scope it would no longer compile.
void FTessaronPieInputActions::Register(FTessaronToolRegistry& Registry)
{
	using namespace TessaronPieRegistration;

	TSharedPtr<FJsonObject> PressKey = NewSchema();
	Required(PressKey, TEXT("key"), TEXT("string"), TEXT("EKeys name, e.g. 'E', 'SpaceBar', 'F2', 'LeftShift'."));
	Optional(PressKey, TEXT("modifiers"), TEXT("array"), ModifiersDescription);
	// Together with repeats this sets how long a call blocks, by the formula in the table row: the
	// defaults give 50 * 1 = 50 ms, the stated limits 500 * 32 = 16000 ms.
	Optional(PressKey, TEXT("hold_ms"), TEXT("number"), TEXT("Hold duration between Down and Up (clamped to 0\u2013500)."), TEXT("50"));
	Optional(PressKey, TEXT("repeats"), TEXT("number"), TEXT("Number of taps (clamped to 1\u201332)."), TEXT("1"));
	Optional(PressKey, TEXT("route"), TEXT("string"), RouteDescription, TEXT("auto"));

	TSharedPtr<FJsonObject> KeyDown = NewSchema();
	Required(KeyDown, TEXT("key"), TEXT("string"), TEXT("EKeys name to press and hold."));
	Optional(KeyDown, TEXT("modifiers"), TEXT("array"), ModifiersDescription);
	Optional(KeyDown, TEXT("route"), TEXT("string"), RouteDescription, TEXT("auto"));

	TSharedPtr<FJsonObject> KeyUp = NewSchema();
	Required(KeyUp, TEXT("key"), TEXT("string"), TEXT("EKeys name to release."));
	Optional(KeyUp, TEXT("modifiers"), TEXT("array"), ModifiersDescription);
	// Does not reuse RouteDescription because 'auto' means something else for a release. Focus can
	// move between the two calls, so resolving the route afresh could send the release down a
	// different path from the press.
	Optional(KeyUp, TEXT("route"), TEXT("string"), TEXT("'auto' (the route key_down used; else resolved like key_down), 'game', 'slate'."), TEXT("auto"));

	TSharedPtr<FJsonObject> TypeText = NewSchema();
	Required(TypeText, TEXT("text"), TEXT("string"), TEXT("String to type."));
	// At the default of 20 ms, 100 characters take about two seconds. Another keyboard or mouse
	// call in that time sends the rest at once through FlushTypedText, so the delay is not kept in
	// that case.
	Optional(TypeText, TEXT("delay_ms"), TEXT("number"), TEXT("Delay between characters (clamped 0\u2013500)."), TEXT("20"));

	TSharedPtr<FJsonObject> MouseMove = NewSchema();
	Required(MouseMove, TEXT("x"), TEXT("number"), TEXT("Viewport-local X (pixels, origin top-left)."));
	Required(MouseMove, TEXT("y"), TEXT("number"), TEXT("Viewport-local Y (pixels, origin top-left)."));

	TSharedPtr<FJsonObject> MouseUp = NewSchema();
	// Has no default value on purpose of meaning: leaving it out selects the held button.
	// Declaring "left", as ClickSchema does, would misdescribe the end of a right-button drag.
	Optional(MouseUp, TEXT("button"), TEXT("string"), TEXT("Button to release; defaults to the one held by mouse_down."));
	Optional(MouseUp, TEXT("modifiers"), TEXT("array"), ModifiersDescription);

	TSharedPtr<FJsonObject> Wheel = NewSchema();
	Required(Wheel, TEXT("delta"), TEXT("number"), TEXT("Signed wheel delta. Positive = up."));
	// Neither x nor y declares a default, since "0" would read as the left or top edge of the
	// viewport and not as the current cursor position.
	Optional(Wheel, TEXT("x"), TEXT("number"), TEXT("Optional viewport-local X (defaults to current cursor)."));
	Optional(Wheel, TEXT("y"), TEXT("number"), TEXT("Optional viewport-local Y (defaults to current cursor)."));
	Optional(Wheel, TEXT("modifiers"), TEXT("array"), ModifiersDescription);

	TSharedPtr<FJsonObject> ControlRotation = NewSchema();
	// The zero defaults make this an absolute rotation: a call with only yaw = 90 asks for pitch
	// 0, yaw 90, roll 0 and does not keep the current pitch.
	Optional(ControlRotation, TEXT("pitch"), TEXT("number"), TEXT("Control-rotation pitch in degrees."), TEXT("0"));
	Optional(ControlRotation, TEXT("yaw"), TEXT("number"), TEXT("Control-rotation yaw in degrees."), TEXT("0"));
	Optional(ControlRotation, TEXT("roll"), TEXT("number"), TEXT("Control-rotation roll in degrees."), TEXT("0"));
	Optional(ControlRotation, TEXT("player_index"), TEXT("number"), TEXT("Local player index."), TEXT("0"));
	// Counts differently from repeat_frames below: a single application is 0 here but 1 there.
	Optional(ControlRotation, TEXT("hold_frames"), TEXT("number"),
		TEXT("Re-apply the rotation each frame for this many frames (0 = one-shot). Best-effort vs per-tick camera systems."), TEXT("0"));

	TSharedPtr<FJsonObject> InjectInputAction = NewSchema();
	Tessaron::AddRequiredSchemaParam(InjectInputAction, TEXT("input_action"), TEXT("string"), TEXT("UInputAction asset path (/Game/...) or short asset name."));
	// Declared as "any" because the JSON shape selects the value type. The number 1 asks for
	// Axis1D while true asks for Boolean, so the two are not interchangeable, and [0, 1] asks for
	// Axis2D.
	Tessaron::AddRequiredSchemaParam(InjectInputAction, TEXT("value"), TEXT("any"),
		TEXT("Value to inject: bool (Boolean), number (Axis1D), array[2] (Axis2D), or array[3] (Axis3D)."));
	Optional(InjectInputAction, TEXT("player_index"), TEXT("number"), TEXT("Local player index."), TEXT("0"));
	Optional(InjectInputAction, TEXT("repeat_frames"), TEXT("number"), TEXT("Inject the value each frame for this many frames (1 = single injection)."), TEXT("1"));

	// The enable flag is required, so a call has to say whether it detaches or re-possesses; no
	// direction is assumed.
	TSharedPtr<FJsonObject> PossessSpectator = NewSchema();
	Tessaron::AddRequiredSchemaParam(PossessSpectator, TEXT("enable"), TEXT("bool"),
		TEXT("true = detach to a free-fly spectator; false = re-possess the original pawn."));
	Optional(PossessSpectator, TEXT("player_index"), TEXT("number"), TEXT("Local player index."), TEXT("0"));

	// Rows are registered in this order. All handlers share one signature and all schemas one
	// type, so the compiler cannot notice a row that pairs a handler with the wrong schema; check
	// name, handler and schema together when editing. The descriptions also repeat defaults from
	// the schemas above, such as 50 for hold_ms and 20 for delay_ms, and both places need the same
	// change.
	const FActionEntry Entries[] = {
		{TEXT("press_key"), TEXT("keyboard"),
			TEXT("Simulate a keyboard tap (KeyDown + KeyUp) in the active PIE session. Accepts any EKeys name (e.g. 'E', 'SpaceBar', 'F2', 'LeftShift') plus a small set of common aliases ('space', 'esc', 'ctrl'). Optional 'modifiers' array, 'hold_ms' duration between Down and Up (default 50), 'repeats' count, and 'route' (auto|game|slate \u2014 auto uses Slate only when the PIE viewport has keyboard focus, else game input via the viewport client so Enhanced Input fires while the editor is backgrounded). Blocks the game thread for hold_ms * repeats, so Down and Up land in the same frame; for a hold that spans frames use pie.key_down + pie.key_up."),
			&FTessaronPieInputActions::HandlePressKey, PressKey},
		{TEXT("key_down"), TEXT("keyboard"),
			TEXT("Press a keyboard key without releasing it. Use for held movement (W/A/S/D). Pair with pie.key_up; otherwise the key stays down until PIE ends. Optional 'route' (auto|game|slate): auto delivers game input via the viewport client unless the PIE viewport holds Slate keyboard focus, so Enhanced Input fires while the editor is backgrounded. The result reports the route used; key_up reuses it."),
			&FTessaronPieInputActions::HandleKeyDown, KeyDown},
		{TEXT("key_up"), TEXT("keyboard"),
			TEXT("Release a keyboard key previously pressed via pie.key_down. Safe to call even if the key wasn't down. With route 'auto' (default) the key is released through the same route its key_down used."),
			&FTessaronPieInputActions::HandleKeyUp, KeyUp},
		{TEXT("type_text"), TEXT("keyboard"),
			TEXT("Type a string into the focused text widget by emitting one FCharacterEvent per character via ProcessKeyCharEvent. Useful for filling TextBox / EditableText / MultiLineEditableText widgets. Optional 'delay_ms' between characters (default 20). Does NOT translate to KeyDown/KeyUp pairs \u2014 game-side input bindings will not fire."),
			&FTessaronPieInputActions::HandleTypeText, TypeText},
		{TEXT("mouse_move"), TEXT("mouse"),
			TEXT("Move the cursor to viewport-local pixel position (x, y), origin top-left. Internally translated to absolute screen coords using the PIE window's position."),
			&FTessaronPieInputActions::HandleMouseMove, MouseMove},
		{TEXT("click"), TEXT("mouse"),
			TEXT("Single mouse click at viewport-local (x, y). Emits MouseMove \u2192 MouseButtonDown \u2192 MouseButtonUp. Default button is 'left'; accepts 'right', 'middle', 'thumb', 'thumb2'. Optional 'modifiers' for Ctrl/Shift/Alt/Cmd-click."),
			&FTessaronPieInputActions::HandleClick, ClickSchema()},
		{TEXT("widget_click"), TEXT("mouse"),
			TEXT("Single mouse click at viewport-local (x, y) routed THROUGH Slate so UMG/Slate widgets receive OnClicked \u2014 unlike pie.click, which delivers game input only and never reaches widgets. Emits MouseMove -> MouseButtonDown -> MouseButtonUp via FSlateApplication against the PIE window. Default button 'left'; accepts 'right', 'middle', 'thumb', 'thumb2'. Optional 'modifiers' (carried natively in the event). Requires a PIE window backed by a native OS window."),
			&FTessaronPieInputActions::HandleWidgetClick, ClickSchema()},
		{TEXT("double_click"), TEXT("mouse"),
			TEXT("Mouse double-click at viewport-local (x, y), delivered as player input to the PIE game viewport: press, release, then the IE_DoubleClick event. Game input only; does not route to Slate/UMG widgets."),
			&FTessaronPieInputActions::HandleDoubleClick, ClickSchema()},
		{TEXT("mouse_down"), TEXT("mouse"),
			TEXT("Press a mouse button at viewport-local (x, y) without releasing it. Pair with pie.mouse_move and pie.mouse_up to perform a drag."),
			&FTessaronPieInputActions::HandleMouseDown, ClickSchema()},
		{TEXT("mouse_up"), TEXT("mouse"),
			TEXT("Release a mouse button previously pressed via pie.mouse_down. If 'button' is omitted, releases whichever button is tracked as held by the last mouse_down."),
			&FTessaronPieInputActions::HandleMouseUp, MouseUp},
		{TEXT("wheel"), TEXT("mouse"),
			TEXT("Scroll the mouse wheel. Positive 'delta' scrolls up (away from user); negative scrolls down. Optional (x, y) viewport-local override the current cursor position. Wheel deltas in Slate are typically \u00b11.0 per notch."),
			&FTessaronPieInputActions::HandleWheel, Wheel},
		{TEXT("set_control_rotation"), TEXT("control"),
			TEXT("Set the control rotation on a PIE player controller (APlayerController::SetControlRotation). MUTATES LIVE PIE STATE. pitch/yaw/roll in degrees; omitted components default to 0. hold_frames (default 0) re-applies the rotation each frame for that many frames so it can outlast a per-tick camera/control system that re-writes ControlRotation. The hold is BEST-EFFORT, not frame-perfect: a camera director running later in the frame still wins for that frame. The re-apply clears itself on PIE end."),
			&FTessaronPieInputActions::HandleSetControlRotation, ControlRotation},
		{TEXT("inject_input_action"), TEXT("control"),
			TEXT("Inject a value for an Enhanced Input action into a live PIE local player (UEnhancedInputLocalPlayerSubsystem::InjectInputForAction), running that action's real modifiers and triggers as if input had arrived. MUTATES LIVE PIE STATE. Fires an IA even when no key is mapped to it, which pie.press_key cannot. input_action is a UInputAction asset path (/Game/...) or short asset name (registry-resolved; first match wins). value maps to FInputActionValue by JSON shape: bool -> Boolean, number -> Axis1D, array[2] -> Axis2D, array[3] -> Axis3D. repeat_frames re-injects each frame."),
			&FTessaronPieInputActions::HandleInjectInputAction, InjectInputAction},
		{TEXT("possess_spectator_free"), TEXT("control"),
			TEXT("Detach a PIE player controller to a free-fly spectator pawn for camera-independent observation, or re-possess the original pawn. MUTATES LIVE PIE STATE. enable=true stores the possessed pawn and switches the controller to the Spectating state (ChangeState(NAME_Spectating)), which spawns a spectator pawn from the game mode's SpectatorClass; enable=false restores the stored pawn (ChangeState(NAME_Playing) + Possess). The stored pawn is a weak pointer, cleared on PIE end. If the game mode configures no SpectatorClass the controller still enters the Spectating state but no free-fly pawn is created \u2014 reported under `note`."),
			&FTessaronPieInputActions::HandlePossessSpectatorFree, PossessSpectator},
	};

	for (const FActionEntry& Entry : Entries)
	{
		// CreateStatic binds no object, so the delegate does not depend on the lifetime of any
		// instance. Category comes second in the row but last in this call, after the schema.
		Registry.RegisterAction(Namespace, Entry.Name, Entry.Description, FTessaronActionHandler::CreateStatic(Entry.Handler), Entry.Schema, Entry.Category);
	}
	// A separate pass, so every name has been registered before any is marked. It covers the whole
	// table: an action that should work without a PIE session cannot simply be added as another
	// row.
	for (const FActionEntry& Entry : Entries)
	{
		Registry.MarkActionRequiresPIE(Namespace, Entry.Name);
	}
}
