#include "PIE/TessaronPieInputActions.h"
#include "PIE/TessaronPieInputShared.h"

#include "Containers/Ticker.h"
#include "Framework/Application/SlateApplication.h"
#include "HAL/PlatformProcess.h"
#include "Input/Events.h"
#include "TessaronJsonUtils.h"
#include "TessaronPieWorld.h"

using namespace TessaronPieInput;

namespace TessaronPieKeyboard
{
	// The route the last key_down of each key used (true: game); key_up takes the entry back. Lives as long
	// as the module: the end of a play session does not clear it.
	TMap<FKey, bool>& KeyRoutes()
	{
		static TMap<FKey, bool> Routes;
		return Routes;
	}

	// What the three key actions read before they send anything.
	struct FKeyCall
	{
		FPieViewportContext Context;
		FString Route;
		FString KeyText;
		FKey Key;
	};

	// The gate, the parameters object, the route and a known, non-empty key; press_key names the accepted
	// key names in its unknown-key message.
	bool ReadKeyCall(const TSharedPtr<FJsonObject>& Params, bool bExplainUnknownKey, FKeyCall& Out, FTessaronActionResult& OutError)
	{
		if (!CheckPieInputPreconditions(Out.Context, OutError))
		{
			return false;
		}
		if (!Params.IsValid())
		{
			OutError = MissingParamsError();
			return false;
		}
		if (!ParseRoute(Params, Out.Route, OutError))
		{
			return false;
		}
		if (!Params->HasTypedField<EJson::String>(TEXT("key")) || !Params->TryGetStringField(TEXT("key"), Out.KeyText) || Out.KeyText.IsEmpty())
		{
			OutError = FTessaronActionResult::Error(TEXT("Missing required param: key"), FTessaronJsonUtils::ErrInvalidParams);
			return false;
		}
		Out.Key = ResolveKeyName(Out.KeyText);
		if (!Out.Key.IsValid())
		{
			OutError = FTessaronActionResult::Error(bExplainUnknownKey
					? FString::Printf(TEXT("Unknown key '%s'. Use a canonical EKeys name (e.g. 'E', 'SpaceBar', 'F2', 'LeftShift')."), *Out.KeyText)
					: FString::Printf(TEXT("Unknown key '%s'"), *Out.KeyText),
				FTessaronJsonUtils::ErrInvalidParams);
			return false;
		}
		return true;
	}

	FTessaronActionResult KeyResult(const FString& KeyText, bool bGameRoute)
	{
		TSharedPtr<FJsonObject> Result = MakeSuccessObject();
		Result->SetStringField(TEXT("key"), KeyText);
		Result->SetStringField(TEXT("route"), RouteName(bGameRoute));
		return FTessaronActionResult::Success(Result);
	}

	double NumberOr(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, double Default)
	{
		double Value = Default;
		if (Params->HasTypedField<EJson::Number>(Name))
		{
			Params->TryGetNumberField(Name, Value);
		}
		return Value;
	}

	void BlockGameThreadMs(int32 Milliseconds)
	{
		if (Milliseconds > 0)
		{
			FPlatformProcess::Sleep(static_cast<float>(Milliseconds) / 1000.0f);
		}
	}

	// The characters type_text has still to send. Typing waits on the core ticker between characters, never
	// on the game thread: a long text at a long delay would otherwise hold every other request (and the
	// editor's frames) for the whole length of it.
	struct FTypedText
	{
		FString Text;
		int32 Next = 0;
		FTSTicker::FDelegateHandle Ticker;
	};

	FTypedText& TypedText()
	{
		static FTypedText Pending;
		return Pending;
	}

	void SendCharacter(TCHAR Character)
	{
		FSlateApplication::Get().ProcessKeyCharEvent(FCharacterEvent(Character, FModifierKeysState(), 0, false));
	}

	bool TypeNextCharacter(float /*DeltaTime*/)
	{
		FTypedText& Pending = TypedText();
		if (Tessaron::IsPIEActive() && Pending.Next < Pending.Text.Len())
		{
			SendCharacter(Pending.Text[Pending.Next++]);
		}
		if (Tessaron::IsPIEActive() && Pending.Next < Pending.Text.Len())
		{
			return true;
		}
		// Done, or the session is gone: the ticker removes itself by returning false.
		Pending.Text.Reset();
		Pending.Next = 0;
		Pending.Ticker.Reset();
		return false;
	}
}

namespace TessaronPieInput
{
	void FlushTypedText()
	{
		using namespace TessaronPieKeyboard;
		FTypedText& Pending = TypedText();
		const FString Rest = Pending.Text.Mid(Pending.Next);
		DropTypedText();
		for (const TCHAR Character : Rest)
		{
			SendCharacter(Character);
		}
	}

