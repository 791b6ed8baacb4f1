#pragma once

// What the keyboard and mouse actions of the `pie` namespace share: the PIE viewport of one call, the
// gate every call passes first, routes, key and modifier names, and sending keys.

#include "CoreMinimal.h"
#include "GenericPlatform/GenericApplication.h"
#include "InputCoreTypes.h"
#include "Engine/EngineBaseTypes.h"
#include "TessaronActionTypes.h"

class FViewport;
class SViewport;
class SWindow;

namespace TessaronPieInput
{
	// Built afresh by every keyboard and mouse call.
	struct FPieViewportContext
	{
		TSharedPtr<SWindow> Window;
		FViewport* Viewport = nullptr;
		FVector2D WindowOrigin = FVector2D(0.0, 0.0);
		FVector2D ViewportSize = FVector2D(0.0, 0.0);
		TWeakPtr<SViewport> ViewportWidget;
	};

	enum class EKeyDirection : uint8
	{
		Down,
		Up,
	};

	// A new result object whose first field is "success": true.
	TSharedPtr<FJsonObject> MakeSuccessObject();
	FTessaronActionResult MissingParamsError();
	FTessaronActionResult NotOnGameThreadError();

	// A running session and the game thread: what every action checks first.
	bool CheckSessionAndGameThread(FTessaronActionResult& OutError);
	bool CheckPieInputPreconditions(FPieViewportContext& OutContext, FTessaronActionResult& OutError);
	bool ResolvePieViewport(FPieViewportContext& OutContext, FString& OutMessage);

	// The requested route ("auto", "game" or "slate", lower-cased).
	bool ParseRoute(const TSharedPtr<FJsonObject>& Params, FString& OutRoute, FTessaronActionResult& OutError);
	// True for the game route, false for Slate.
	bool ResolveRoute(const FString& Route, const FPieViewportContext& Context);
	const TCHAR* RouteName(bool bGameRoute);

	FKey ResolveKeyName(const FString& Name);
	TArray<FString> ParseModifierNames(const TSharedPtr<FJsonObject>& Params);
	FModifierKeysState MakeModifierKeysState(const TArray<FString>& ModifierNames);
	TArray<FKey> GetModifierKeyList(const TArray<FString>& ModifierNames);

	void SendKey(const FPieViewportContext& Context, bool bGameRoute, const FKey& Key, const TArray<FString>& ModifierNames, EKeyDirection Direction);
	bool SendGameKey(const FPieViewportContext& Context, const FKey& Key, EInputEvent Event);

	// type_text types one character per delay on the core ticker. Flush sends what is left at once (every
	// keyboard and mouse call does, before its own events); Drop forgets it (the end of a play session).
	void FlushTypedText();
	void DropTypedText();

	// A whole number read from a JSON number: truncated toward zero and clamped; a value beyond the
	// 32-bit range counts as OutOfRange.
	int32 TruncateClamp(double Value, int32 Min, int32 Max, int32 OutOfRange);
}
