#pragma once

// Stop-gap for the play-in-editor input subsystem (the `pie` actions) until the issue that builds it
// replaces this file: registering adds no action and there is no end-of-session hook to install.

#include "CoreMinimal.h"

class FTessaronToolRegistry;

struct FTessaronPieInputActions
{
	static void Register(FTessaronToolRegistry& Registry);
	static void RegisterPieEndHook();
	static void UnregisterPieEndHook();
};
