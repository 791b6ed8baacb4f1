// The Meshy provider's text-to-image call and the five-stage character pipeline.
#include "AssetGen/Providers/MeshyAssetGenProvider.h"

#include "AssetGen/TessaronAssetGenFiles.h"
#include "FalHttp.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronLogCategories.h"

namespace MeshyCharacter
{
	const TCHAR* const ImageTo3DDocs = TEXT("https://docs.meshy.ai/en/api/image-to-3d");
	const TCHAR* const AnimationDocs = TEXT("https://docs.meshy.ai/en/api/animation");

	struct FCharacterJob
	{
		FAssetGenCharacterRequest Request;
		FString JobId;
		FString StagingDir;
		FString ImageTaskId;
		FString ImageUrl;
		FString PreviewImagePath;
		FString ImageTo3DTaskId;
		FString RigTaskId;
		FString LocalModelPath;
		TMap<FString, FString> BasicAnimationUrls;
		TMap<FString, FString> BasicAnimationPaths;
		int32 CreditsSpent = 0;
		TFunction<void(FAssetGenCharacterResult)> OnComplete;
	};
	using FJobRef = TSharedRef<FCharacterJob, ESPMode::ThreadSafe>;

	void Finish(const FJobRef& Job, bool bSuccess, const FString& Message)
	{
		FAssetGenCharacterResult Result;
		Result.bSuccess = bSuccess;
		Result.LocalFbxPath = Job->LocalModelPath;
		Result.PreviewImagePath = Job->PreviewImagePath;
		Result.ErrorMessage = Message;
		Result.CreditsSpent = Job->CreditsSpent;
		Result.ImageTo3DTaskId = Job->ImageTo3DTaskId;
		Result.RigTaskId = Job->RigTaskId;
		Result.BasicAnimationPaths = Job->BasicAnimationPaths;
		TFunction<void(FAssetGenCharacterResult)> OnComplete = MoveTemp(Job->OnComplete);
		Job->OnComplete = nullptr;
		if (OnComplete)
		{
			OnComplete(MoveTemp(Result));
		}
	}

	// The model first, then the rig's free clips when the request wants them.
	void DownloadFinal(const FJobRef& Job, const FString& Url, const FString& BaseName)
	{
		const FString Path = Job->StagingDir / BaseName + (Url.Contains(TEXT(".glb"), ESearchCase::IgnoreCase) ? TEXT(".glb") : TEXT(".fbx"));
		Job->LocalModelPath = Path;
		TArray<FMeshyDownloadItem> Items;
		Items.Add({Url, Path});
		if (Job->Request.bImportBasicAnimations)
		{
			FMeshyAssetGenProvider::AddBasicClipDownloads(Job->StagingDir, Job->BasicAnimationUrls, Items, Job->BasicAnimationPaths);
		}
		FTessaronAsyncJobRegistry::Get().UpdateProgress(Job->JobId, 0.97f, TEXT("Meshy: downloading character"));
		FMeshyAssetGenProvider::DownloadAll(MoveTemp(Items), 0, [Job](bool bOk, const FString& Error)
		{
			if (!bOk)
			{
				Finish(Job, false, FString::Printf(TEXT("download failed: %s"), *Error));
				return;
			}
			FTessaronAsyncJobRegistry::Get().UpdateProgress(Job->JobId, 1.0f, TEXT("Meshy: character ready"));
			Finish(Job, true, FString());
		});
	}

	// A picture's extension from its bytes, else from its content type or address.
	FString ImageFormat(const TArray<uint8>& Bytes, const FString& ContentType, const FString& Url)
	{
		const FString Sniffed = TessaronAssetGen::DetectImageExtension(Bytes);
		return Sniffed.IsEmpty() ? FMeshyAssetGenProvider::ImageExtensionForContentType(ContentType.IsEmpty() ? Url : ContentType) : Sniffed;
	}

