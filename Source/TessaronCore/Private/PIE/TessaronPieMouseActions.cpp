/*
 * Turns mouse requests into input for a Play-In-Editor viewport. Each handler first runs the
 * shared precondition check, then validates its parameters, and only then sends anything.
 * Positions arrive in viewport pixels and pass through ViewportToScreen before Slate sees them.
 * Cursor moves, wheel events and widget clicks go to Slate, while the other clicks and button
 * changes go through SendGameKey. The last cursor position and the held button outlive a single
 * call, which lets a release or a wheel turn work without coordinates.
 */
#include "PIE/TessaronPieInputActions.h"
#include "PIE/TessaronPieInputShared.h"

#include "Framework/Application/SlateApplication.h"
#include "Input/Events.h"
#include "Layout/Geometry.h"
#include "TessaronJsonUtils.h"
#include "Widgets/SViewport.h"
#include "Widgets/SWindow.h"

using namespace TessaronPieInput;

namespace TessaronPieMouse
{
	// Both live as long as the module; the end of a play session does not reset them.
	FVector2D& LastCursorPosition()
	{
		static FVector2D Position(0.0, 0.0);
		return Position;
	}

	// Holds one button, not a set: a second mouse_down replaces the first as the default for
	// mouse_up. Invalid means that none is held.
	FKey& HeldMouseButton()
	{
		static FKey Button = EKeys::Invalid;
		return Button;
	}

	// An empty name means the left button, so callers may leave the parameter out. An unknown name
	// yields Invalid, which ReadButton turns into an error.
	FKey ResolveMouseButton(const FString& Name)
	{
		const FString Lower = Name.ToLower();
		if (Lower.IsEmpty() || Lower == TEXT("left"))
		{
			return EKeys::LeftMouseButton;
		}
		if (Lower == TEXT("right"))
		{
			return EKeys::RightMouseButton;
		}
		if (Lower == TEXT("middle"))
		{
			return EKeys::MiddleMouseButton;
		}
		if (Lower == TEXT("thumb") || Lower == TEXT("thumb1") || Lower == TEXT("x1") || Lower == TEXT("back"))
		{
			return EKeys::ThumbMouseButton;
		}
		if (Lower == TEXT("thumb2") || Lower == TEXT("x2") || Lower == TEXT("forward"))
		{
			return EKeys::ThumbMouseButton2;
		}
		return EKeys::Invalid;
	}

	// Scales viewport pixels to the size of the widget on screen, since the two can differ. The
	// widget's own geometry is preferred; the window's client size and origin are the fallback
	// when the widget is gone, has no size yet, or the viewport size is not positive.
	FVector2D ViewportToScreen(const FPieViewportContext& Context, const FVector2D& Local)
	{
		const bool bViewportSized = Context.ViewportSize.X > 0 && Context.ViewportSize.Y > 0;
		if (const TSharedPtr<SViewport> Widget = Context.ViewportWidget.Pin())
		{
			const FGeometry& Geometry = Widget->GetCachedGeometry();
			const FVector2D GeometrySize = Geometry.GetLocalSize();
			if (GeometrySize.X > 0 && GeometrySize.Y > 0 && bViewportSized)
			{
				// With a 1280x720 viewport in a 640x360 widget, (640, 360) becomes (320, 180) in
				// the widget; LocalToAbsolute then applies the widget's own position and scale.
				// The size checks above keep these divisions from dividing by zero.
				const FVector2f WidgetLocal(
					static_cast<float>(Local.X * GeometrySize.X / Context.ViewportSize.X), static_cast<float>(Local.Y * GeometrySize.Y / Context.ViewportSize.Y));
				return Geometry.LocalToAbsolute(FVector2D(WidgetLocal));
			}
		}
		// Stays at 1 when a size is unknown, which leaves only the origin offset. For example, a
		// 1920x1080 client area for a 1280x720 viewport gives 1.5, so (100, 200) with the origin
		// at (50, 60) ends at (200, 360).
		FVector2D Scale(1.0, 1.0);
		if (Context.Window.IsValid() && bViewportSized)
		{
			const FVector2D ClientSize = FVector2D(Context.Window->GetClientSizeInScreen());
			if (ClientSize.X > 0 && ClientSize.Y > 0)
			{
				Scale = FVector2D(ClientSize.X / Context.ViewportSize.X, ClientSize.Y / Context.ViewportSize.Y);
			}
		}
		return FVector2D(Local.X * Scale.X + Context.WindowOrigin.X, Local.Y * Scale.Y + Context.WindowOrigin.Y);
	}

