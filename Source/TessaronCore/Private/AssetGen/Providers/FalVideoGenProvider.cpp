#include "AssetGen/Providers/FalVideoGenProvider.h"
#include "TessaronClientFiles.h"

#include "AssetGen/TessaronAssetGenCancel.h"
#include "AssetGen/TessaronAssetGenFiles.h"
#include "AssetGen/Providers/FalImageGenProvider.h"
#include "FalHttp.h"
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "TessaronAssetGenRegistry.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronLogCategories.h"
#include "TessaronSettings.h"

#include <atomic>

namespace FalVideoProvider
{
	// Every closure here holds only this shared state, never the provider: a job still running at
	// shut-down must not reach a provider that the registry has destroyed.
	struct FBatchState
	{
		TArray<FVideoGenBatchItem> Items;
		std::atomic<int32> Remaining{0};
		uint8 Model = 0;
		bool bGenerateAudio = false;
		int32 SnappedDuration = 0;
		FString Resolution;
		FString JobId;
		TFunction<void(FVideoGenBatchResult)> OnComplete;
	};

	struct FReferenceChain
	{
		FVideoGenReferenceImagesResult Result;
		TArray<FFalImage> Images;
		FString StagingDir;
		FString JobId;
		TFunction<void(FVideoGenReferenceImagesResult)> OnComplete;
	};

