/*
 * Finds the viewport of the running PIE session, turns request text into keys, modifiers and a
 * route, and sends key events along one of two paths. CheckPieInputPreconditions comes first and
 * fills an FPieViewportContext, which ResolveRoute and SendKey then use. The context carries a raw
 * viewport pointer, so it is meant for one call and must not be kept. Checks that fail return
 * false and fill an out parameter with the error or message.
 */
#include "PIE/TessaronPieInputShared.h"

#include "CoreGlobals.h"
#include "Engine/Engine.h"
#include "Engine/GameViewportClient.h"
#include "Framework/Application/SlateApplication.h"
#include "Input/Events.h"
#include "TessaronJsonUtils.h"
#include "TessaronPieWorld.h"
#include "UnrealClient.h"
#include "Widgets/SViewport.h"
#include "Widgets/SWindow.h"

namespace TessaronPieInput
{
	namespace
	{
		// Covers two cases in ResolvePieViewport: no PIE world with a viewport client, and a
		// client whose viewport does not exist yet.
		const TCHAR* const NoViewportMessage = TEXT("No active PIE viewport (game viewport not initialised yet?)");

		struct FKeyAlias
		{
			const TCHAR* Alias;
			const TCHAR* Key;
		};

		// Looked up only when a name is not itself an engine key name.
		const FKeyAlias KeyAliases[] = {
			{TEXT("space"), TEXT("SpaceBar")}, {TEXT("spacebar"), TEXT("SpaceBar")},
			{TEXT("esc"), TEXT("Escape")}, {TEXT("escape"), TEXT("Escape")},
			{TEXT("enter"), TEXT("Enter")}, {TEXT("return"), TEXT("Enter")},
			{TEXT("ctrl"), TEXT("LeftControl")}, {TEXT("control"), TEXT("LeftControl")},
			{TEXT("shift"), TEXT("LeftShift")},
			{TEXT("alt"), TEXT("LeftAlt")},
			{TEXT("cmd"), TEXT("LeftCommand")}, {TEXT("command"), TEXT("LeftCommand")}, {TEXT("win"), TEXT("LeftCommand")},
			{TEXT("tab"), TEXT("Tab")},
			{TEXT("backspace"), TEXT("BackSpace")},
			{TEXT("del"), TEXT("Delete")},
			{TEXT("ins"), TEXT("Insert")},
			{TEXT("up"), TEXT("Up")}, {TEXT("down"), TEXT("Down")}, {TEXT("left"), TEXT("Left")}, {TEXT("right"), TEXT("Right")},
			{TEXT("pgup"), TEXT("PageUp")},
			{TEXT("pgdn"), TEXT("PageDown")},
		};

		enum EModifierFlag : uint8
		{
			ModControl = 1 << 0,
			ModShift = 1 << 1,
			ModAlt = 1 << 2,
			ModCommand = 1 << 3,
		};

		// Folds names into bits, so duplicates and order vanish: "shift", "ctrl", "Control" give 2
		// | 1 | 1 = 3. Unknown names, including empty ones, are ignored without an error.
		uint8 ModifierFlags(const TArray<FString>& ModifierNames)
		{
			uint8 Flags = 0;
			for (const FString& Name : ModifierNames)
			{
				const FString Lower = Name.ToLower();
				if (Lower == TEXT("ctrl") || Lower == TEXT("control"))
				{
					Flags |= ModControl;
				}
				else if (Lower == TEXT("shift"))
				{
					Flags |= ModShift;
				}
				else if (Lower == TEXT("alt") || Lower == TEXT("option"))
				{
					Flags |= ModAlt;
				}
				else if (Lower == TEXT("cmd") || Lower == TEXT("command") || Lower == TEXT("win") || Lower == TEXT("meta"))
				{
					Flags |= ModCommand;
				}
			}
			return Flags;
		}
	}

	TSharedPtr<FJsonObject> MakeSuccessObject()
	{
		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		Result->SetBoolField(TEXT("success"), true);
		return Result;
	}

	FTessaronActionResult MissingParamsError()
	{
		return FTessaronActionResult::Error(TEXT("Missing params"), FTessaronJsonUtils::ErrInvalidParams);
	}

	FTessaronActionResult NotOnGameThreadError()
	{
		return FTessaronActionResult::Error(TEXT("pie.* actions must be called on the game thread"), FTessaronJsonUtils::ErrInternalError);
	}

	// The session is tested before the thread, so a call that fails both reports the missing
	// session. OutError is written only on failure.
	bool CheckSessionAndGameThread(FTessaronActionResult& OutError)
	{
		if (!Tessaron::IsPIEActive())
		{
			OutError = Tessaron::MakePIERequiredError();
			return false;
		}
		if (!IsInGameThread())
		{
			OutError = NotOnGameThreadError();
			return false;
		}
		return true;
	}