	FPointerEvent MakePointerEvent(const FVector2D& Position, const FVector2D& LastPosition, const TSet<FKey>& Pressed, const FKey& Effecting,
		float WheelDelta, const FModifierKeysState& Modifiers)
	{
		return FPointerEvent(0, 0, FVector2f(Position), FVector2f(LastPosition), Pressed, Effecting, WheelDelta, Modifiers);
	}

	// Passes the same point as current and last position, so the wheel event carries no cursor
	// movement.
	FPointerEvent MakeWheelEvent(const FVector2D& Position, float WheelDelta, const FModifierKeysState& Modifiers)
	{
		return MakePointerEvent(Position, Position, TSet<FKey>(), FKey(), WheelDelta, Modifiers);
	}

	// A move from the last cursor position to Position, which becomes the last position.
	void SendSlateMove(const FVector2D& Position, const FModifierKeysState& Modifiers)
	{
		// Must be a copy: LastCursorPosition returns a reference, and the next line overwrites
		// what it refers to.
		const FVector2D Previous = LastCursorPosition();
		LastCursorPosition() = Position;
		FSlateApplication::Get().ProcessMouseMoveEvent(MakePointerEvent(Position, Previous, TSet<FKey>(), FKey(), 0.0f, Modifiers), false);
	}

	// The steps shared by the actions that take a position: the gate, the parameters object and x and y.
	bool ReadPositionCall(const TSharedPtr<FJsonObject>& Params, FPieViewportContext& OutContext, FVector2D& OutLocal, FTessaronActionResult& OutError)
	{
		if (!CheckPieInputPreconditions(OutContext, OutError))
		{
			return false;
		}
		if (!Params.IsValid())
		{
			OutError = MissingParamsError();
			return false;
		}
		// Both coordinates must be JSON numbers; a numeric string such as "12" is refused here.
		if (!Params->HasTypedField<EJson::Number>(TEXT("x")) || !Params->HasTypedField<EJson::Number>(TEXT("y")))
		{
			OutError = FTessaronActionResult::Error(TEXT("Missing required params: x, y"), FTessaronJsonUtils::ErrInvalidParams);
			return false;
		}
		OutLocal = FVector2D(Params->GetNumberField(TEXT("x")), Params->GetNumberField(TEXT("y")));
		return true;
	}

	// A missing or non-string "button" leaves Name empty and so selects the left button. Only a
	// non-empty name that matches nothing fails.
	bool ReadButton(const TSharedPtr<FJsonObject>& Params, FKey& OutButton, FTessaronActionResult& OutError)
	{
		FString Name;
		if (Params.IsValid() && Params->HasTypedField<EJson::String>(TEXT("button")))
		{
			Params->TryGetStringField(TEXT("button"), Name);
		}
		OutButton = ResolveMouseButton(Name);
		if (!OutButton.IsValid())
		{
			OutError = FTessaronActionResult::Error(FString::Printf(TEXT("Unknown mouse button '%s'"), *Name), FTessaronJsonUtils::ErrInvalidParams);
			return false;
		}
		return true;
	}

	// What click, widget_click, double_click and mouse_down read before they send anything.
	struct FClickCall
	{
		FPieViewportContext Context;
		FVector2D Local;
		FKey Button;
	};

	bool ReadClickCall(const TSharedPtr<FJsonObject>& Params, FClickCall& Out, FTessaronActionResult& OutError)
	{
		// The position is read first, so a call with both a bad position and a bad button reports
		// the position.
		return ReadPositionCall(Params, Out.Context, Out.Local, OutError) && ReadButton(Params, Out.Button, OutError);
	}

	TSharedPtr<FJsonObject> ButtonResult(const FKey& Button)
	{
		TSharedPtr<FJsonObject> Result = MakeSuccessObject();
		Result->SetStringField(TEXT("button"), Button.ToString());
		return Result;
	}

	void AddScreenPosition(const TSharedPtr<FJsonObject>& Result, const FVector2D& Screen)
	{
		Result->SetNumberField(TEXT("screen_x"), Screen.X);
		Result->SetNumberField(TEXT("screen_y"), Screen.Y);
	}
}

