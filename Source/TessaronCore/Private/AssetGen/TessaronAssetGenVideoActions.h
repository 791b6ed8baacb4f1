#pragma once

// The video actions of the `asset` namespace: reference images and image-to-video fan-out over the
// selected models.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"
#include "TessaronAssetGenTypes.h"

#include <atomic>

class FTessaronToolRegistry;

// One slot per selected model; the callback that brings Pending to zero aggregates.
struct FVideoFanOutSlot
{
	uint8 Model = 0;
	bool bDone = false;
	FVideoGenBatchResult Result;
};

struct FVideoFanOutState
{
	TArray<FVideoFanOutSlot> Slots;
	std::atomic<int32> Pending{0};
	FString JobId;
	FString Prompt;
	FString VendorId;
	int32 DurationSeconds = 8;
	FString Resolution;
	int32 InputImageCount = 0;
};

// What the upload chain and the model start need. The provider is found again by its vendor id at each
// step, so a job still running at shut-down never reaches a destroyed provider.
struct FVideoJobContext
{
	FString VendorId;
	TArray<uint8> Models;
	FString Prompt;
	FString NegativePrompt;
	int32 DurationSeconds = 8;
	FString AspectRatio;
	FString Resolution;
	int32 Seed = 0;
	bool bEnableAudio = false;
	bool bLoop = false;
	FString EndImage;
	FString JobId;
	TSharedPtr<FVideoFanOutState> FanOut;
};

namespace TessaronAssetGenActions
{
	void RegisterVideoActions(FTessaronToolRegistry& Registry);
	FTessaronActionResult HandleGenerateVideoReferenceImages(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleGenerateVideo(const TSharedPtr<FJsonObject>& Params);
	void StartVideoModels(const TSharedRef<FVideoJobContext>& Context, const TArray<FString>& ImageUrls, const FString& EndImageUrl);
}