	void RunAnimation(const FMeshyAssetGenProvider& Provider, const FJobRef& Job, const FString& MotionTaskId)
	{
		int32 Clips = 1;
		TSharedPtr<FJsonObject> Body = FMeshyAssetGenProvider::BuildAnimationBody(Job->RigTaskId, Job->Request.ActionIds, Job->Request.ActionId,
			Job->Request.AnimationPreset, MotionTaskId, Clips);
		Provider.RunTask(TEXT("/openapi/v1/animations"), Body, Job->JobId, TEXT("stage 5/5 animation"), 0.89f, 0.96f, 3 * Clips, [Job](FMeshyTaskResult Task)
		{
			Job->CreditsSpent += Task.CreditsSpent;
			if (!Task.bSuccess)
			{
				Finish(Job, false, Task.ErrorMessage);
				return;
			}
			const FString Url = FMeshyAssetGenProvider::ExtractModelUrl(Task.Task, TEXT("fbx"));
			if (Url.IsEmpty())
			{
				Finish(Job, false, FString::Printf(TEXT("stage 5: succeeded but no animated model url (result.animation_fbx_url / _glb_url missing) — re-verify against %s."), AnimationDocs));
				return;
			}
			DownloadFinal(Job, Url, TEXT("animated"));
		});
	}

	TSharedPtr<FJsonObject> MotionBody(const FAssetGenCharacterRequest& Request)
	{
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		Body->SetStringField(TEXT("prompt"), Request.MotionPrompt.Left(400));
		Body->SetStringField(TEXT("mode"), Request.MotionMode.IsEmpty() ? FString(TEXT("prime")) : Request.MotionMode);
		const double Clamped = FMath::Clamp(static_cast<double>(Request.MotionDuration), 2.0, 10.0);
		Body->SetNumberField(TEXT("duration"), FMath::FloorToDouble(2.0 * Clamped + 0.5) / 2.0);
		return Body;
	}

	void RunRigging(const FMeshyAssetGenProvider& Provider, const FJobRef& Job)
	{
		const float Height = Job->Request.TargetHeightCm > 1.0f ? Job->Request.TargetHeightCm / 100.0f : FMeshyAssetGenProvider::HeightForSizeClass(Job->Request.SizeClass);
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		Body->SetStringField(TEXT("input_task_id"), Job->ImageTo3DTaskId);
		Body->SetNumberField(TEXT("height_meters"), Height);
		Provider.RunTask(TEXT("/openapi/v1/rigging"), Body, Job->JobId, TEXT("stage 4/5 rigging"), 0.72f, 0.86f, 5, [&Provider, Job](FMeshyTaskResult Task)
		{
			Job->CreditsSpent += Task.CreditsSpent;
			if (!Task.bSuccess)
			{
				Finish(Job, false, Task.ErrorMessage);
				return;
			}
			Job->RigTaskId = Task.TaskId;
			Job->BasicAnimationUrls = FMeshyAssetGenProvider::BasicAnimationUrls(Task.Task);
			if (Job->Request.MotionPrompt.IsEmpty())
			{
				RunAnimation(Provider, Job, FString());
				return;
			}
			const bool bSwift = Job->Request.MotionMode.Equals(TEXT("swift"), ESearchCase::IgnoreCase);
			Provider.RunTask(TEXT("/openapi/v1/text-to-motion"), MotionBody(Job->Request), Job->JobId, TEXT("stage 5a text-to-motion"), 0.86f, 0.89f,
				bSwift ? 3 : 10, [&Provider, Job](FMeshyTaskResult Motion)
			{
				Job->CreditsSpent += Motion.CreditsSpent;
				if (!Motion.bSuccess)
				{
					Finish(Job, false, Motion.ErrorMessage);
					return;
				}
				RunAnimation(Provider, Job, Motion.TaskId);
			});
		});
	}

