#pragma once

// The provider interfaces that the generation actions talk to. A start operation calls its OnComplete
// exactly once: at once when it fails before sending anything, otherwise later; it never ends the job.

#include "CoreMinimal.h"
#include "Templates/Function.h"
#include "TessaronAssetGenTypes.h"

class TESSARONCORE_API ITessaronAssetGenProvider
{
public:
	virtual ~ITessaronAssetGenProvider() = default;
	virtual FString GetVendorId() const = 0;
	virtual bool IsConfigured(FString& OutError) const = 0;
	virtual int32 EstimateTextToImageCredits(const FAssetGenImageRequest& Request) const = 0;
	virtual int32 EstimateCharacterCredits(const FAssetGenCharacterRequest& Request) const = 0;
	virtual void StartTextToImage(const FAssetGenImageRequest& Request, const FString& JobId,
		TFunction<void(FAssetGenImageResult)> OnComplete) = 0;
	virtual void StartCharacter(const FAssetGenCharacterRequest& Request, const FString& JobId,
		TFunction<void(FAssetGenCharacterResult)> OnComplete) = 0;
	// Refuses at once unless a provider supports rigging.
	virtual void StartRigModel(const FAssetGenRigRequest& Request, const FString& JobId,
		TFunction<void(FAssetGenRigResult)> OnComplete);
};

class TESSARONCORE_API ITessaronVideoGenProvider
{
public:
	virtual ~ITessaronVideoGenProvider() = default;
	virtual FString GetVendorId() const = 0;
	virtual bool IsConfigured(FString& OutError) const = 0;
	virtual int32 EstimateImageToVideoCents(const FVideoGenRequest& Request) const = 0;
	virtual int32 EstimateReferenceImagesCents(const FVideoGenReferenceImagesRequest& Request) const = 0;
	virtual void StartImageToVideo(const FVideoGenRequest& Request, const FString& JobId,
		TFunction<void(FVideoGenBatchResult)> OnComplete) = 0;
	virtual void StartReferenceImages(const FVideoGenReferenceImagesRequest& Request, const FString& JobId,
		TFunction<void(FVideoGenReferenceImagesResult)> OnComplete) = 0;
	virtual void UploadLocalFile(const FString& LocalPath, TFunction<void(bool, FString, FString)> OnDone) = 0;
};

// The audio actions own the rest of this interface; the registry needs only these two.
class TESSARONCORE_API ITessaronAudioGenProvider
{
public:
	virtual ~ITessaronAudioGenProvider() = default;
	virtual FString GetVendorId() const = 0;
};
