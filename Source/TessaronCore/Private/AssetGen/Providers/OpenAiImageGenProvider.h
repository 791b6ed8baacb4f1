#pragma once

// The OpenAI Images client: generations in sequential requests of at most ten images, and multipart edits
// with input images and an optional in-painting mask. Each call stages its images in the job's folder and
// hands one FImageGenBatchResult to its completion, exactly once, on the game thread.

#include "CoreMinimal.h"
#include "AssetGen/Providers/FalImageGenProvider.h"

class FOpenAiImageGenProvider
{
public:
	static FOpenAiImageGenProvider& Get();

	bool IsConfigured(FString& OutError) const;
	static bool ValidateOptions(const FString& Quality, const FString& Size, const FString& OutputFormat, FString& OutError);
	static int32 EstimateCentsPerImage(const FString& Quality, const FString& Size);
	int32 EstimateCostCents(const FImageGenRequest& Request) const;
	void StartGenerate(const FImageGenRequest& Request, const FString& JobId, FImageBatchCallback OnComplete) const;
	void StartEdit(const FImageEditRequest& Request, const FString& JobId, FImageBatchCallback OnComplete) const;

	// https://api.openai.com, or http on loopback through DRAVIK_OPENAI_API_URL.
	static FString BaseUrl();
	static FString ModelName();
	static FString SizeForAspectRatio(const FString& AspectRatio);
	static FString MakeStagingDir(const FString& JobId);
	static TSharedPtr<FJsonObject> BuildGenerationsBody(const FString& Model, const FString& Prompt, int32 Count, const FString& Size,
		const FString& Quality, bool bTransparent, const FString& OutputFormat, int32 OutputCompression, const FString& Moderation);

	struct FEditImage
	{
		TArray<uint8> Bytes;
		FString MimeType;
	};
	// The multipart/form-data body of an edit.
	static TArray<uint8> BuildEditBody(const FString& Boundary, const FString& Model, const FString& Prompt, int32 N, const FString& Quality,
		bool bTransparent, const FString& Size, const TArray<FEditImage>& Images, const TArray<uint8>* Mask);
	// Reply and Files as the reply splitter leaves them ("b64_json" values name decoded files). Each item's image is
	// moved to "<FilePrefix>_NN.ext" in StagingDir from FirstIndex and named by its LocalPath (no bytes are held);
	// false when the reply has no "data" array. Only the first MaxItems entries are read: images beyond what was
	// asked were never held for, so they are neither imported nor charged. Files no item takes are removed.
	static bool ReadImagesReply(const TSharedPtr<FJsonObject>& Reply, const TArray<FString>& Files, const FString& StagingDir, const FString& FilePrefix,
		int32 FirstIndex, int32 MaxItems, const FString& Model, int32 Cents, const FString& ErrorPrefix, TArray<FImageGenBatchItem>& OutItems);
	// The text of a failed reply: error.message when present, else the first 512 characters of the body.
	static FString ErrorDetail(const FString& Body);
};
