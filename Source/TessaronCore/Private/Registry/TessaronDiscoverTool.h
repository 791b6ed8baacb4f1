#pragma once

#include "CoreMinimal.h"
#include "TessaronActionTypes.h"

// dravik_discover: the agent's map of the registry (inventory, search and one namespace's listing).
namespace TessaronDiscoverTool
{
	extern const TCHAR* const Description;

	TSharedPtr<FJsonObject> BuildParamSchema();

	FTessaronActionResult HandleDiscover(const TSharedPtr<FJsonObject>& Params);

	// The first sentence of a description, at most 150 characters plus "...".
	FString MakeTerseDescription(const FString& Description);
}
