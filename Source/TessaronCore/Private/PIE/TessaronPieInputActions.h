/*
 * Declares the registration entry point, the end-of-session hook and the handlers of the input
 * actions. All members are static, so no instance is needed; the handlers are private and leave
 * the class only as function pointers that Register hands to the registry.
 */
#pragma once

#include "CoreMinimal.h"
#include "TessaronActionTypes.h"

// A forward declaration is enough, because Register takes the registry by reference.
class FTessaronToolRegistry;

// The `pie` namespace: keyboard, mouse, widget and controller input for a running play-in-editor session.
class FTessaronPieInputActions
{
public:
	static void Register(FTessaronToolRegistry& Registry);
	// Clears the per-frame holds and remembered pawns when a play session starts to end.
	static void RegisterPieEndHook();
	static void UnregisterPieEndHook();

private:
	// All handlers keep this one signature because Register stores them in a table with a single
	// function pointer type. A new handler must match it and also needs a row there.
	static FTessaronActionResult HandlePressKey(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleKeyDown(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleKeyUp(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleTypeText(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleMouseMove(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleClick(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleWidgetClick(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleDoubleClick(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleMouseDown(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleMouseUp(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleWheel(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleSetControlRotation(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleInjectInputAction(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandlePossessSpectatorFree(const TSharedPtr<FJsonObject>& Params);
};