	void RunImageTo3D(const FMeshyAssetGenProvider& Provider, const FJobRef& Job, bool bUseImageUrl)
	{
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		if (bUseImageUrl)
		{
			Body->SetStringField(TEXT("image_url"), Job->ImageUrl);
		}
		else
		{
			Body->SetStringField(TEXT("input_task_id"), Job->ImageTaskId);
		}
		FMeshyAssetGenProvider::Write3DOptions(Body, Job->Request.Options);
		if (!Job->Request.PoseMode.IsEmpty())
		{
			Body->SetStringField(TEXT("pose_mode"), Job->Request.PoseMode);
		}
		Provider.RunTask(TEXT("/openapi/v1/image-to-3d"), Body, Job->JobId, TEXT("stage 3/5 image-to-3d"), 0.16f, 0.7f,
			FMeshyAssetGenProvider::Estimate3DCredits(Job->Request.Options), [&Provider, Job, bUseImageUrl](FMeshyTaskResult Task)
		{
			Job->CreditsSpent += Task.CreditsSpent;
			if (!Task.bSuccess)
			{
				// A refused submit of the image task's id is tried once more with the picture's address.
				if (!bUseImageUrl && Task.TaskId.IsEmpty() && Task.ErrorMessage.Contains(TEXT("HTTP 4"), ESearchCase::IgnoreCase))
				{
					UE_LOG(LogMeshyAssetGen, Warning, TEXT("Meshy image-to-3d rejected input_task_id (%s); retrying with image_url"), *Task.ErrorMessage);
					RunImageTo3D(Provider, Job, true);
					return;
				}
				Finish(Job, false, Task.ErrorMessage);
				return;
			}
			Job->ImageTo3DTaskId = Task.TaskId;
			if (Job->Request.bAutoRig)
			{
				RunRigging(Provider, Job);
				return;
			}
			const FString Url = FMeshyAssetGenProvider::ExtractModelUrl(Task.Task, TEXT("fbx"));
			if (Url.IsEmpty())
			{
				Finish(Job, false, FString::Printf(TEXT("stage 3: succeeded but no model_urls.fbx/glb — payload shape may have drifted; re-verify against %s."), ImageTo3DDocs));
				return;
			}
			DownloadFinal(Job, Url, TEXT("model"));
		});
	}
}

FString FMeshyAssetGenProvider::FirstImageUrl(const TSharedPtr<FJsonObject>& Task)
{
	if (!Task.IsValid())
	{
		return FString();
	}
	const TArray<TSharedPtr<FJsonValue>>* Urls = nullptr;
	FString Url;
	if (Task->TryGetArrayField(TEXT("image_urls"), Urls) && Urls->Num() > 0 && (*Urls)[0].IsValid() && (*Urls)[0]->TryGetString(Url) && !Url.IsEmpty())
	{
		return Url;
	}
	return Task->TryGetStringField(TEXT("image_url"), Url) ? Url : FString();
}

FString FMeshyAssetGenProvider::ImageExtensionForContentType(const FString& Hint)
{
	return FalHttp::ImageExtensionForContentType(Hint);
}

float FMeshyAssetGenProvider::HeightForSizeClass(const FString& SizeClass)
{
	if (SizeClass.Equals(TEXT("hand_prop"), ESearchCase::IgnoreCase))
	{
		return 0.2f;
	}
	if (SizeClass.Equals(TEXT("vehicle"), ESearchCase::IgnoreCase))
	{
		return 4.0f;
	}
	return SizeClass.Equals(TEXT("building"), ESearchCase::IgnoreCase) ? 20.0f : 1.7f;
}

