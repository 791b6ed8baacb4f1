#pragma once

// The image and character actions of the `asset` namespace (Meshy text-to-image and character pipeline,
// rigging, the fal and OpenAI image batches) and the completions that import what they produce.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"
#include "TessaronAssetGenTypes.h"

class FTessaronToolRegistry;

struct FTessaronAssetGenActions
{
	// The eight actions of the table, in table order.
	static void Register(FTessaronToolRegistry& Registry);
};

// What the character completion needs from its handler.
struct FAnimated3DJobInfo
{
	FString JobId;
	FString Destination;
	FString AssetName;
	FString Prompt;
	FString SizeClass;
	FString AnimationPreset;
	FString VendorId;
};

namespace TessaronAssetGenActions
{
	FTessaronActionResult HandleGenerateImage(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleGenerateAnimated3D(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleRigMesh(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleGenerateImages(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleGenerateVfxTexture(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleEditImage(const TSharedPtr<FJsonObject>& Params);

	void FinishGenerateImage(const FString& JobId, const FString& Destination, const FString& Prompt, const FString& ResolutionNote,
		const FString& VendorId, FAssetGenImageResult Result);
	void FinishAnimated3D(const FAnimated3DJobInfo& Info, FAssetGenCharacterResult Result);
	void FinishRigMesh(const FString& JobId, const FString& Destination, const FString& AssetName, bool bAnimate, FAssetGenRigResult Result);
	// The batch completion of generate_images ("T_GenImg") and edit_image ("T_EditImg").
	void FinishImageBatch(const FString& JobId, const FString& Destination, const FString& Prompt, const FString& Backend, int32 Count,
		const FString& NamePrefix, bool bReportSeed, FImageGenBatchResult Result);
	// "T_GenImg_03_a_b_c" from ("T_GenImg", 3, "a-b.c").
	FString MakeBatchTextureName(const FString& Prefix, int32 Index, const FString& Model);
}
