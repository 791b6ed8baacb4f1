#include "AssetGen/Providers/FalImageGenProvider.h"

#include "AssetGen/TessaronAssetGenFiles.h"
#include "FalHttp.h"
#include "HAL/CriticalSection.h"
#include "Misc/ScopeLock.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronLogCategories.h"
#include "TessaronOwnedFiles.h"
#include "TessaronSettings.h"

#include <atomic>

namespace FalImageGenLocal
{
	struct FModelRow
	{
		const TCHAR* Label;
		const TCHAR* Path;
		int32 Cents;
	};

	const FModelRow Models[] = {
		{TEXT("nano-banana-2"), TEXT("fal-ai/nano-banana-2"), 15},
		{TEXT("flux-schnell"), TEXT("fal-ai/flux/schnell"), 1},
		{TEXT("gpt-image-2"), TEXT("openai/gpt-image-2"), 9},
		{TEXT("flux-dev"), TEXT("fal-ai/flux/dev"), 2},
		{TEXT("nano-banana-pro"), TEXT("fal-ai/nano-banana-pro"), 28},
		{TEXT("flux-2-pro"), TEXT("fal-ai/flux-2-pro"), 5},
		{TEXT("flux-pro-v1.1"), TEXT("fal-ai/flux-pro/v1.1"), 7},
		{TEXT("seedream-5"), TEXT("bytedance/seedream/v5/pro/text-to-image"), 14},
		{TEXT("flux-2-max"), TEXT("fal-ai/flux-2-max"), 14},
		{TEXT("flux-2-flex"), TEXT("fal-ai/flux-2-flex"), 10},
		{TEXT("qwen-image-2"), TEXT("fal-ai/qwen-image-2/text-to-image"), 7},
		{TEXT("gpt-image-2.5-flare"), TEXT("openai/gpt-image-2.5/flare/text-to-image"), 3},
		{TEXT("gpt-image-2.5-sunburst"), TEXT("openai/gpt-image-2.5/sunburst/text-to-image"), 3},
	};
	constexpr int32 NumModels = UE_ARRAY_COUNT(Models);

	bool IsNano(uint8 Model)
	{
		return Model == uint8(ETessaronFalImageModel::NanoBanana2) || Model == uint8(ETessaronFalImageModel::NanoBananaPro);
	}

	bool IsGpt(uint8 Model)
	{
		return Model == uint8(ETessaronFalImageModel::GptImage2) || Model == uint8(ETessaronFalImageModel::GptImage25Flare)
			|| Model == uint8(ETessaronFalImageModel::GptImage25Sunburst);
	}

	bool HasNoCount(uint8 Model)
	{
		return Model == uint8(ETessaronFalImageModel::Flux2Max) || Model == uint8(ETessaronFalImageModel::Flux2Flex);
	}

	struct FBatch
	{
		FImageGenBatchResult Result;
		FString JobId;
		FString StagingDir;
		int32 Total = 0;
		std::atomic<int32> Finished{0};
		bool bDelivered = false;
		FCriticalSection Lock;
		FImageBatchCallback OnComplete;
		bool bEdit = false;
	};
	using FBatchRef = TSharedRef<FBatch, ESPMode::ThreadSafe>;

	FString OrDefault(const FString& Text, const TCHAR* Fallback)
	{
		return Text.IsEmpty() ? FString(Fallback) : Text;
	}

	void Deliver(const FBatchRef& Batch)
	{
		FScopeLock Guard(&Batch->Lock);
		if (Batch->bDelivered)
		{
			return;
		}
		Batch->bDelivered = true;
		FImageGenBatchResult& Result = Batch->Result;
		Result.TotalCents = 0;
		for (const FImageGenBatchItem& Item : Result.Items)
		{
			if (Item.bSuccess)
			{
				Result.bSuccess = true;
				Result.TotalCents += Item.CostCents;
			}
		}
		if (!Result.bSuccess && Result.ErrorMessage.IsEmpty())
		{
			Result.ErrorMessage = Batch->bEdit ? TEXT("fal image edit: no images returned (see Items[].ErrorMessage).")
				: TEXT("fal images: all items failed (see Items[].ErrorMessage).");
		}
		FImageBatchCallback OnComplete = MoveTemp(Batch->OnComplete);
		Batch->OnComplete = nullptr;
		OnComplete(MoveTemp(Result));
	}