	void DropTypedText()
	{
		using namespace TessaronPieKeyboard;
		FTypedText& Pending = TypedText();
		if (Pending.Ticker.IsValid())
		{
			FTSTicker::GetCoreTicker().RemoveTicker(Pending.Ticker);
		}
		Pending.Ticker.Reset();
		Pending.Text.Reset();
		Pending.Next = 0;
	}
}

FTessaronActionResult FTessaronPieInputActions::HandlePressKey(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronPieKeyboard;
	FKeyCall Call;
	FTessaronActionResult Error;
	if (!ReadKeyCall(Params, true, Call, Error))
	{
		return Error;
	}
	const FPieViewportContext& Context = Call.Context;
	const FKey& Key = Call.Key;
	const TArray<FString> Modifiers = ParseModifierNames(Params);
	const int32 HoldMs = TruncateClamp(NumberOr(Params, TEXT("hold_ms"), 50.0), 0, 500, 0);
	const int32 Repeats = TruncateClamp(NumberOr(Params, TEXT("repeats"), 1.0), 1, 32, 1);
	const bool bGameRoute = ResolveRoute(Call.Route, Context);

	for (int32 Tap = 0; Tap < Repeats; ++Tap)
	{
		SendKey(Context, bGameRoute, Key, Modifiers, EKeyDirection::Down);
		BlockGameThreadMs(HoldMs);
		SendKey(Context, bGameRoute, Key, Modifiers, EKeyDirection::Up);
	}

	TSharedPtr<FJsonObject> Result = MakeSuccessObject();
	Result->SetStringField(TEXT("key"), Call.KeyText);
	Result->SetNumberField(TEXT("repeats"), Repeats);
	Result->SetStringField(TEXT("route"), RouteName(bGameRoute));
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronPieInputActions::HandleKeyDown(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronPieKeyboard;
	FKeyCall Call;
	FTessaronActionResult Error;
	if (!ReadKeyCall(Params, false, Call, Error))
	{
		return Error;
	}
	const bool bGameRoute = ResolveRoute(Call.Route, Call.Context);
	SendKey(Call.Context, bGameRoute, Call.Key, ParseModifierNames(Params), EKeyDirection::Down);
	KeyRoutes().Add(Call.Key, bGameRoute);
	return KeyResult(Call.KeyText, bGameRoute);
}

FTessaronActionResult FTessaronPieInputActions::HandleKeyUp(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronPieKeyboard;
	FKeyCall Call;
	FTessaronActionResult Error;
	if (!ReadKeyCall(Params, false, Call, Error))
	{
		return Error;
	}
	bool bStoredGameRoute = true;
	const bool bHadEntry = KeyRoutes().RemoveAndCopyValue(Call.Key, bStoredGameRoute);
	const bool bGameRoute = (Call.Route == TEXT("auto") && bHadEntry) ? bStoredGameRoute : ResolveRoute(Call.Route, Call.Context);
	SendKey(Call.Context, bGameRoute, Call.Key, ParseModifierNames(Params), EKeyDirection::Up);
	return KeyResult(Call.KeyText, bGameRoute);
}

FTessaronActionResult FTessaronPieInputActions::HandleTypeText(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronPieKeyboard;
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
	FString Text;
	if (!Params->HasTypedField<EJson::String>(TEXT("text")) || !Params->TryGetStringField(TEXT("text"), Text))
	{
		return FTessaronActionResult::Error(TEXT("Missing required param: text"), FTessaronJsonUtils::ErrInvalidParams);
	}
	const int32 DelayMs = TruncateClamp(NumberOr(Params, TEXT("delay_ms"), 20.0), 0, 500, 0);

	// Without a delay every character goes now. With one, the first goes now and the rest one per delay on
	// later ticks; the call answers at once. Any later keyboard or mouse call sends what is left first.
	const int32 Immediate = DelayMs > 0 ? FMath::Min(1, Text.Len()) : Text.Len();
	for (int32 Index = 0; Index < Immediate; ++Index)
	{
		SendCharacter(Text[Index]);
	}
	const int32 Pending = Text.Len() - Immediate;
	if (Pending > 0)
	{
		FTypedText& Typed = TypedText();
		Typed.Text = Text;
		Typed.Next = Immediate;
		Typed.Ticker = FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateStatic(&TypeNextCharacter), static_cast<float>(DelayMs) / 1000.0f);
	}

	TSharedPtr<FJsonObject> Result = MakeSuccessObject();
	Result->SetNumberField(TEXT("chars"), Text.Len());
	if (Pending > 0)
	{
		Result->SetNumberField(TEXT("pending_chars"), Pending);
	}
	return FTessaronActionResult::Success(Result);
}