FTessaronActionResult FTessaronPieInputActions::HandleMouseMove(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronPieMouse;
	FPieViewportContext Context;
	FVector2D Local;
	FTessaronActionResult Error;
	if (!ReadPositionCall(Params, Context, Local, Error))
	{
		return Error;
	}
	const FVector2D Screen = ViewportToScreen(Context, Local);
	// Uses the modifier state Slate currently holds, whereas the click handlers build theirs from
	// the request.
	SendSlateMove(Screen, FSlateApplication::Get().GetModifierKeys());
	TSharedPtr<FJsonObject> Result = MakeSuccessObject();
	AddScreenPosition(Result, Screen);
	return FTessaronActionResult::Success(Result);
}

// Moves the cursor through Slate first, then sends press and release through SendGameKey. The
// requested modifiers travel with the move event only; the two key calls take none.
FTessaronActionResult FTessaronPieInputActions::HandleClick(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronPieMouse;
	FClickCall Call;
	FTessaronActionResult Error;
	if (!ReadClickCall(Params, Call, Error))
	{
		return Error;
	}
	const FPieViewportContext& Context = Call.Context;
	const FKey& Button = Call.Button;
	const FVector2D Screen = ViewportToScreen(Context, Call.Local);
	SendSlateMove(Screen, MakeModifierKeysState(ParseModifierNames(Params)));
	SendGameKey(Context, Button, IE_Pressed);
	SendGameKey(Context, Button, IE_Released);
	TSharedPtr<FJsonObject> Result = ButtonResult(Button);
	AddScreenPosition(Result, Screen);
	return FTessaronActionResult::Success(Result);
}