	void EndItem(const FBatchRef& Batch)
	{
		if (Batch->Finished.fetch_add(1) + 1 == Batch->Total)
		{
			Deliver(Batch);
		}
	}

	void FailItem(const FBatchRef& Batch, int32 Index, const FString& Message)
	{
		Batch->Result.Items[Index].bSuccess = false;
		Batch->Result.Items[Index].ErrorMessage = Message;
		EndItem(Batch);
	}

	// Streams one image of the batch into the staging folder and names the file for what it holds: the item
	// carries its path, and the import reads it from there. A body that is no image is removed and fails the item.
	void FetchItem(const FBatchRef& Batch, int32 Index, const FString& Url, const FString& NamePattern, int32 Cents, const FString& WrongPrefix,
		const TCHAR* FailureText)
	{
		const FString Download = Batch->StagingDir / NamePattern + TEXT(".download");
		FalHttp::DownloadToFile(Url, Download, Batch->JobId, [Batch, Index, Url, NamePattern, Cents, WrongPrefix, FailureText, Download](bool bOk,
			const FString& ContentType, int64, const FString& Error)
		{
			if (!bOk)
			{
				FailItem(Batch, Index, OrDefault(Error, FailureText));
				return;
			}
			const TArray<uint8> Head = TessaronAssetGen::ReadFileHead(Download, 64);
			const FString Wrong = TessaronAssetGen::DescribeWrongResult(TessaronAssetGen::EGenResultKind::Image, Head, ContentType);
			if (!Wrong.IsEmpty())
			{
				TessaronAssetGen::DeleteWrittenFile(Download);
				FailItem(Batch, Index, WrongPrefix + Wrong);
				return;
			}
			FString Extension = TessaronAssetGen::DetectImageExtension(Head);
			if (Extension.IsEmpty())
			{
				Extension = FalHttp::ImageExtensionForContentType(ContentType.IsEmpty() ? Url : ContentType);
			}
			const FString Path = Batch->StagingDir / NamePattern + TEXT(".") + Extension;
			FString RenameError;
			if (!TessaronOwnedFiles::Rename(TessaronOwnedFiles::ProjectRoot(), Download, Path, RenameError))
			{
				TessaronAssetGen::DeleteWrittenFile(Download);
				FailItem(Batch, Index, FString::Printf(TEXT("%scould not name the download %s: %s"), *WrongPrefix, *Path, *RenameError));
				return;
			}
			FImageGenBatchItem& Item = Batch->Result.Items[Index];
			Item.bSuccess = true;
			Item.Extension = Extension;
			Item.MimeType = Extension == TEXT("png") ? TEXT("image/png") : (Extension == TEXT("webp") ? TEXT("image/webp") : TEXT("image/jpeg"));
			Item.LocalPath = Path;
			Item.CostCents = Cents;
			Item.ErrorMessage.Reset();
			EndItem(Batch);
		});
	}

	FImageGenBatchResult FailedResult(const FString& Message)
	{
		FImageGenBatchResult Result;
		Result.ErrorMessage = Message;
		return Result;
	}