	void Progress(const FString& JobId, float Value, const FString& Message)
	{
		FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, Value, TEXT("fal: ") + Message);
	}

	void FinishBatch(const TSharedRef<FBatchState>& State)
	{
		FVideoGenBatchResult Result;
		Result.Items = MoveTemp(State->Items);
		for (const FVideoGenBatchItem& Item : Result.Items)
		{
			Result.TotalCostCents += Item.CostCents;
			++(Item.bSuccess ? Result.SuccessCount : Result.FailureCount);
		}
		Result.bSuccess = Result.SuccessCount > 0;
		if (!Result.bSuccess)
		{
			Result.ErrorMessage = TEXT("All sub-jobs in the batch failed; see Items[].ErrorMessage for per-image detail.");
		}
		FTessaronVideoGenRegistry::Get().AddSpentCents(State->JobId, Result.TotalCostCents);
		Progress(State->JobId, 0.99f, FString::Printf(TEXT("batch complete (%d ok, %d failed)"), Result.SuccessCount, Result.FailureCount));
		TFunction<void(FVideoGenBatchResult)> OnComplete = MoveTemp(State->OnComplete);
		OnComplete(MoveTemp(Result));
	}

	// bCharged: a failed item whose video fal had already made (its job was canceled while it came in) still
	// costs what fal charged for it.
	void MarkItem(const TSharedRef<FBatchState>& State, int32 Index, bool bSuccess, const FString& ErrorOrPath, int64 Size, bool bCharged = false)
	{
		FVideoGenBatchItem& Item = State->Items[Index];
		Item.bSuccess = bSuccess;
		const int32 VideoCents = FFalVideoGenProvider::VideoCostCents(State->Model, State->SnappedDuration, State->Resolution, State->bGenerateAudio);
		if (bSuccess)
		{
			Item.LocalVideoPath = ErrorOrPath;
			Item.FileSizeBytes = Size;
			Item.CostCents = VideoCents;
		}
		else
		{
			Item.ErrorMessage = ErrorOrPath;
			Item.CostCents = bCharged ? VideoCents : 0;
		}
		if (State->Remaining.fetch_sub(1) == 1)
		{
			FinishBatch(State);
		}
	}

	void RunSubJob(const TSharedRef<FBatchState>& State, int32 Index, int32 Count, const FString& RequestUrl,
		const TSharedPtr<FJsonObject>& Body, const FString& StagingDir)
	{
		FalHttp::PostJson(RequestUrl, Body, [State, Index, Count, StagingDir](bool bOk, TSharedPtr<FJsonObject> Json, const FString& Error)
		{
			if (!bOk)
			{
				MarkItem(State, Index, false, Error, 0);
				return;
			}
			FString StatusUrl;
			FString ResponseUrl;
			if (!FalHttp::ReadQueueUrls(Json, StatusUrl, ResponseUrl))
			{
				MarkItem(State, Index, false, TEXT("fal submit response missing status_url or response_url"), 0);
				return;
			}
			const float From = 0.05f + 0.85f * Index / Count;
			const float To = 0.05f + 0.85f * (Index + 1) / Count;
			FalHttp::StartPolling(StatusUrl, State->JobId, FString::Printf(TEXT("video %d/%d"), Index + 1, Count), From, To, 5.0f, 900.0f,
				[State, Index, ResponseUrl, StagingDir](bool bPolled, TSharedPtr<FJsonObject>, const FString& PollError)
				{
					if (!bPolled)
					{
						MarkItem(State, Index, false, PollError, 0);
						return;
					}
					FalHttp::GetJson(ResponseUrl, [State, Index, StagingDir](bool bFetched, TSharedPtr<FJsonObject> Result, const FString& FetchError)
					{
						if (!bFetched)
						{
							MarkItem(State, Index, false, FetchError, 0);
							return;
						}
						const FString ModelError = FalHttp::ExtractError(Result);
						if (!ModelError.IsEmpty())
						{
							MarkItem(State, Index, false, TEXT("fal sub-job failed: ") + ModelError, 0);
							return;
						}
						FString VideoUrl;
						const TSharedPtr<FJsonObject>* VideoObject = nullptr;
						if (Result->TryGetObjectField(TEXT("video"), VideoObject) && VideoObject->IsValid())
						{
							(*VideoObject)->TryGetStringField(TEXT("url"), VideoUrl);
						}
						if (VideoUrl.IsEmpty())
						{
							Result->TryGetStringField(TEXT("video_url"), VideoUrl);
						}
						if (VideoUrl.IsEmpty())
						{
							MarkItem(State, Index, false, TEXT("fal sub-job completed but response payload missing video.url"), 0);
							return;
						}
						const FString Path = StagingDir / FString::Printf(TEXT("video_%s_img%d.mp4"),
							*FFalVideoGenProvider::ModelLabel(State->Model), Index);
						// Videos go to their file as they arrive: a long clip is never held in memory.
						FalHttp::DownloadToFile(VideoUrl, Path, State->JobId, [State, Index, Path](bool bDownloaded, const FString& ContentType, int64 Size, const FString& DownloadError)
						{
							if (!bDownloaded)
							{
								MarkItem(State, Index, false, DownloadError.StartsWith(TEXT("could not write"))
									? FString::Printf(TEXT("fal sub-job: failed to write video to '%s'"), *Path) : DownloadError, 0,
									TessaronAssetGen::IsJobCanceled(State->JobId));
								return;
							}
							const FString Wrong = TessaronAssetGen::DescribeWrongResult(TessaronAssetGen::EGenResultKind::Video,
								TessaronAssetGen::ReadFileHead(Path, 64), ContentType);
							if (!Wrong.IsEmpty())
							{
								TessaronAssetGen::DeleteWrittenFile(Path);
								MarkItem(State, Index, false, TEXT("fal sub-job: ") + Wrong, 0);
								return;
							}
							MarkItem(State, Index, true, Path, Size);
						});
					});
				});
		});
	}

	void FailReferences(const TFunction<void(FVideoGenReferenceImagesResult)>& OnComplete, const FString& Error)
	{
		FVideoGenReferenceImagesResult Result;
		Result.ErrorMessage = Error;
		OnComplete(MoveTemp(Result));
	}

	void ReferenceStep(const TSharedRef<FReferenceChain>& Chain, int32 Index)
	{
		const int32 Count = Chain->Images.Num();
		if (Index >= Count)
		{
			Chain->Result.bSuccess = Chain->Result.LocalImagePaths.Num() > 0;
			Chain->Result.CostCents = FMath::Max(Count, 1);
			Progress(Chain->JobId, 0.99f, TEXT("reference images ready"));
			TFunction<void(FVideoGenReferenceImagesResult)> OnComplete = MoveTemp(Chain->OnComplete);
			OnComplete(MoveTemp(Chain->Result));
			return;
		}
		const FString Url = Chain->Images[Index].Url;
		Chain->Result.FalUrls.Add(Url);
		FalHttp::DownloadBytes(Url, [Chain, Index, Count](bool bOk, const TArray<uint8>& Bytes, const FString& ContentType, const FString&)
		{
			const FString Wrong = bOk ? TessaronAssetGen::DescribeWrongResult(TessaronAssetGen::EGenResultKind::Image, Bytes, ContentType) : FString();
			if (!Wrong.IsEmpty())
			{
				UE_LOG(LogTemp, Warning, TEXT("fal: reference image %d skipped: %s"), Index, *Wrong);
			}
			if (bOk && Wrong.IsEmpty())
			{
				const FString Detected = TessaronAssetGen::DetectImageExtension(Bytes);
				FString FileName;
				if (Detected.Equals(TEXT("webp"), ESearchCase::IgnoreCase))
				{
					UE_LOG(LogTemp, Warning, TEXT("fal: reference image %d is WebP; UE 5.7 cannot decode WebP. Saving to ref_%d.webp; downstream ingest will fail until WebP support lands."),
						Index, Index);
					FileName = FString::Printf(TEXT("ref_%d.webp"), Index);
				}
				else
				{
					const FString Extension = !Detected.IsEmpty() ? Detected
						: FalHttp::ImageExtensionForContentType(ContentType.IsEmpty() ? FString(TEXT("png")) : ContentType);
					FileName = FString::Printf(TEXT("ref_%d.%s"), Index, *Extension);
				}
				const FString Path = Chain->StagingDir / FileName;
				if (TessaronAssetGen::SaveBytesReplacing(Bytes, Path))
				{
					Chain->Result.LocalImagePaths.Add(Path);
				}
			}
			Progress(Chain->JobId, 0.92f + 0.07f * (Index + 1) / Count, FString::Printf(TEXT("downloaded reference image %d/%d"), Index + 1, Count));
			ReferenceStep(Chain, Index + 1);
		});
	}
}