void FMeshyAssetGenProvider::StartTextToImage(const FAssetGenImageRequest& Request, const FString& JobId, TFunction<void(FAssetGenImageResult)> OnComplete)
{
	FString ConfigError;
	if (!IsConfigured(ConfigError))
	{
		FAssetGenImageResult Result;
		Result.ErrorMessage = ConfigError;
		OnComplete(MoveTemp(Result));
		return;
	}
	TSharedPtr<FJsonObject> Body = BuildTextToImageBody(Request.Prompt, Request.NegativePrompt, Request.StylePreset, Request.AspectRatio,
		Request.PoseMode, Request.bRemoveBackground);
	RunTask(TEXT("/openapi/v1/text-to-image"), Body, JobId, TEXT("text-to-image"), 0.02f, 0.95f, ImageModelCredits(),
		[JobId, OnComplete = MoveTemp(OnComplete)](FMeshyTaskResult Task) mutable
	{
		FAssetGenImageResult Result;
		if (!Task.bSuccess)
		{
			Result.ErrorMessage = Task.ErrorMessage;
			OnComplete(MoveTemp(Result));
			return;
		}
		const FString Url = FirstImageUrl(Task.Task);
		if (Url.IsEmpty())
		{
			Result.ErrorMessage = TEXT("Meshy text-to-image: succeeded but no image_urls in response");
			OnComplete(MoveTemp(Result));
			return;
		}
		FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.97f, TEXT("Meshy: downloading image"));
		const int32 Credits = Task.CreditsSpent;
		DownloadBytes(Url, [JobId, Url, Credits, OnComplete = MoveTemp(OnComplete)](bool bOk, const TArray<uint8>& Bytes, const FString& ContentType, const FString& Error) mutable
		{
			FAssetGenImageResult Result;
			if (!bOk)
			{
				Result.ErrorMessage = Error;
				OnComplete(MoveTemp(Result));
				return;
			}
			const FString StagingDir = MakeStagingDir(JobId);
			FString Format = TessaronAssetGen::DetectImageExtension(Bytes);
			if (Format.Equals(TEXT("webp"), ESearchCase::IgnoreCase))
			{
				TessaronAssetGen::SaveBytesReplacing(Bytes, StagingDir / TEXT("image.webp"));
				Result.ImageBytes = Bytes;
				Result.ContentType = ContentType;
				Result.ErrorMessage = FString::Printf(TEXT("Meshy returned a WebP image but UE's IImageWrapper cannot decode WebP. Saved raw bytes to '%s/image.webp' for inspection. Re-run usually picks a different output format."), *StagingDir);
				OnComplete(MoveTemp(Result));
				return;
			}
			if (Format.IsEmpty())
			{
				Format = FMeshyAssetGenProvider::ImageExtensionForContentType(ContentType.IsEmpty() ? Url : ContentType);
				UE_LOG(LogMeshyAssetGen, Warning, TEXT("Meshy: magic-byte sniff failed; falling back to URL heuristic (hint='%s', content-type='%s', url='%s', %d bytes)"),
					*Format, *ContentType, *Url, Bytes.Num());
			}
			const FString Path = StagingDir / (TEXT("image.") + Format);
			Result.bSuccess = true;
			Result.ImageBytes = Bytes;
			Result.ContentType = ContentType;
			Result.Extension = Format;
			// The picture travels in the result; a staging copy that could not be written is simply not named.
			if (TessaronAssetGen::SaveBytesReplacing(Bytes, Path))
			{
				Result.LocalImagePath = Path;
			}
			Result.CreditsSpent = Credits;
			OnComplete(MoveTemp(Result));
		});
	});
}

void FMeshyAssetGenProvider::StartCharacter(const FAssetGenCharacterRequest& Request, const FString& JobId, TFunction<void(FAssetGenCharacterResult)> OnComplete)
{
	using namespace MeshyCharacter;
	FString ConfigError;
	if (!IsConfigured(ConfigError))
	{
		FAssetGenCharacterResult Result;
		Result.ErrorMessage = ConfigError;
		OnComplete(MoveTemp(Result));
		return;
	}
	FJobRef Job = MakeShared<FCharacterJob, ESPMode::ThreadSafe>();
	Job->Request = Request;
	Job->JobId = JobId;
	Job->StagingDir = MakeStagingDir(JobId);
	Job->OnComplete = MoveTemp(OnComplete);
	TSharedPtr<FJsonObject> Body = BuildTextToImageBody(Request.Prompt, Request.NegativePrompt, FString(), TEXT("1:1"), Request.PoseMode, Request.bRemoveBackground);
	RunTask(TEXT("/openapi/v1/text-to-image"), Body, JobId, TEXT("stage 1/5 text-to-image"), 0.01f, 0.15f, ImageModelCredits(), [this, Job](FMeshyTaskResult Task)
	{
		Job->CreditsSpent += Task.CreditsSpent;
		if (!Task.bSuccess)
		{
			Finish(Job, false, Task.ErrorMessage);
			return;
		}
		Job->ImageTaskId = Task.TaskId;
		Job->ImageUrl = FirstImageUrl(Task.Task);
		if (Job->ImageUrl.IsEmpty())
		{
			Finish(Job, false, TEXT("stage 1: succeeded but no image_urls"));
			return;
		}
		DownloadBytes(Job->ImageUrl, [this, Job](bool bOk, const TArray<uint8>& Bytes, const FString& ContentType, const FString& Error)
		{
			if (!bOk)
			{
				Finish(Job, false, FString::Printf(TEXT("stage 1 image download failed: %s"), *Error));
				return;
			}
			const FString Path = Job->StagingDir / (TEXT("preview.") + ImageFormat(Bytes, ContentType, Job->ImageUrl));
			if (TessaronAssetGen::SaveBytesReplacing(Bytes, Path))
			{
				Job->PreviewImagePath = Path;
			}
			RunImageTo3D(*this, Job, false);
		});
	});
}
