#pragma once

// Stop-gap for the parts of AI asset generation that are not built yet: the ElevenLabs provider and the
// image and audio action groups. The provider refuses every request and the action groups register nothing.

#include "CoreMinimal.h"
#include "AssetGen/Providers/FalVideoGenProvider.h"
#include "AssetGen/Providers/MeshyAssetGenProvider.h"
#include "AssetGen/TessaronAssetGen3DActions.h"
#include "AssetGen/TessaronAssetGenFalActions.h"
#include "TessaronAssetGenRegistry.h"

class FTessaronToolRegistry;

class FElevenLabsAudioGenProvider : public ITessaronAudioGenProvider
{
public:
	virtual FString GetVendorId() const override { return TEXT("elevenlabs"); }
};

// The `asset` action groups not built yet; each registers nothing (the image action table has only its
// two video rows).
struct FTessaronAssetGenActions
{
	static void Register(FTessaronToolRegistry& Registry);
};

struct FTessaronAudioGenActions
{
	static void Register(FTessaronToolRegistry& Registry);
};