bool FFalVideoGenProvider::IsConfigured(FString& OutError) const
{
	return FalHttp::IsKeyConfigured(OutError);
}

uint8 FFalVideoGenProvider::ChooseModel(int32 RequestedModel)
{
	if (RequestedModel >= 0 && RequestedModel <= 255)
	{
		return static_cast<uint8>(RequestedModel);
	}
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (!Settings || Settings->FalVideoModelsMask <= 0)
	{
		return 0;
	}
	for (int32 Bit = 0; Bit < 31; ++Bit)
	{
		if (Settings->FalVideoModelsMask & (1 << Bit))
		{
			return static_cast<uint8>(Bit);
		}
	}
	return 0;
}

int32 FFalVideoGenProvider::EstimateImageToVideoCents(const FVideoGenRequest& Request) const
{
	const uint8 Model = ChooseModel(Request.Model);
	const int64 Total = static_cast<int64>(VideoCostCents(Model, Request.DurationSeconds, Request.Resolution, Request.bGenerateAudio))
		* FMath::Max(Request.ImageUrls.Num(), 1);
	return static_cast<int32>(FMath::Min<int64>(Total, MAX_int32));
}

int32 FFalVideoGenProvider::EstimateReferenceImagesCents(const FVideoGenReferenceImagesRequest& Request) const
{
	return FMath::Clamp(Request.Count, 1, 4);
}

