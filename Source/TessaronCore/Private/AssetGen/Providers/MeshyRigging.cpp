// The Meshy provider's rigging, animation requests and the animation library.
#include "AssetGen/Providers/MeshyAssetGenProvider.h"

#include "HAL/CriticalSection.h"
#include "HttpModule.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Misc/Paths.h"
#include "Misc/ScopeLock.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "TessaronAsyncJobRegistry.h"

namespace MeshyRigging
{
	struct FRigJob
	{
		FAssetGenRigRequest Request;
		FString JobId;
		FString StagingDir;
		FString LocalGlbPath;
		FString LocalFbxPath;
		FString RigTaskId;
		TMap<FString, FString> BasicAnimationUrls;
		TMap<FString, FString> BasicAnimationPaths;
		int32 CreditsSpent = 0;
		TFunction<void(FAssetGenRigResult)> OnComplete;
	};

	FCriticalSection& LibraryLock()
	{
		static FCriticalSection Lock;
		return Lock;
	}

	TArray<TSharedPtr<FJsonValue>>& LibraryCache()
	{
		static TArray<TSharedPtr<FJsonValue>> Cache;
		return Cache;
	}

	void Finish(const TSharedRef<FRigJob>& Job, bool bSuccess, const FString& Message)
	{
		FAssetGenRigResult Result;
		Result.bSuccess = bSuccess;
		Result.LocalGlbPath = Job->LocalGlbPath;
		Result.LocalFbxPath = Job->LocalFbxPath;
		Result.ErrorMessage = Message;
		Result.CreditsSpent = Job->CreditsSpent;
		Result.RigTaskId = Job->RigTaskId;
		Result.BasicAnimationPaths = Job->BasicAnimationPaths;
		TFunction<void(FAssetGenRigResult)> OnComplete = MoveTemp(Job->OnComplete);
		OnComplete(MoveTemp(Result));
	}

	void DownloadRig(const TSharedRef<FRigJob>& Job, const FString& Url, const FString& BaseName)
	{
		const bool bGlb = Url.Contains(TEXT(".glb"), ESearchCase::IgnoreCase);
		const FString Path = Job->StagingDir / BaseName + (bGlb ? TEXT(".glb") : TEXT(".fbx"));
		(bGlb ? Job->LocalGlbPath : Job->LocalFbxPath) = Path;
		TArray<FMeshyDownloadItem> Items;
		Items.Add({Url, Path});
		if (Job->Request.bImportBasicAnimations)
		{
			FMeshyAssetGenProvider::AddBasicClipDownloads(Job->StagingDir, Job->BasicAnimationUrls, Items, Job->BasicAnimationPaths);
		}
		FTessaronAsyncJobRegistry::Get().UpdateProgress(Job->JobId, 0.95f, TEXT("Meshy: downloading model"));
		FMeshyAssetGenProvider::DownloadAll(MoveTemp(Items), 0, [Job](bool bOk, const FString& Error)
		{
			if (!bOk)
			{
				Finish(Job, false, FString::Printf(TEXT("download failed: %s"), *Error));
				return;
			}
			FTessaronAsyncJobRegistry::Get().UpdateProgress(Job->JobId, 1.0f, TEXT("Meshy: model ready"));
			Finish(Job, true, FString());
		});
	}
}

