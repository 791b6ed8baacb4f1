#pragma once

// Readers of the 3D generation options and of Meshy animation ids from an action's parameters.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronAssetGenTypes.h"

namespace TessaronMeshyParams
{
	// Reads the option keys present into Options and checks them; false with OutError on a bad value.
	bool Parse3DOptions(const TSharedPtr<FJsonObject>& Params, F3DGenOptions& Options, FString& OutError);
	// The `animations` list: at most 10 ids or preset labels.
	bool ParseActionIds(const TSharedPtr<FJsonObject>& Params, TArray<int32>& OutIds, FString& OutError);
}

// An array of strings (empty ones dropped) or one non-empty string; empty when absent.
TArray<FString> ReadStringList(const TSharedPtr<FJsonObject>& Params, const FString& Key);