	// The typed text is flushed only after every check has passed; a rejected call returns before
	// that step.
	bool CheckPieInputPreconditions(FPieViewportContext& OutContext, FTessaronActionResult& OutError)
	{
		if (!CheckSessionAndGameThread(OutError))
		{
			return false;
		}
		FString Message;
		if (!ResolvePieViewport(OutContext, Message))
		{
			OutError = FTessaronActionResult::Error(Message, FTessaronJsonUtils::ErrInternalError);
			return false;
		}
		// Text that type_text is still typing goes out first, so this call's events follow it in order.
		FlushTypedText();
		return true;
	}

	bool ResolvePieViewport(FPieViewportContext& OutContext, FString& OutMessage)
	{
		// Clears what an earlier call left in the context. A failure further down can still leave
		// it partly filled, so use it only when the result is true.
		OutContext = FPieViewportContext();
		const FWorldContext* PieContext = nullptr;
		if (GEngine)
		{
			for (const FWorldContext& Context : GEngine->GetWorldContexts())
			{
				// The first match wins when several PIE instances run. Instances without a
				// viewport client are passed over, since they have nothing to receive input.
				if (Context.WorldType == EWorldType::PIE && Context.World() != nullptr && Context.GameViewport != nullptr)
				{
					PieContext = &Context;
					break;
				}
			}
		}
		if (!PieContext)
		{
			OutMessage = NoViewportMessage;
			return false;
		}

		UGameViewportClient* Client = PieContext->GameViewport;
		OutContext.Viewport = Client->Viewport;
		OutContext.Window = Client->GetWindow();
		OutContext.ViewportWidget = Client->GetGameViewportWidget();
		if (!OutContext.Viewport)
		{
			OutMessage = NoViewportMessage;
			return false;
		}
		// Having no window is not a failure: without one from the client or from Slate,
		// WindowOrigin stays (0, 0) and the function still succeeds.
		if (OutContext.Window.IsValid())
		{
			OutContext.WindowOrigin = FVector2D(OutContext.Window->GetPositionInScreen());
		}
		else if (FSlateApplication::IsInitialized())
		{
			OutContext.Window = FSlateApplication::Get().GetActiveTopLevelWindow();
			if (OutContext.Window.IsValid())
			{
				OutContext.WindowOrigin = FVector2D(OutContext.Window->GetPositionInScreen());
			}
		}
		const FIntPoint Size = OutContext.Viewport->GetSizeXY();
		OutContext.ViewportSize = FVector2D(Size.X, Size.Y);
		return true;
	}

	bool ParseRoute(const TSharedPtr<FJsonObject>& Params, FString& OutRoute, FTessaronActionResult& OutError)
	{
		OutRoute = TEXT("auto");
		FString Requested;
		// The type check is needed because TryGetStringField also converts numbers to text. With
		// it, a route of 5 counts as not given and stays "auto", while the string "fast" is
		// rejected below.
		if (Params.IsValid() && Params->HasTypedField<EJson::String>(TEXT("route")) && Params->TryGetStringField(TEXT("route"), Requested))
		{
			OutRoute = Requested.ToLower();
		}
		if (OutRoute != TEXT("auto") && OutRoute != TEXT("game") && OutRoute != TEXT("slate"))
		{
			OutError = FTessaronActionResult::Error(
				FString::Printf(TEXT("Invalid route '%s' \u2014 valid: auto, game, slate"), *OutRoute), FTessaronJsonUtils::ErrInvalidParams);
			return false;
		}
		return true;
	}

	bool ResolveRoute(const FString& Route, const FPieViewportContext& Context)
	{
		if (Route.Equals(TEXT("game"), ESearchCase::IgnoreCase))
		{
			return true;
		}
		if (Route.Equals(TEXT("slate"), ESearchCase::IgnoreCase))
		{
			return false;
		}
		// From here the route is 'auto'. Game input is the fallback whenever Slate cannot have the
		// focus: the widget is gone, Slate is not running, or the application is in the
		// background.
		const TSharedPtr<SViewport> Widget = Context.ViewportWidget.Pin();
		if (!Widget.IsValid() || !FSlateApplication::IsInitialized() || !FSlateApplication::Get().IsActive())
		{
			return true;
		}
		if (FSlateApplication::Get().GetUserFocusedWidget(0) == Widget)
		{
			return false;
		}
		// Focus on a widget inside the viewport, such as a text box, also selects Slate.
		return !Widget->HasUserFocusedDescendants(0);
	}

	const TCHAR* RouteName(bool bGameRoute)
	{
		return bGameRoute ? TEXT("game") : TEXT("slate");
	}

	FKey ResolveKeyName(const FString& Name)
	{
		if (Name.IsEmpty())
		{
			return EKeys::Invalid;
		}
		// An FKey can be built from any text but is valid only if the engine knows the name. "F2"
		// passes here; "space" does not and becomes SpaceBar through the alias table. If both fail
		// the result is EKeys::Invalid, which callers must test for.
		const FKey Direct(*Name);
		if (Direct.IsValid())
		{
			return Direct;
		}
		const FString Lower = Name.ToLower();
		for (const FKeyAlias& Alias : KeyAliases)
		{
			if (Lower == Alias.Alias)
			{
				return FKey(Alias.Key);
			}
		}
		return EKeys::Invalid;
	}