void FMeshyAssetGenProvider::StartRigModel(const FAssetGenRigRequest& Request, const FString& JobId, TFunction<void(FAssetGenRigResult)> OnComplete)
{
	using namespace MeshyRigging;
	FString ConfigError;
	if (!IsConfigured(ConfigError))
	{
		FAssetGenRigResult Result;
		Result.ErrorMessage = ConfigError;
		OnComplete(MoveTemp(Result));
		return;
	}
	if (Request.ModelUrl.IsEmpty())
	{
		FAssetGenRigResult Result;
		Result.ErrorMessage = TEXT("rig: model_url is required");
		OnComplete(MoveTemp(Result));
		return;
	}
	TSharedRef<FRigJob> Job = MakeShared<FRigJob>();
	Job->Request = Request;
	Job->JobId = JobId;
	Job->StagingDir = MakeStagingDir(JobId);
	Job->OnComplete = MoveTemp(OnComplete);

	TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
	Body->SetStringField(TEXT("model_url"), Request.ModelUrl);
	Body->SetNumberField(TEXT("height_meters"), Request.HeightMeters > 0.1f ? Request.HeightMeters : 1.7f);
	if (!Request.TextureImageUrl.IsEmpty())
	{
		Body->SetStringField(TEXT("texture_image_url"), Request.TextureImageUrl);
	}
	const bool bAnimate = Request.bAnimate;
	RunTask(TEXT("/openapi/v1/rigging"), Body, JobId, TEXT("rigging"), 0.05f, bAnimate ? 0.55f : 0.85f, 5, [this, Job](FMeshyTaskResult Rig)
	{
		Job->CreditsSpent += Rig.CreditsSpent;
		if (!Rig.bSuccess)
		{
			Finish(Job, false, Rig.ErrorMessage);
			return;
		}
		Job->RigTaskId = Rig.TaskId;
		Job->BasicAnimationUrls = BasicAnimationUrls(Rig.Task);
		if (!Job->Request.bAnimate)
		{
			const FString Url = ExtractModelUrl(Rig.Task, TEXT("fbx"));
			if (Url.IsEmpty())
			{
				Finish(Job, false, TEXT("rigging: succeeded but no rigged model url (missing result.rigged_character_glb_url/_fbx_url)."));
				return;
			}
			DownloadRig(Job, Url, TEXT("rigged"));
			return;
		}
		int32 Clips = 1;
		TSharedPtr<FJsonObject> AnimationBody = BuildAnimationBody(Job->RigTaskId, Job->Request.ActionIds, Job->Request.ActionId,
			Job->Request.AnimationPreset, FString(), Clips);
		RunTask(TEXT("/openapi/v1/animations"), AnimationBody, Job->JobId, TEXT("animation"), 0.58f, 0.93f, 3 * Clips, [Job](FMeshyTaskResult Animation)
		{
			Job->CreditsSpent += Animation.CreditsSpent;
			if (!Animation.bSuccess)
			{
				Finish(Job, false, Animation.ErrorMessage);
				return;
			}
			const FString Url = ExtractModelUrl(Animation.Task, TEXT("fbx"));
			if (Url.IsEmpty())
			{
				Finish(Job, false, TEXT("animation: succeeded but no animated model url (missing result.animation_fbx_url/_glb_url)."));
				return;
			}
			DownloadRig(Job, Url, TEXT("animated"));
		});
	});
}

TSharedPtr<FJsonObject> FMeshyAssetGenProvider::BuildAnimationBody(const FString& RigTaskId, const TArray<int32>& ActionIds, int32 ActionId,
	const FString& AnimationPreset, const FString& MotionTaskId, int32& OutClipCount)
{
	TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
	Body->SetStringField(TEXT("rig_task_id"), RigTaskId);
	OutClipCount = 1;
	if (!MotionTaskId.IsEmpty())
	{
		Body->SetStringField(TEXT("motion_task_id"), MotionTaskId);
		return Body;
	}
	if (ActionIds.Num() == 0)
	{
		const int32 Preset = ActionIdForName(AnimationPreset);
		Body->SetNumberField(TEXT("action_id"), ActionId >= 0 ? ActionId : (Preset >= 0 ? Preset : 0));
		return Body;
	}
	TArray<TSharedPtr<FJsonValue>> Ids;
	for (int32 Index = 0; Index < ActionIds.Num() && Index < 10; ++Index)
	{
		Ids.Add(MakeShared<FJsonValueNumber>(ActionIds[Index]));
	}
	Body->SetArrayField(TEXT("action_ids"), Ids);
	OutClipCount = Ids.Num();
	return Body;
}

int32 FMeshyAssetGenProvider::ActionIdForName(const FString& Name)
{
	static const TMap<FString, int32> Presets = {
		{TEXT("IDLE"), 0}, {TEXT("WALK"), 1}, {TEXT("JOG"), 110}, {TEXT("RUN"), 14}, {TEXT("CROUCH"), 524}, {TEXT("TURN_LEFT"), 572},
		{TEXT("WAVE"), 290}, {TEXT("SIT_STAND"), 52}, {TEXT("TALK"), 312}, {TEXT("COMBAT_IDLE"), 89}, {TEXT("PUNCH"), 214},
		{TEXT("KICK"), 207}, {TEXT("SWORD"), 102}, {TEXT("HIT"), 178}, {TEXT("DEATH"), 8}, {TEXT("JUMP"), 466}, {TEXT("STAND_UP"), 344},
	};
	const int32* Found = Presets.Find(Name.ToUpper());
	return Found ? *Found : -1;
}

void FMeshyAssetGenProvider::AddBasicClipDownloads(const FString& StagingDir, const TMap<FString, FString>& ClipUrls, TArray<FMeshyDownloadItem>& InOutItems,
	TMap<FString, FString>& OutPaths)
{
	for (const TPair<FString, FString>& Clip : ClipUrls)
	{
		const FString ClipPath = StagingDir / FString::Printf(TEXT("basic_%s.fbx"), *Clip.Key);
		OutPaths.Add(Clip.Key, ClipPath);
		InOutItems.Add({Clip.Value, ClipPath});
	}
}