	void RunItem(const FBatchRef& Batch, int32 Index, uint8 Model, int32 Seed, TSharedPtr<FJsonObject> Body)
	{
		const FString Label = FFalImageGenProvider::ModelLabel(Model);
		const int32 Cents = FFalImageGenProvider::CentsPerImage(Model);
		FalHttp::PostJson(FalHttp::JoinUrl(FalHttp::QueueBaseUrl(), FFalImageGenProvider::EndpointForModel(Model)), Body,
			[Batch, Index, Label, Seed, Cents](bool bOk, TSharedPtr<FJsonObject> Json, const FString& Error)
		{
			FImageGenBatchItem& Item = Batch->Result.Items[Index];
			Item.Model = Label;
			Item.Seed = Seed;
			if (!bOk || !Json.IsValid())
			{
				FailItem(Batch, Index, OrDefault(Error, TEXT("fal submit failed")));
				return;
			}
			FString StatusUrl;
			FString ResponseUrl;
			if (!FalHttp::ReadQueueUrls(Json, StatusUrl, ResponseUrl))
			{
				FailItem(Batch, Index, TEXT("fal submit: response missing status_url/response_url"));
				return;
			}
			FalHttp::StartPolling(StatusUrl, Batch->JobId, FString::Printf(TEXT("fal images — %s"), *Label), 0.1f, 0.9f, 2.0f, 90.0f,
				[Batch, Index, Label, Cents, ResponseUrl](bool bPolled, TSharedPtr<FJsonObject>, const FString& PollError)
			{
				if (!bPolled)
				{
					FailItem(Batch, Index, OrDefault(PollError, TEXT("fal poll failed")));
					return;
				}
				FalHttp::GetJson(ResponseUrl, [Batch, Index, Label, Cents](bool bGot, TSharedPtr<FJsonObject> Reply, const FString& FetchError)
				{
					if (!bGot || !Reply.IsValid())
					{
						FailItem(Batch, Index, OrDefault(FetchError, TEXT("fal response fetch failed")));
						return;
					}
					const FString ModelError = FalHttp::ExtractError(Reply);
					if (!ModelError.IsEmpty())
					{
						FailItem(Batch, Index, FString::Printf(TEXT("fal model error: %s"), *ModelError));
						return;
					}
					const TArray<FFalImage> Images = FalHttp::ParseImages(Reply);
					if (Images.Num() == 0)
					{
						FailItem(Batch, Index, TEXT("fal response missing images[]"));
						return;
					}
					Batch->Result.Items[Index].FalUrl = Images[0].Url;
					FetchItem(Batch, Index, Images[0].Url, FString::Printf(TEXT("img_%02d_%s"), Index, *Label), Cents, TEXT("fal images: "),
						TEXT("fal download failed"));
				});
			});
		});
	}

	void FailEdit(const FBatchRef& Batch, const FString& Message)
	{
		FImageGenBatchItem Item;
		Item.Model = TEXT("nano-banana-edit");
		Item.ErrorMessage = Message;
		Batch->Result.Items.Reset();
		Batch->Result.Items.Add(MoveTemp(Item));
		Batch->Result.ErrorMessage = Message;
		Deliver(Batch);
	}

	void OnEditResult(const FBatchRef& Batch, int32 Count, bool bPro, TSharedPtr<FJsonObject> Reply)
	{
		const FString ModelError = FalHttp::ExtractError(Reply);
		if (!ModelError.IsEmpty())
		{
			FailEdit(Batch, FString::Printf(TEXT("fal edit model error: %s"), *ModelError));
			return;
		}
		TArray<FFalImage> Images = FalHttp::ParseImages(Reply);
		if (Images.Num() == 0)
		{
			FailEdit(Batch, TEXT("fal edit response missing images[]"));
			return;
		}
		if (Images.Num() > Count)
		{
			Images.SetNum(Count);
		}
		const int32 Cents = bPro ? 28 : 8;
		Batch->Result.Items.SetNum(Images.Num());
		Batch->Total = Images.Num();
		for (int32 Index = 0; Index < Images.Num(); ++Index)
		{
			Batch->Result.Items[Index].Model = bPro ? TEXT("nano-banana-pro-edit") : TEXT("nano-banana-edit");
			Batch->Result.Items[Index].FalUrl = Images[Index].Url;
		}
		for (int32 Index = 0; Index < Images.Num(); ++Index)
		{
			FetchItem(Batch, Index, Images[Index].Url, FString::Printf(TEXT("edit_%02d"), Index), Cents, TEXT("fal image edit: "),
				TEXT("fal edit download failed"));
		}
	}
}

FFalImageGenProvider& FFalImageGenProvider::Get()
{
	static FFalImageGenProvider Instance;
	return Instance;
}

FString FFalImageGenProvider::ModelLabel(uint8 Model)
{
	return Model < FalImageGenLocal::NumModels ? FalImageGenLocal::Models[Model].Label : TEXT("flux-schnell");
}

FString FFalImageGenProvider::EndpointForModel(uint8 Model)
{
	return Model < FalImageGenLocal::NumModels ? FalImageGenLocal::Models[Model].Path : TEXT("fal-ai/flux/schnell");
}

int32 FFalImageGenProvider::CentsPerImage(uint8 Model)
{
	return Model < FalImageGenLocal::NumModels ? FalImageGenLocal::Models[Model].Cents : 9;
}

bool FFalImageGenProvider::IsConfigured(FString& OutError) const
{
	return FalHttp::IsKeyConfigured(OutError);
}