void FFalVideoGenProvider::StartImageToVideo(const FVideoGenRequest& Request, const FString& JobId,
	TFunction<void(FVideoGenBatchResult)> OnComplete)
{
	FString ConfigError;
	if (!IsConfigured(ConfigError))
	{
		FVideoGenBatchResult Result;
		Result.ErrorMessage = ConfigError;
		OnComplete(MoveTemp(Result));
		return;
	}
	if (Request.ImageUrls.Num() == 0)
	{
		FVideoGenBatchResult Result;
		Result.ErrorMessage = TEXT("fal image-to-video: ImageUrls is empty — supply at least one image URL.");
		OnComplete(MoveTemp(Result));
		return;
	}
	const uint8 Model = ChooseModel(Request.Model);
	const FFalVideoModelSpec& Row = FindModel(Model);
	const FString RequestUrl = FalHttp::JoinUrl(FalHttp::QueueBaseUrl(), Row.EndpointPath);
	const int32 Count = Request.ImageUrls.Num();
	const FString StagingDir = FalHttp::MakeStagingDir(JobId, TEXT("fal"));

	TSharedRef<FalVideoProvider::FBatchState> State = MakeShared<FalVideoProvider::FBatchState>();
	State->Items.SetNum(Count);
	for (int32 Index = 0; Index < Count; ++Index)
	{
		State->Items[Index].ImageIndex = Index;
		State->Items[Index].SourceImageUrl = Request.ImageUrls[Index];
	}
	State->Remaining = Count;
	State->Model = Model;
	State->bGenerateAudio = Request.bGenerateAudio;
	State->SnappedDuration = SnapDuration(Model, Request.DurationSeconds);
	State->Resolution = Request.Resolution;
	State->JobId = JobId;
	State->OnComplete = MoveTemp(OnComplete);

	FalVideoProvider::Progress(JobId, 0.02f, FString::Printf(TEXT("submitting %d image-to-video sub-jobs (%s)"), Count, Row.Label));
	const FString Resolution = ResolveResolution(Model, Request.Resolution);
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const FString& ImageUrl = Request.ImageUrls[Index];
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		Body->SetStringField(Row.StartImageKey, ImageUrl);
		Body->SetStringField(TEXT("prompt"), Request.Prompt);
		WriteDuration(Body, Model, Request.DurationSeconds);
		if (Row.bNegativePrompt && !Request.NegativePrompt.IsEmpty())
		{
			Body->SetStringField(TEXT("negative_prompt"), Request.NegativePrompt);
		}
		if (!Resolution.IsEmpty())
		{
			Body->SetStringField(TEXT("resolution"), Resolution);
		}
		if (AcceptsAspectRatio(Model, Request.AspectRatio))
		{
			Body->SetStringField(TEXT("aspect_ratio"), Request.AspectRatio);
		}
		if (Row.bSeed && Request.Seed > 0)
		{
			Body->SetNumberField(TEXT("seed"), Request.Seed);
		}
		if (Row.AudioKey)
		{
			Body->SetBoolField(Row.AudioKey, Request.bGenerateAudio);
		}
		const FString EndFrame = Request.bLoop ? ImageUrl : Request.EndImageUrl;
		if (Row.EndImageKey && !EndFrame.IsEmpty())
		{
			Body->SetStringField(Row.EndImageKey, EndFrame);
		}
		FalVideoProvider::RunSubJob(State, Index, Count, RequestUrl, Body, StagingDir);
	}
}

