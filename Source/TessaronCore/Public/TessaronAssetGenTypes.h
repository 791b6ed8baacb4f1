#pragma once

// Records that cross the generation provider interfaces, and the batch records of the image clients.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"

struct F3DGenOptions
{
	FString Model;
	FString Topology;
	int32 TargetPolycount = -1;
	bool bTexture = true;
	bool bEnablePbr = false;
	FString TextureResolution;
	FString TexturePrompt;
	FString GeometryResolution;
	bool bAutoSize = false;
	FString OriginAt;
	TArray<FString> TargetFormats;
};

struct FAssetGenImageRequest
{
	FString Prompt;
	FString NegativePrompt;
	int32 Resolution = 1024;
	FString StylePreset;
	FString AspectRatio;
	FString PoseMode;
	bool bRemoveBackground = false;
};

struct FAssetGenImageResult
{
	bool bSuccess = false;
	TArray<uint8> ImageBytes;
	FString ContentType;
	FString Extension;
	FString LocalImagePath;
	FString ErrorMessage;
	int32 CreditsSpent = 0;
	FString Note;
};

struct FAssetGenCharacterRequest
{
	FString Prompt;
	FString NegativePrompt;
	FString SizeClass = TEXT("character");
	float TargetHeightCm = 0.0f;
	FString AnimationPreset = TEXT("idle");
	bool bAutoRig = true;
	FString AssetName;
	FString PoseMode = TEXT("t-pose");
	int32 ActionId = -1;
	TArray<int32> ActionIds;
	FString MotionPrompt;
	float MotionDuration = 4.0f;
	FString MotionMode = TEXT("prime");
	bool bImportBasicAnimations = true;
	bool bRemoveBackground = true;
	F3DGenOptions Options;
};

struct FAssetGenCharacterResult
{
	bool bSuccess = false;
	FString LocalFbxPath;
	FString PreviewImagePath;
	FString ErrorMessage;
	int32 CreditsSpent = 0;
	FString ImageTo3DTaskId;
	FString RigTaskId;
	TMap<FString, FString> BasicAnimationPaths;
};

struct FAssetGenRigRequest
{
	FString ModelUrl;
	float HeightMeters = 1.7f;
	FString TextureImageUrl;
	bool bAnimate = false;
	FString AnimationPreset = TEXT("idle");
	int32 ActionId = -1;
	TArray<int32> ActionIds;
	bool bImportBasicAnimations = true;
};

struct FAssetGenRigResult
{
	bool bSuccess = false;
	FString LocalGlbPath;
	FString LocalFbxPath;
	FString ErrorMessage;
	int32 CreditsSpent = 0;
	FString RigTaskId;
	TMap<FString, FString> BasicAnimationPaths;
};

struct FMeshyTaskResult
{
	bool bSuccess = false;
	FString TaskId;
	TSharedPtr<FJsonObject> Task;
	int32 CreditsSpent = 0;
	FString ErrorMessage;
};

struct FImageGenBatchItem
{
	bool bSuccess = false;
	FString Model;
	TArray<uint8> Bytes;
	FString MimeType;
	FString Extension;
	FString FalUrl;
	FString LocalPath;
	int32 CostCents = 0;
	int32 Seed = 0;
	FString ErrorMessage;
};

struct FImageGenBatchResult
{
	bool bSuccess = false;
	TArray<FImageGenBatchItem> Items;
	int32 TotalCents = 0;
	FString ErrorMessage;
};

struct FVideoGenRequest
{
	TArray<FString> ImageUrls;
	FString Prompt;
	FString NegativePrompt;
	int32 DurationSeconds = 8;
	FString AspectRatio = TEXT("16:9");
	FString Resolution = TEXT("720p");
	int32 Seed = 0;
	bool bGenerateAudio = false;
	FString EndImageUrl;
	bool bLoop = false;
	// An ETessaronFalVideoModel value; anything outside 0..255 means the lowest selected model.
	int32 Model = -1;
};

struct FVideoGenBatchItem
{
	int32 ImageIndex = 0;
	bool bSuccess = false;
	FString LocalVideoPath;
	FString SourceImageUrl;
	int64 FileSizeBytes = 0;
	FString ErrorMessage;
	int32 CostCents = 0;
};

struct FVideoGenBatchResult
{
	bool bSuccess = false;
	TArray<FVideoGenBatchItem> Items;
	int32 TotalCostCents = 0;
	int32 SuccessCount = 0;
	int32 FailureCount = 0;
	FString ErrorMessage;
};

struct FVideoGenReferenceImagesRequest
{
	FString Prompt;
	int32 Count = 4;
	FString AspectRatio = TEXT("16:9");
	int32 Seed = 0;
};

struct FVideoGenReferenceImagesResult
{
	bool bSuccess = false;
	TArray<FString> LocalImagePaths;
	TArray<FString> FalUrls;
	FString ErrorMessage;
	int32 CostCents = 0;
};

// One text-to-image request of the fal or OpenAI image client.
struct FImageGenRequest
{
	FString Prompt;
	FString NegativePrompt;
	int32 Count = 0;
	FString AspectRatio = TEXT("1:1");
	bool bTransparent = false;
	int32 Seed = 0;
	FString Quality = TEXT("medium");
	FString Size;
	FString OutputFormat;
	int32 OutputCompression = -1;
	FString Moderation;
};

// One image-edit request of the fal or OpenAI image client.
struct FImageEditRequest
{
	FString Prompt;
	FString NegativePrompt;
	FString SourceImage;
	TArray<FString> ReferenceImages;
	FString Mask;
	int32 Count = 1;
	FString AspectRatio = TEXT("1:1");
	int32 Seed = 0;
	FString Model;
	FString Quality;
	bool bTransparent = false;
};