// Sends the click as Slate pointer events, so Slate's own hit testing picks the widget under the
// point. HandleClick bypasses that step for the button itself.
FTessaronActionResult FTessaronPieInputActions::HandleWidgetClick(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronPieMouse;
	FClickCall Call;
	FTessaronActionResult Error;
	if (!ReadClickCall(Params, Call, Error))
	{
		return Error;
	}
	const FPieViewportContext& Context = Call.Context;
	const FKey& Button = Call.Button;
	// Slate's button-down call takes the native window, so its absence is reported before the
	// cursor is moved or anything else is sent.
	const TSharedPtr<FGenericWindow> NativeWindow = Context.Window.IsValid() ? Context.Window->GetNativeWindow() : nullptr;
	if (!NativeWindow.IsValid())
	{
		return FTessaronActionResult::Error(
			TEXT("No native OS window for the PIE viewport; widget_click requires a real PIE window (use pie.click for game input)."),
			FTessaronJsonUtils::ErrInternalError);
	}
	const FVector2D Screen = ViewportToScreen(Context, Call.Local);
	const FModifierKeysState Modifiers = MakeModifierKeysState(ParseModifierNames(Params));
	SendSlateMove(Screen, Modifiers);
	// The down event lists the button as pressed and the up event passes an empty set, because
	// each event describes the buttons as they stand after it. Both still name the button as the
	// one that caused the event.
	TSet<FKey> Pressed;
	Pressed.Add(Button);
	FSlateApplication::Get().ProcessMouseButtonDownEvent(NativeWindow, MakePointerEvent(Screen, Screen, Pressed, Button, 0.0f, Modifiers));
	FSlateApplication::Get().ProcessMouseButtonUpEvent(MakePointerEvent(Screen, Screen, TSet<FKey>(), Button, 0.0f, Modifiers));

	TSharedPtr<FJsonObject> Result = ButtonResult(Button);
	AddScreenPosition(Result, Screen);
	Result->SetStringField(TEXT("routed"), TEXT("slate"));
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronPieInputActions::HandleDoubleClick(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronPieMouse;
	FClickCall Call;
	FTessaronActionResult Error;
	if (!ReadClickCall(Params, Call, Error))
	{
		return Error;
	}
	const FPieViewportContext& Context = Call.Context;
	const FKey& Button = Call.Button;
	SendSlateMove(ViewportToScreen(Context, Call.Local), MakeModifierKeysState(ParseModifierNames(Params)));
	// The second press is sent as IE_DoubleClick in place of IE_Pressed, the way the engine
	// reports a real double click. Each of the two presses gets its own release, so the button
	// does not stay down.
	SendGameKey(Context, Button, IE_Pressed);
	SendGameKey(Context, Button, IE_Released);
	SendGameKey(Context, Button, IE_DoubleClick);
	SendGameKey(Context, Button, IE_Released);
	return FTessaronActionResult::Success(ButtonResult(Button));
}

FTessaronActionResult FTessaronPieInputActions::HandleMouseDown(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronPieMouse;
	FClickCall Call;
	FTessaronActionResult Error;
	if (!ReadClickCall(Params, Call, Error))
	{
		return Error;
	}
	const FPieViewportContext& Context = Call.Context;
	const FKey& Button = Call.Button;
	const FVector2D Screen = ViewportToScreen(Context, Call.Local);
	// Remembered so that a later mouse_up without a "button" releases this one.
	HeldMouseButton() = Button;
	SendSlateMove(Screen, MakeModifierKeysState(ParseModifierNames(Params)));
	SendGameKey(Context, Button, IE_Pressed);
	return FTessaronActionResult::Success(ButtonResult(Button));
}

// Needs no parameters at all: the button defaults to the held one and the position to the last one
// sent. Null Params is therefore accepted, unlike in the other handlers.
FTessaronActionResult FTessaronPieInputActions::HandleMouseUp(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronPieMouse;
	FPieViewportContext Context;
	FTessaronActionResult Error;
	if (!CheckPieInputPreconditions(Context, Error))
	{
		return Error;
	}
	// Falls back to the left button when no mouse_down came before.
	FKey Button = HeldMouseButton().IsValid() ? HeldMouseButton() : EKeys::LeftMouseButton;
	FString Name;
	// The empty name is filtered out here because ReadButton would read it as left and so override
	// the held button.
	if (Params.IsValid() && Params->HasTypedField<EJson::String>(TEXT("button")) && Params->TryGetStringField(TEXT("button"), Name) && !Name.IsEmpty())
	{
		if (!ReadButton(Params, Button, Error))
		{
			return Error;
		}
	}
	// Copied before the move, which writes to the same static. The move starts and ends at this
	// point, so it carries the modifiers without shifting the cursor.
	const FVector2D Position = LastCursorPosition();
	SendSlateMove(Position, MakeModifierKeysState(ParseModifierNames(Params)));
	SendGameKey(Context, Button, IE_Released);
	HeldMouseButton() = EKeys::Invalid;
	return FTessaronActionResult::Success(ButtonResult(Button));
}

FTessaronActionResult FTessaronPieInputActions::HandleWheel(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronPieMouse;
	FPieViewportContext Context;
	FTessaronActionResult Error;
	if (!CheckPieInputPreconditions(Context, Error))
	{
		return Error;
	}
	if (!Params.IsValid())
	{
		return MissingParamsError();
	}
	double Delta = 0.0;
	// A delta within 1e-8 of zero counts as zero and is refused, since it would scroll nothing.
	if (!Params->HasTypedField<EJson::Number>(TEXT("delta")) || !Params->TryGetNumberField(TEXT("delta"), Delta) || FMath::Abs(Delta) <= 1e-8)
	{
		return FTessaronActionResult::Error(TEXT("Missing or zero required param: delta"), FTessaronJsonUtils::ErrInvalidParams);
	}
	FVector2D Position = LastCursorPosition();
	// Both coordinates are needed to change the position; one alone is ignored and the last
	// position is used.
	if (Params->HasTypedField<EJson::Number>(TEXT("x")) && Params->HasTypedField<EJson::Number>(TEXT("y")))
	{
		Position = ViewportToScreen(Context, FVector2D(Params->GetNumberField(TEXT("x")), Params->GetNumberField(TEXT("y"))));
		// Stored without sending a move event, so the next move is reported as starting from here.
		LastCursorPosition() = Position;
	}
	FSlateApplication::Get().ProcessMouseWheelOrGestureEvent(
		MakeWheelEvent(Position, static_cast<float>(Delta), MakeModifierKeysState(ParseModifierNames(Params))), nullptr);
	TSharedPtr<FJsonObject> Result = MakeSuccessObject();
	Result->SetNumberField(TEXT("delta"), Delta);
	return FTessaronActionResult::Success(Result);
}