TMap<FString, FString> FMeshyAssetGenProvider::BasicAnimationUrls(const TSharedPtr<FJsonObject>& Task)
{
	TMap<FString, FString> Out;
	if (!Task.IsValid())
	{
		return Out;
	}
	const TSharedPtr<FJsonObject>* Basic = nullptr;
	const TSharedPtr<FJsonObject>* Inner = nullptr;
	if (!Task->TryGetObjectField(TEXT("basic_animations"), Basic)
		&& !(Task->TryGetObjectField(TEXT("result"), Inner) && (*Inner)->TryGetObjectField(TEXT("basic_animations"), Basic)))
	{
		return Out;
	}
	for (const TCHAR* Name : {TEXT("walking"), TEXT("running")})
	{
		FString Url;
		if ((*Basic)->TryGetStringField(FString::Printf(TEXT("%s_fbx_url"), Name), Url) && !Url.IsEmpty())
		{
			Out.Add(Name, Url);
		}
	}
	return Out;
}

bool FMeshyAssetGenProvider::ReadAnimationLibrary(const FString& Body, TArray<TSharedPtr<FJsonValue>>& OutEntries)
{
	TSharedPtr<FJsonValue> Root;
	if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Body), Root) || !Root.IsValid())
	{
		return false;
	}
	if (Root->Type == EJson::Array)
	{
		OutEntries = Root->AsArray();
		return true;
	}
	if (Root->Type != EJson::Object)
	{
		return false;
	}
	const TArray<TSharedPtr<FJsonValue>>* Entries = nullptr;
	if (Root->AsObject()->TryGetArrayField(TEXT("result"), Entries) || Root->AsObject()->TryGetArrayField(TEXT("data"), Entries))
	{
		OutEntries = *Entries;
		return true;
	}
	return false;
}

TArray<TSharedPtr<FJsonValue>> FMeshyAssetGenProvider::FilterAnimationLibrary(const FString& Search, const FString& Category,
	const TArray<TSharedPtr<FJsonValue>>& Entries)
{
	const FString Needle = Search.ToLower();
	TArray<TSharedPtr<FJsonValue>> Out;
	for (const TSharedPtr<FJsonValue>& Entry : Entries)
	{
		if (!Entry.IsValid() || Entry->Type != EJson::Object)
		{
			continue;
		}
		const TSharedPtr<FJsonObject> Object = Entry->AsObject();
		FString Name, Key, EntryCategory, SubCategory;
		Object->TryGetStringField(TEXT("name"), Name);
		Object->TryGetStringField(TEXT("key"), Key);
		Object->TryGetStringField(TEXT("category"), EntryCategory);
		Object->TryGetStringField(TEXT("sub_category"), SubCategory);
		if (!Category.IsEmpty() && !EntryCategory.Equals(Category, ESearchCase::IgnoreCase) && !SubCategory.Equals(Category, ESearchCase::IgnoreCase))
		{
			continue;
		}
		if (Needle.IsEmpty() || Name.ToLower().Contains(Needle) || Key.ToLower().Contains(Needle))
		{
			Out.Add(Entry);
		}
	}
	return Out;
}

void FMeshyAssetGenProvider::ResetAnimationLibraryCache()
{
	FScopeLock Lock(&MeshyRigging::LibraryLock());
	MeshyRigging::LibraryCache().Reset();
}

void FMeshyAssetGenProvider::FetchAnimationLibrary(const FString& Search, const FString& Category, FMeshyLibraryCallback OnDone)
{
	{
		FScopeLock Lock(&MeshyRigging::LibraryLock());
		if (MeshyRigging::LibraryCache().Num() > 0)
		{
			OnDone(true, FilterAnimationLibrary(Search, Category, MeshyRigging::LibraryCache()), FString());
			return;
		}
	}
	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
	Request->SetURL(BaseUrl() + TEXT("/openapi/v1/animations/library"));
	Request->SetVerb(TEXT("GET"));
	Request->SetHeader(TEXT("Authorization"), AuthHeaderValue());
	Request->SetHeader(TEXT("Accept"), TEXT("application/json"));
	Request->SetTimeout(60.0f);
	Request->OnProcessRequestComplete().BindLambda([Search, Category, OnDone = MoveTemp(OnDone)](FHttpRequestPtr, FHttpResponsePtr Response, bool bSucceeded)
	{
		static const TArray<TSharedPtr<FJsonValue>> None;
		if (!bSucceeded || !Response.IsValid())
		{
			OnDone(false, None, TEXT("Meshy animation library: no connection"));
			return;
		}
		const int32 Status = Response->GetResponseCode();
		const FString Text = Response->GetContentAsString();
		if (Status < 200 || Status > 299)
		{
			OnDone(false, None, FString::Printf(TEXT("Meshy animation library HTTP %d: %s"), Status, *Text.Left(512)));
			return;
		}
		TArray<TSharedPtr<FJsonValue>> Entries;
		if (!ReadAnimationLibrary(Text, Entries))
		{
			OnDone(false, None, FString::Printf(TEXT("Meshy animation library: unexpected payload: %s"), *Text.Left(256)));
			return;
		}
		{
			FScopeLock Lock(&MeshyRigging::LibraryLock());
			MeshyRigging::LibraryCache() = Entries;
		}
		OnDone(true, FilterAnimationLibrary(Search, Category, Entries), FString());
	});
	Request->ProcessRequest();
}
