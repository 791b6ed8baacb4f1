#pragma once

// The fal still-image client: text-to-image fanned out over the selected fal image models, one queue request
// per image, and the nano-banana edit. Each batch downloads into the job's staging folder and hands one
// FImageGenBatchResult to its completion, exactly once.

#include "CoreMinimal.h"
#include "Templates/Function.h"
#include "TessaronAssetGenTypes.h"

using FImageBatchCallback = TFunction<void(FImageGenBatchResult)>;

class FFalImageGenProvider
{
public:
	static FFalImageGenProvider& Get();

	bool IsConfigured(FString& OutError) const;
	int32 EstimateCostCents(const FImageGenRequest& Request) const;
	void StartGenerate(const FImageGenRequest& Request, const FString& JobId, FImageBatchCallback OnComplete) const;
	void StartEdit(const FImageEditRequest& Request, const FString& JobId, FImageBatchCallback OnComplete) const;

	// The models of the items of a batch of Count images (0 or less: one per selected model), in item order.
	static TArray<uint8> ModelsForCount(int32 Count);
	static FString ModelLabel(uint8 Model);
	static FString EndpointForModel(uint8 Model);
	static int32 CentsPerImage(uint8 Model);
	static FString ImageSizePreset(const FString& AspectRatio);
	// The JSON body of one text-to-image request.
	static TSharedPtr<FJsonObject> BuildGenerateBody(const FImageGenRequest& Request, uint8 Model, int32 Seed, const FString& SizePreset);
	static TSharedPtr<FJsonObject> BuildEditBody(const FImageEditRequest& Request, int32 Count);
	static int32 EditCount(int32 Requested);
	static bool IsProEdit(const FString& Model);
};
