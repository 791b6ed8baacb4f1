#pragma once

// Image-to-video and reference images on the fal queue. Holds nothing between calls: each request keeps
// its state in records shared by its own callbacks.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronAssetGenProviders.h"

enum class EFalDurationRule : uint8
{
	FiveOrTen,
	VeoSteps,
	ClampText,
	ClampNumber,
};

struct FFalVideoModelSpec
{
	uint8 Model;
	const TCHAR* EndpointPath;
	const TCHAR* Label;
	const TCHAR* StartImageKey;
	const TCHAR* EndImageKey;
	EFalDurationRule DurationRule;
	int32 MinSeconds;
	int32 MaxSeconds;
	const TCHAR* AudioKey;
	const TCHAR* Resolutions;
	const TCHAR* DefaultResolution;
	const TCHAR* AspectRatios;
	bool bNegativePrompt;
	bool bSeed;
};

class FFalVideoGenProvider : public ITessaronVideoGenProvider
{
public:
	virtual FString GetVendorId() const override { return TEXT("fal_ai"); }
	virtual bool IsConfigured(FString& OutError) const override;
	virtual int32 EstimateImageToVideoCents(const FVideoGenRequest& Request) const override;
	virtual int32 EstimateReferenceImagesCents(const FVideoGenReferenceImagesRequest& Request) const override;
	virtual void StartImageToVideo(const FVideoGenRequest& Request, const FString& JobId,
		TFunction<void(FVideoGenBatchResult)> OnComplete) override;
	virtual void StartReferenceImages(const FVideoGenReferenceImagesRequest& Request, const FString& JobId,
		TFunction<void(FVideoGenReferenceImagesResult)> OnComplete) override;
	virtual void UploadLocalFile(const FString& LocalPath, TFunction<void(bool, FString, FString)> OnDone) override;

	// The model table: the row of Model, or the first row for a value no row carries.
	static const FFalVideoModelSpec& FindModel(uint8 Model);
	// The request's model, or the lowest one selected in the settings (0 when none).
	static uint8 ChooseModel(int32 RequestedModel);
	static FString ModelLabel(uint8 Model);
	static bool ModelSupportsEndFrame(uint8 Model);
	static int32 SnapDuration(uint8 Model, int32 Seconds);
	static void WriteDuration(const TSharedPtr<FJsonObject>& Body, uint8 Model, int32 Seconds);
	static FString ResolveResolution(uint8 Model, const FString& Requested);
	static float CentsPerSecond(uint8 Model, const FString& ResolvedResolution, bool bAudio);
	static int32 VideoCostCents(uint8 Model, int32 Seconds, const FString& RequestedResolution, bool bAudioRequested);
	// True when the row takes this aspect ratio (an empty request never matches).
	static bool AcceptsAspectRatio(uint8 Model, const FString& AspectRatio);
};
