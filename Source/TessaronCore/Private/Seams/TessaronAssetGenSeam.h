#pragma once

// Stop-gap for the part of AI asset generation that is not built yet: the image action group, whose table
// has only its two video rows so far.

#include "CoreMinimal.h"
#include "AssetGen/Providers/FalVideoGenProvider.h"
#include "AssetGen/Providers/MeshyAssetGenProvider.h"
#include "AssetGen/TessaronAssetGen3DActions.h"
#include "AssetGen/TessaronAssetGenFalActions.h"
#include "AssetGen/Providers/ElevenLabsAudioGenProvider.h"
#include "AssetGen/TessaronAudioGenActions.h"
#include "TessaronAssetGenRegistry.h"

class FTessaronToolRegistry;

struct FTessaronAssetGenActions
{
	static void Register(FTessaronToolRegistry& Registry);
};