TArray<uint8> FFalImageGenProvider::ModelsForCount(int32 Count)
{
	TArray<uint8> Items;
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (!Settings)
	{
		return Items;
	}
	const TArray<ETessaronFalImageModel> Selected = Settings->GetSelectedFalImageModels();
	if (Selected.Num() == 0)
	{
		return Items;
	}
	const int32 N = Count > 0 ? Count : Selected.Num();
	for (int32 Index = 0; Index < N; ++Index)
	{
		Items.Add(uint8(Selected[Index % Selected.Num()]));
	}
	return Items;
}

int32 FFalImageGenProvider::EstimateCostCents(const FImageGenRequest& Request) const
{
	int32 Cents = 0;
	for (uint8 Model : ModelsForCount(Request.Count))
	{
		Cents += CentsPerImage(Model);
	}
	return Cents;
}

FString FFalImageGenProvider::ImageSizePreset(const FString& AspectRatio)
{
	if (AspectRatio.Equals(TEXT("9:16"), ESearchCase::IgnoreCase))
	{
		return TEXT("portrait_16_9");
	}
	if (AspectRatio.Equals(TEXT("1:1"), ESearchCase::IgnoreCase))
	{
		return TEXT("square_hd");
	}
	if (AspectRatio.Equals(TEXT("4:3"), ESearchCase::IgnoreCase))
	{
		return TEXT("landscape_4_3");
	}
	return AspectRatio.Equals(TEXT("3:4"), ESearchCase::IgnoreCase) ? TEXT("portrait_4_3") : TEXT("landscape_16_9");
}

TSharedPtr<FJsonObject> FFalImageGenProvider::BuildGenerateBody(const FImageGenRequest& Request, uint8 Model, int32 Seed, const FString& SizePreset)
{
	using namespace FalImageGenLocal;
	TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
	Body->SetStringField(TEXT("prompt"), Request.Prompt);
	if (!HasNoCount(Model))
	{
		Body->SetNumberField(TEXT("num_images"), 1);
	}
	if (IsNano(Model))
	{
		Body->SetStringField(TEXT("aspect_ratio"), Request.AspectRatio.IsEmpty() ? FString(TEXT("1:1")) : Request.AspectRatio);
		Body->SetStringField(TEXT("resolution"), TEXT("1K"));
	}
	else
	{
		Body->SetStringField(TEXT("image_size"), SizePreset);
	}
	if (!Request.NegativePrompt.IsEmpty())
	{
		Body->SetStringField(TEXT("negative_prompt"), Request.NegativePrompt);
	}
	if (Seed > 0)
	{
		Body->SetNumberField(TEXT("seed"), Seed);
	}
	if (IsGpt(Model))
	{
		Body->SetStringField(TEXT("quality"), TEXT("medium"));
	}
	if (Request.bTransparent)
	{
		if (IsGpt(Model))
		{
			Body->SetStringField(TEXT("background"), TEXT("transparent"));
		}
		else
		{
			Body->SetBoolField(TEXT("transparent_background"), true);
		}
	}
	return Body;
}

void FFalImageGenProvider::StartGenerate(const FImageGenRequest& Request, const FString& JobId, FImageBatchCallback OnComplete) const
{
	using namespace FalImageGenLocal;
	FString ConfigError;
	if (!IsConfigured(ConfigError))
	{
		OnComplete(FailedResult(ConfigError));
		return;
	}
	const TArray<uint8> ItemModels = ModelsForCount(Request.Count);
	if (ItemModels.Num() == 0)
	{
		OnComplete(FailedResult(TEXT("FalImageModelsMask is empty — select at least one model in Project Settings → Asset Generation → fal.ai.")));
		return;
	}
	FBatchRef Batch = MakeShared<FBatch, ESPMode::ThreadSafe>();
	Batch->JobId = JobId;
	Batch->StagingDir = FalHttp::MakeStagingDir(JobId, TEXT("fal"));
	Batch->Total = ItemModels.Num();
	Batch->Result.Items.SetNum(ItemModels.Num());
	Batch->OnComplete = MoveTemp(OnComplete);
	const FString SizePreset = ImageSizePreset(Request.AspectRatio);
	for (int32 Index = 0; Index < ItemModels.Num(); ++Index)
	{
		const uint8 Model = ItemModels[Index];
		const int32 Seed = Request.Seed > 0 ? Request.Seed + Index : 0;
		FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.05f,
			FString::Printf(TEXT("fal images — submit %s [%d/%d]"), *ModelLabel(Model), Index + 1, ItemModels.Num()));
		RunItem(Batch, Index, Model, Seed, BuildGenerateBody(Request, Model, Seed, SizePreset));
	}
}