	TArray<FString> ParseModifierNames(const TSharedPtr<FJsonObject>& Params)
	{
		TArray<FString> Names;
		const TArray<TSharedPtr<FJsonValue>>* Modifiers = nullptr;
		if (!Params.IsValid() || !Params->TryGetArrayField(TEXT("modifiers"), Modifiers) || !Modifiers)
		{
			return Names;
		}
		for (const TSharedPtr<FJsonValue>& Value : *Modifiers)
		{
			if (!Value.IsValid() || Value->IsNull())
			{
				continue;
			}
			// Null entries are dropped, but other non-strings become empty names, which
			// ModifierFlags ignores: ["ctrl", null, 5] gives "ctrl" and "".
			Names.Add(Value->Type == EJson::String ? Value->AsString() : FString());
		}
		return Names;
	}

	FModifierKeysState MakeModifierKeysState(const TArray<FString>& ModifierNames)
	{
		const uint8 Flags = ModifierFlags(ModifierNames);
		// The arguments are left/right pairs for shift, control, alt and command, then caps lock.
		// Only the left keys are ever set, matching GetModifierKeyList.
		return FModifierKeysState((Flags & ModShift) != 0, false, (Flags & ModControl) != 0, false, (Flags & ModAlt) != 0, false,
			(Flags & ModCommand) != 0, false, false);
	}

	// The order is fixed whatever the request order, so separate press and release calls with the
	// same modifiers mirror each other.
	TArray<FKey> GetModifierKeyList(const TArray<FString>& ModifierNames)
	{
		const uint8 Flags = ModifierFlags(ModifierNames);
		TArray<FKey> Keys;
		if (Flags & ModControl)
		{
			Keys.Add(EKeys::LeftControl);
		}
		if (Flags & ModShift)
		{
			Keys.Add(EKeys::LeftShift);
		}
		if (Flags & ModAlt)
		{
			Keys.Add(EKeys::LeftAlt);
		}
		if (Flags & ModCommand)
		{
			Keys.Add(EKeys::LeftCommand);
		}
		return Keys;
	}

	void SendKey(const FPieViewportContext& Context, bool bGameRoute, const FKey& Key, const TArray<FString>& ModifierNames, EKeyDirection Direction)
	{
		if (bGameRoute)
		{
			// Game input has no modifier state in the event, so modifiers are sent as key presses
			// of their own. Ctrl+Shift+S goes down as LeftControl, LeftShift, S and comes up as S,
			// LeftShift, LeftControl.
			const TArray<FKey> ModifierKeys = GetModifierKeyList(ModifierNames);
			if (Direction == EKeyDirection::Down)
			{
				for (const FKey& Modifier : ModifierKeys)
				{
					SendGameKey(Context, Modifier, IE_Pressed);
				}
				SendGameKey(Context, Key, IE_Pressed);
			}
			else
			{
				SendGameKey(Context, Key, IE_Released);
				for (int32 Index = ModifierKeys.Num() - 1; Index >= 0; --Index)
				{
					SendGameKey(Context, ModifierKeys[Index], IE_Released);
				}
			}
			return;
		}
		// Slate carries the modifiers inside the event, so one event is enough. It is sent as user
		// 0 and not as a repeat.
		const FKeyEvent Event(Key, MakeModifierKeysState(ModifierNames), 0, false, 0, 0);
		if (Direction == EKeyDirection::Down)
		{
			FSlateApplication::Get().ProcessKeyDownEvent(Event);
		}
		else
		{
			FSlateApplication::Get().ProcessKeyUpEvent(Event);
		}
	}

	// False can mean that there was no client to send to or that the client did not handle the
	// key.
	bool SendGameKey(const FPieViewportContext& Context, const FKey& Key, EInputEvent Event)
	{
		if (!Context.Viewport || !Context.Viewport->GetClient())
		{
			return false;
		}
		const FInputKeyEventArgs Args(Context.Viewport, FInputDeviceId::CreateFromInternalId(0), Key, Event, 1.0f, false, 0);
		return Context.Viewport->GetClient()->InputKey(Args);
	}

	int32 TruncateClamp(double Value, int32 Min, int32 Max, int32 OutOfRange)
	{
		// Written as a negated range test so that NaN, which fails every comparison, is caught
		// too. It must precede the cast, which is undefined for values an int32 cannot hold.
		// OutOfRange is returned as given, without clamping.
		if (!(Value >= double(MIN_int32) && Value <= double(MAX_int32)))
		{
			return OutOfRange;
		}
		// Truncation comes before the clamp: with limits 1 and 32, 0.9 becomes 0 and then 1, and
		// 40.7 becomes 40 and then 32.
		return FMath::Clamp(static_cast<int32>(Value), Min, Max);
	}
}
