#pragma once

// Stop-gap for the parts of AI asset generation that are not built yet: the Meshy
// provider and the image and 3D action groups. The provider refuses every request and the
// action groups register nothing.

#include "CoreMinimal.h"
#include "AssetGen/Providers/FalVideoGenProvider.h"
#include "AssetGen/TessaronAssetGenFalActions.h"
#include "AssetGen/Providers/ElevenLabsAudioGenProvider.h"
#include "AssetGen/TessaronAudioGenActions.h"
#include "TessaronAssetGenRegistry.h"

class FTessaronToolRegistry;

class FMeshyAssetGenProvider : public ITessaronAssetGenProvider
{
public:
	virtual FString GetVendorId() const override { return TEXT("meshy"); }
	virtual bool IsConfigured(FString& OutError) const override;
	virtual int32 EstimateTextToImageCredits(const FAssetGenImageRequest& Request) const override { return 0; }
	virtual int32 EstimateCharacterCredits(const FAssetGenCharacterRequest& Request) const override { return 0; }
	virtual void StartTextToImage(const FAssetGenImageRequest& Request, const FString& JobId,
		TFunction<void(FAssetGenImageResult)> OnComplete) override;
	virtual void StartCharacter(const FAssetGenCharacterRequest& Request, const FString& JobId,
		TFunction<void(FAssetGenCharacterResult)> OnComplete) override;
};

// The `asset` action groups not built yet; each registers nothing (the image action table has only its
// two video rows).
struct FTessaronAssetGenActions
{
	static void Register(FTessaronToolRegistry& Registry);
};

struct FTessaronAssetGen3DActions
{
	static void Register(FTessaronToolRegistry& Registry);
};