void FFalVideoGenProvider::StartReferenceImages(const FVideoGenReferenceImagesRequest& Request, const FString& JobId,
	TFunction<void(FVideoGenReferenceImagesResult)> OnComplete)
{
	FString ConfigError;
	if (!IsConfigured(ConfigError))
	{
		FalVideoProvider::FailReferences(OnComplete, ConfigError);
		return;
	}
	FalVideoProvider::Progress(JobId, 0.02f, TEXT("submitting reference-images request (Flux Schnell)"));
	TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
	Body->SetStringField(TEXT("prompt"), Request.Prompt);
	Body->SetNumberField(TEXT("num_images"), FMath::Clamp(Request.Count, 1, 4));
	Body->SetStringField(TEXT("image_size"), FFalImageGenProvider::ImageSizePreset(Request.AspectRatio));
	if (Request.Seed > 0)
	{
		Body->SetNumberField(TEXT("seed"), Request.Seed);
	}
	FalHttp::PostJson(FalHttp::JoinUrl(FalHttp::QueueBaseUrl(), TEXT("fal-ai/flux/schnell")), Body,
		[JobId, OnComplete = MoveTemp(OnComplete)](bool bOk, TSharedPtr<FJsonObject> Json, const FString& Error) mutable
		{
			if (!bOk)
			{
				FalVideoProvider::FailReferences(OnComplete, Error);
				return;
			}
			FString StatusUrl;
			FString ResponseUrl;
			if (!FalHttp::ReadQueueUrls(Json, StatusUrl, ResponseUrl))
			{
				FalVideoProvider::FailReferences(OnComplete, TEXT("fal reference images: submit response missing status_url or response_url"));
				return;
			}
			FalHttp::StartPolling(StatusUrl, JobId, TEXT("reference images"), 0.05f, 0.9f, 2.0f, 90.0f,
				[JobId, ResponseUrl, OnComplete = MoveTemp(OnComplete)](bool bPolled, TSharedPtr<FJsonObject>, const FString& PollError) mutable
				{
					if (!bPolled)
					{
						FalVideoProvider::FailReferences(OnComplete, PollError);
						return;
					}
					FalVideoProvider::Progress(JobId, 0.92f, TEXT("fetching reference-images result"));
					FalHttp::GetJson(ResponseUrl, [JobId, OnComplete = MoveTemp(OnComplete)](bool bFetched, TSharedPtr<FJsonObject> Result, const FString& FetchError) mutable
					{
						if (!bFetched)
						{
							FalVideoProvider::FailReferences(OnComplete, FetchError);
							return;
						}
						const FString ModelError = FalHttp::ExtractError(Result);
						if (!ModelError.IsEmpty())
						{
							FalVideoProvider::FailReferences(OnComplete, TEXT("fal reference images failed: ") + ModelError);
							return;
						}
						TArray<FFalImage> Images = FalHttp::ParseImages(Result);
						if (Images.Num() == 0)
						{
							FalVideoProvider::FailReferences(OnComplete, TEXT("fal reference images: response payload missing images[]"));
							return;
						}
						TSharedRef<FalVideoProvider::FReferenceChain> Chain = MakeShared<FalVideoProvider::FReferenceChain>();
						Chain->Images = MoveTemp(Images);
						Chain->StagingDir = FalHttp::MakeStagingDir(JobId, TEXT("fal"));
						Chain->JobId = JobId;
						Chain->OnComplete = MoveTemp(OnComplete);
						FalVideoProvider::ReferenceStep(Chain, 0);
					});
				});
		});
}

void FFalVideoGenProvider::UploadLocalFile(const FString& LocalPath, TFunction<void(bool, FString, FString)> OnDone)
{
	FString ConfigError;
	if (!IsConfigured(ConfigError))
	{
		OnDone(false, FString(), ConfigError);
		return;
	}
	FString FullPath;
	FString ConfineError;
	if (!TessaronAssetGen::ResolveProjectFile(LocalPath, FullPath, ConfineError))
	{
		OnDone(false, FString(), TEXT("fal upload: ") + ConfineError);
		return;
	}
	TArray<uint8> Bytes;
	FString ReadError;
	if (!TessaronClientFiles::Load(FullPath, TessaronClientFiles::MediaBytes, Bytes, ReadError))
	{
		OnDone(false, FString(), FString::Printf(TEXT("fal upload: could not read local file '%s': %s"), *LocalPath, *ReadError));
		return;
	}
	FalHttp::UploadBytes(Bytes, FPaths::GetCleanFilename(FullPath), FalHttp::MimeTypeForFile(FullPath),
		[OnDone = MoveTemp(OnDone)](bool bOk, const FString& Url, const FString& Error) { OnDone(bOk, Url, Error); });
}
