#pragma once

#include "CoreMinimal.h"
#include "TessaronActionTypes.h"

class AActor;
class UWorld;

// The running play-in-editor session as actions see it. All of these run on the game thread.
namespace Tessaron
{
	// The world of the first PIE context in the engine's list; null when no play session runs.
	TESSARONCORE_API UWorld* GetPIEWorld();
	TESSARONCORE_API bool IsPIEActive();
	// The one error every action that needs a play session answers with (-32011).
	TESSARONCORE_API FTessaronActionResult MakePIERequiredError();
	// The first actor of the PIE world whose label, object name or full path equals NameOrLabelOrPath
	// (letter case ignored); null without a match or a session.
	TESSARONCORE_API AActor* FindActorInPIE(const FString& NameOrLabelOrPath);
}