int32 FFalImageGenProvider::EditCount(int32 Requested)
{
	return FMath::Clamp(Requested, 1, 4);
}

bool FFalImageGenProvider::IsProEdit(const FString& Model)
{
	return Model.Equals(TEXT("nano-banana-pro"), ESearchCase::IgnoreCase);
}

TSharedPtr<FJsonObject> FFalImageGenProvider::BuildEditBody(const FImageEditRequest& Request, int32 Count)
{
	TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
	Body->SetStringField(TEXT("prompt"), Request.Prompt);
	TArray<TSharedPtr<FJsonValue>> Urls;
	Urls.Add(MakeShared<FJsonValueString>(Request.SourceImage));
	for (const FString& Reference : Request.ReferenceImages)
	{
		if (!Reference.IsEmpty())
		{
			Urls.Add(MakeShared<FJsonValueString>(Reference));
		}
	}
	Body->SetArrayField(TEXT("image_urls"), Urls);
	Body->SetNumberField(TEXT("num_images"), Count);
	if (Count > 1)
	{
		Body->SetBoolField(TEXT("limit_generations"), false);
	}
	if (!Request.AspectRatio.IsEmpty())
	{
		Body->SetStringField(TEXT("aspect_ratio"), Request.AspectRatio);
	}
	return Body;
}

void FFalImageGenProvider::StartEdit(const FImageEditRequest& Request, const FString& JobId, FImageBatchCallback OnComplete) const
{
	using namespace FalImageGenLocal;
	FString ConfigError;
	if (!IsConfigured(ConfigError))
	{
		OnComplete(FailedResult(ConfigError));
		return;
	}
	if (Request.SourceImage.IsEmpty())
	{
		OnComplete(FailedResult(TEXT("fal image edit: source_image is required")));
		return;
	}
	const bool bPro = IsProEdit(Request.Model);
	const int32 Count = EditCount(Request.Count);
	FBatchRef Batch = MakeShared<FBatch, ESPMode::ThreadSafe>();
	Batch->JobId = JobId;
	Batch->bEdit = true;
	Batch->StagingDir = FalHttp::MakeStagingDir(JobId, TEXT("fal"));
	Batch->OnComplete = MoveTemp(OnComplete);
	FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.05f, TEXT("fal image edit — submit nano-banana/edit"));
	const FString Path = bPro ? TEXT("fal-ai/nano-banana-pro/edit") : TEXT("fal-ai/nano-banana/edit");
	FalHttp::PostJson(FalHttp::JoinUrl(FalHttp::QueueBaseUrl(), Path), BuildEditBody(Request, Count), [Batch, Count, bPro](bool bOk, TSharedPtr<FJsonObject> Json, const FString& Error)
	{
		if (!bOk || !Json.IsValid())
		{
			FailEdit(Batch, OrDefault(Error, TEXT("fal edit submit failed")));
			return;
		}
		FString StatusUrl;
		FString ResponseUrl;
		if (!FalHttp::ReadQueueUrls(Json, StatusUrl, ResponseUrl))
		{
			FailEdit(Batch, TEXT("fal edit submit: response missing status_url/response_url"));
			return;
		}
		FalHttp::StartPolling(StatusUrl, Batch->JobId, TEXT("fal image edit — nano-banana"), 0.1f, 0.9f, 2.0f, 90.0f,
			[Batch, Count, bPro, ResponseUrl](bool bPolled, TSharedPtr<FJsonObject>, const FString& PollError)
		{
			if (!bPolled)
			{
				FailEdit(Batch, OrDefault(PollError, TEXT("fal edit poll failed")));
				return;
			}
			FalHttp::GetJson(ResponseUrl, [Batch, Count, bPro](bool bGot, TSharedPtr<FJsonObject> Reply, const FString& FetchError)
			{
				if (!bGot || !Reply.IsValid())
				{
					FailEdit(Batch, OrDefault(FetchError, TEXT("fal edit response fetch failed")));
					return;
				}
				OnEditResult(Batch, Count, bPro, Reply);
			});
		});
	});
}
