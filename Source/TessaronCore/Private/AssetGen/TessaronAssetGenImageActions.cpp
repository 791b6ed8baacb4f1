// asset.generate_image and asset.generate_animated_3d: the active provider's text-to-image call and
// character pipeline, and the imports that end their jobs.
#include "AssetGen/TessaronAssetGenCancel.h"
#include "AssetGen/TessaronAssetGenActions.h"

#include "Animation/Skeleton.h"
#include "AssetGen/TessaronAssetGen3DActions.h"
#include "AssetGen/TessaronAssetGenParams.h"
#include "AssetGen/TessaronMeshyParams.h"
#include "AssetGen/TessaronModelImport.h"
#include "Async/Async.h"
#include "EditorAssetLibrary.h"
#include "Misc/Base64.h"
#include "Misc/PackageName.h"
#include "TessaronAssetGenRegistry.h"
#include "Registry/TessaronJobFinish.h"
#include "AssetGen/TessaronAssetGen3DActions.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronPackageSave.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/WeakObjectPtrTemplates.h"

namespace TessaronAssetGenImageActionsLocal
{
	using namespace TessaronAssetGenParams;

	const TCHAR* const ResolutionNote = TEXT("Meshy text-to-image has no resolution parameter; output size follows aspect_ratio. 'resolution' was ignored.");
	const TCHAR* const NoProvider = TEXT("No asset-gen provider registered for the active vendor. Check Asset Generation → Active Provider.");
	const TCHAR* const AnimationLibraryDocs = TEXT("https://docs.meshy.ai/en/api/animation-library");

	// An empty list gives an empty array, so the reply fields built from it are present even when
	// nothing was made.
	TArray<TSharedPtr<FJsonValue>> Strings(const TArray<FString>& List)
	{
		TArray<TSharedPtr<FJsonValue>> Values;
		for (const FString& Item : List)
		{
			Values.Add(MakeShared<FJsonValueString>(Item));
		}
		return Values;
	}

	// Provider and configuration: the error reply when either is missing.
	ITessaronAssetGenProvider* ResolveProvider(FTessaronActionResult& OutError)
	{
		// Both handlers call this before holding credits or creating a job, so a refusal leaves
		// nothing to undo. OutError is written only when null is returned.
		ITessaronAssetGenProvider* Provider = FTessaronAssetGenRegistry::Get().ResolveActive();
		if (!Provider)
		{
			OutError = FTessaronActionResult::Error(NoProvider, Refused);
			return nullptr;
		}
		FString ConfigError;
		if (!Provider->IsConfigured(ConfigError))
		{
			OutError = FTessaronActionResult::Error(ConfigError, Refused);
			return nullptr;
		}
		return Provider;
	}

	// The immediate answer to the caller. The figure is the estimate made before the start; what
	// the job really cost appears later as credits_spent in its result.
	TSharedPtr<FJsonObject> Queued(const FString& JobId, int32 Estimate, const FString& PollHint)
	{
		TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
		Reply->SetStringField(TEXT("job_id"), JobId);
		Reply->SetStringField(TEXT("status"), TEXT("queued"));
		Reply->SetNumberField(TEXT("estimated_credits"), Estimate);
		Reply->SetStringField(TEXT("poll_hint"), PollHint);
		return Reply;
	}

	// One basic clip that was not imported or saved, as the imports name the files they did not import.
	TSharedPtr<FJsonValue> ClipNotImported(const FString& Clip, const FString& File, const FString& Reason)
	{
		TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(TEXT("clip"), Clip);
		Entry->SetStringField(TEXT("file"), File);
		Entry->SetStringField(TEXT("reason"), Reason);
		return MakeShared<FJsonValueObject>(Entry);
	}

	// renamed_assets of a model's import and of its clips' imports, as every route that imports a model lists them.
	void WriteRenames(const FTessaronModelImportResult& Import, const TArray<FTessaronImportRename>& ClipRenames, const TSharedPtr<FJsonObject>& Done)
	{
		TArray<FTessaronImportRename> Renames = Import.Renames;
		Renames.Append(ClipRenames);
		TessaronImportNames::WriteRenames(Renames, Done);
	}

	// A skeleton's clips: each downloaded basic animation imported onto it as "<asset>_<clip>", one after the
	// other; OnDone gets the clips' paths (BasicPaths), InOutAnimationPaths with them added and the names the clips
	// took in place of the ones wanted (Renames). A clip that could not be imported or saved (an earlier one
	// read-only under source control) does not stop the job, but is named with why in NotImported, {"clip", "file",
	// "reason"}.
	using FBasicAnimationsDone = TFunction<void(const TArray<FString>& BasicPaths, const TArray<FString>& AnimationPaths,
		const TArray<TSharedPtr<FJsonValue>>& NotImported, const TArray<FTessaronImportRename>& Renames)>;
	void ImportBasicAnimations(const TMap<FString, FString>& Clips, const FString& SkeletonPath, const FString& Destination, const FString& AssetName,
		const TCHAR* Action, TArray<FString> InOutAnimationPaths, FBasicAnimationsDone OnDone)
	{
		// An empty path is not handed to LoadObject, and a path that fails to load ends in the
		// same branch as no path at all.
		USkeleton* Skeleton = SkeletonPath.IsEmpty() ? nullptr : LoadObject<USkeleton>(nullptr, *SkeletonPath);
		if (!Skeleton)
		{
			TArray<TSharedPtr<FJsonValue>> NotImported;
			for (const TPair<FString, FString>& Clip : Clips)
			{
				NotImported.Add(ClipNotImported(Clip.Key, Clip.Value, TEXT("the model was imported without a skeleton to bind the clip to")));
			}
			// Called before this function returns, with every clip listed as not imported, so the
			// job still finishes with the model and the animations it brought along.
			OnDone(TArray<FString>(), InOutAnimationPaths, NotImported, TArray<FTessaronImportRename>());
			return;
		}
		// The state of one chain of imports, shared by the step function and the import callbacks,
		// which run after ImportBasicAnimations may have returned.
		struct FClipsRun
		{
			TArray<TPair<FString, FString>> Clips;
			// Index of the next clip to take. It moves on before the import starts, so a clip that
			// fails is not tried again.
			int32 Next = 0;
			TArray<FString> BasicPaths;
			TArray<FString> AnimationPaths;
			TArray<TSharedPtr<FJsonValue>> NotImported;
			TArray<FTessaronImportRename> Renames;
		};
		const TSharedRef<FClipsRun> Run = MakeShared<FClipsRun>();
		for (const TPair<FString, FString>& Clip : Clips)
		{
			Run->Clips.Add(Clip);
		}
		// The model's own animations stay in front and the clips are added behind them; BasicPaths
		// collects the clips alone.
		Run->AnimationPaths = MoveTemp(InOutAnimationPaths);
		// The function sits behind a shared pointer so that it can start itself again. It captures
		// that pointer only weakly: a strong capture would make it own itself, and neither it nor
		// Run would ever be freed.
		const TSharedRef<TFunction<void()>> ImportNext = MakeShared<TFunction<void()>>();
		*ImportNext = [Run, WeakNext = TWeakPtr<TFunction<void()>>(ImportNext), Skeleton = TWeakObjectPtr<USkeleton>(Skeleton), Destination, AssetName,
			Action = FString(Action), OnDone = MoveTemp(OnDone)]()
		{
			// The skeleton is held weakly because it can be deleted or collected between two
			// imports. With three clips and the skeleton lost after the first, Next is 1 and the
			// clips at 1 and 2 are reported below.
			if (Run->Next >= Run->Clips.Num() || !Skeleton.IsValid())
			{
				for (int32 Index = Run->Next; Index < Run->Clips.Num(); ++Index)
				{
					Run->NotImported.Add(ClipNotImported(Run->Clips[Index].Key, Run->Clips[Index].Value, TEXT("the skeleton went away before the clip was imported")));
				}
				// The one place where the chain ends, whether it ran out of clips, lost the
				// skeleton or had no clips to begin with.
				OnDone(Run->BasicPaths, Run->AnimationPaths, Run->NotImported, Run->Renames);
				return;
			}
			// Copied out and counted before the import begins, so a callback that came back at
			// once would already find the following clip.
			const TPair<FString, FString> Clip = Run->Clips[Run->Next++];
			const TSharedPtr<TFunction<void()>> Next = WeakNext.Pin();
			TessaronAssetGen::ImportAnimationOntoSkeleton(Clip.Value, Destination, FString::Printf(TEXT("%s_%s"), *AssetName, *Clip.Key), Skeleton.Get(),
				[Run, Next, Action, Key = Clip.Key, File = Clip.Value](const TArray<FString>& Paths, const FString& Error,
					const TArray<FTessaronImportRename>& Renames)
			{
				// Appended before success is judged, so names changed by an import that produced
				// no animation are reported as well.
				Run->Renames.Append(Renames);
				// Failure is judged by the missing paths and not by Error, which may be empty;
				// then a general reason takes its place so that the entry is never blank.
				if (Paths.Num() == 0)
				{
					const FString Reason = Error.IsEmpty() ? FString(TEXT("the clip's import made no animation")) : Error;
					UE_LOG(LogTemp, Warning, TEXT("%s: basic '%s' import failed: %s"), *Action, *Key, *Reason);
					Run->NotImported.Add(ClipNotImported(Key, File, Reason));
				}
				for (const FString& Path : Paths)
				{
					// A path that two imports both report, or that the model's own list already
					// holds, is listed once.
					Run->BasicPaths.AddUnique(Path);
					Run->AnimationPaths.AddUnique(Path);
				}
				(*Next)();
			});
		};
		// Each clip's import holds the chain until it calls the next.
		(*ImportNext)();
	}
}

// Receives the provider's answer and ends the job by one of three routes: failure, cancellation,
// or import and finish. Everything that touches assets waits for the game thread.
void TessaronAssetGenActions::FinishGenerateImage(const FString& JobId, const FString& Destination, const FString& Prompt, const FString& Note,
	const FString& VendorId, FAssetGenImageResult Result)
{
	if (!Result.bSuccess)
	{
		TessaronJobFinish::Fail(JobId, Result.ErrorMessage);
		return;
	}
	// The provider's own note wins over the one the handler prepared. It has to be settled here,
	// before Result is moved into the task.
	if (Result.Note.IsEmpty())
	{
		Result.Note = Note;
	}
	// Creating folders and textures belongs on the game thread. Result is moved in so that the
	// image bytes are not copied for the trip.
	AsyncTask(ENamedThreads::GameThread, [JobId, Destination, Prompt, VendorId, Result = MoveTemp(Result)]()
	{
		// The job may have been canceled while the image was made or the task waited. Asking
		// before the import means a canceled job leaves neither folder nor texture.
		if (TessaronJobFinish::ChargeIfCanceled(JobId, ETessaronCreditPool::Generation, Result.CreditsSpent))
		{
			return;
		}
		// The import names the texture inside an existing folder; a missing one would become the asset's own name.
		UEditorAssetLibrary::MakeDirectory(Destination);
		TSharedPtr<FJsonObject> Settings = MakeShared<FJsonObject>();
		Settings->SetStringField(TEXT("lod_group"), TEXT("TEXTUREGROUP_World"));
		Settings->SetStringField(TEXT("compression_settings"), TEXT("TC_Default"));
		// The picture holds colours and not data such as normals or masks, so it is sampled as
		// sRGB.
		Settings->SetBoolField(TEXT("srgb"), true);
		TSharedPtr<FJsonObject> Import = MakeShared<FJsonObject>();
		Import->SetStringField(TEXT("destination"), Destination);
		// The import action takes JSON parameters, which cannot carry raw bytes. Base64 adds a
		// third: 3 MB of image become 4 MB of text for the length of the call.
		Import->SetStringField(TEXT("bytes_b64"), FBase64::Encode(Result.ImageBytes));
		Import->SetStringField(TEXT("format_hint"), Result.Extension);
		Import->SetObjectField(TEXT("settings"), Settings);
		// The action is found by its two names at run time, so renaming it or its namespace breaks
		// no build; the image jobs would fail here instead.
		const FTessaronActionResult Imported = FTessaronToolRegistry::Get().ExecuteAction(TEXT("ui"), TEXT("import_texture_from_bytes"), Import);
		if (!Imported.bSuccess)
		{
			TessaronJobFinish::Fail(JobId, FString::Printf(TEXT("Texture import failed: %s"), *Imported.ErrorMessage));
			return;
		}
		// Where the import put it: a folder that could not be made leaves the texture at the folder's own name.
		FString AssetPath;
		if (Imported.Result.IsValid())
		{
			Imported.Result->TryGetStringField(TEXT("asset_path"), AssetPath);
		}
		TSharedPtr<FJsonObject> Done = MakeShared<FJsonObject>();
		if (Imported.Result.IsValid())
		{
			// The import's fields go in first, so the fields set below win where a name occurs in
			// both.
			for (const TPair<FString, TSharedPtr<FJsonValue>>& Field : Imported.Result->Values)
			{
				Done->SetField(Field.Key, Field.Value);
			}
		}
		Done->SetStringField(TEXT("vendor"), VendorId);
		Done->SetStringField(TEXT("prompt"), Prompt);
		Done->SetStringField(TEXT("local_image_path"), Result.LocalImagePath);
		Done->SetNumberField(TEXT("credits_spent"), Result.CreditsSpent);
		if (!Result.Note.IsEmpty())
		{
			Done->SetStringField(TEXT("note"), Result.Note);
		}
		TessaronJobFinish::Finish(JobId, { TessaronJobFinish::Output(AssetPath, Result.CreditsSpent) }, ETessaronCreditPool::Generation, Done,
			TEXT("The texture was imported but not saved"));
	});
}

// Ends a character job in steps that each start from the last one's callback: the next tick, the
// model import, the clips one by one, then the finish. Info and Result are copied into the
// callbacks because this call returns long before they run.
void TessaronAssetGenActions::FinishAnimated3D(const FAnimated3DJobInfo& Info, FAssetGenCharacterResult Result)
{
	using namespace TessaronAssetGenImageActionsLocal;
	// What a failed run has already cost stays counted, as with every other Meshy job; a delivered character
	// is charged once it is saved.
	if (!Result.bSuccess)
	{
		FTessaronAssetGenRegistry::Get().AddSpentCredits(Info.JobId, Result.CreditsSpent);
		TessaronJobFinish::Fail(Info.JobId, Result.ErrorMessage);
		return;
	}
	TessaronAssetGen::RunOnNextTick([Info, Result = MoveTemp(Result)]()
	{
		if (TessaronJobFinish::ChargeIfCanceled(Info.JobId, ETessaronCreditPool::Generation, Result.CreditsSpent))
		{
			return;
		}
		// A run without rigging brought back a plain model: skeletal import options would find no skin in it.
		const bool bRigged = !Result.RigTaskId.IsEmpty();
		// The two flags ask for a skeletal import and for its animations. A rig task with the
		// preset "idle" gives true and true, a rig with an empty preset true and false, and no rig
		// task false and false whatever the preset.
		TessaronAssetGen::ImportModelFile(Result.LocalFbxPath, Info.Destination, Info.AssetName, bRigged, bRigged && !Info.AnimationPreset.IsEmpty(),
			[Info, Result](const FTessaronModelImportResult& Import)
		{
			if (!Import.SaveError.IsEmpty())
			{
				// The new assets are taken away before the job is failed, so a failed job does not
				// leave them in the editor unsaved.
				TessaronAssetGen::RemoveNewAssets(Import);
				TessaronJobFinish::Fail(Info.JobId, FString::Printf(TEXT("The character was imported but not saved: %s"), *Import.SaveError));
				return;
			}
			// All three signs must be missing. An unrigged run has no skeletal mesh to show, so
			// that alone is no failure as long as the import reports success or brought other
			// assets.
			if (Import.SkeletalMeshPath.IsEmpty() && !Import.bSuccess && Import.OtherAssetPaths.Num() == 0)
			{
				TessaronAssetGen::RemoveNewAssets(Import);
				TessaronJobFinish::Fail(Info.JobId, FString::Printf(TEXT("FBX import returned no objects (source: %s)"), *Result.LocalFbxPath));
				return;
			}
			// Called even when there are no clips: the callback then runs straight away, so the
			// result is put together in one place only.
			ImportBasicAnimations(Result.BasicAnimationPaths, Import.SkeletonPath, Info.Destination, Info.AssetName, TEXT("generate_animated_3d"),
				Import.AnimationPaths, [Info, Result, Import](const TArray<FString>& BasicPaths, const TArray<FString>& AnimationPaths,
					const TArray<TSharedPtr<FJsonValue>>& NotImported, const TArray<FTessaronImportRename>& ClipRenames)
			{
				TSharedPtr<FJsonObject> Done = MakeShared<FJsonObject>();
				Done->SetStringField(TEXT("vendor"), Info.VendorId);
				Done->SetStringField(TEXT("prompt"), Info.Prompt);
				Done->SetStringField(TEXT("size_class"), Info.SizeClass);
				Done->SetStringField(TEXT("image_to_3d_task_id"), Result.ImageTo3DTaskId);
				Done->SetStringField(TEXT("rig_task_id"), Result.RigTaskId);
				Done->SetArrayField(TEXT("basic_animation_paths"), Strings(BasicPaths));
				Done->SetStringField(TEXT("animation_preset"), Info.AnimationPreset);
				// The import may have settled on another name than the one asked for; the
				// requested name is used only when it reports none.
				Done->SetStringField(TEXT("asset_name"), Import.AssetName.IsEmpty() ? Info.AssetName : Import.AssetName);
				Done->SetStringField(TEXT("skeletal_mesh_path"), Import.SkeletalMeshPath);
				Done->SetStringField(TEXT("skeleton_path"), Import.SkeletonPath);
				Done->SetArrayField(TEXT("animation_paths"), Strings(AnimationPaths));
				// Written only when a clip was left out, so a reply without this field means each
				// downloaded clip became an animation.
				if (NotImported.Num() > 0)
				{
					Done->SetArrayField(TEXT("not_imported"), NotImported);
				}
				Done->SetStringField(TEXT("local_fbx_path"), Result.LocalFbxPath);
				Done->SetStringField(TEXT("preview_image_path"), Result.PreviewImagePath);
				Done->SetNumberField(TEXT("credits_spent"), Result.CreditsSpent);
				// Characters land beside generated meshes whose materials the engine names alike: what took another name says so.
				WriteRenames(Import, ClipRenames, Done);
				FTessaronJobOutput Character = TessaronAssetGen3D::ModelOutput(Import, Result.CreditsSpent);
				// AnimationPaths holds the model's own animations and the clips. The clips come
				// from separate imports that Import knows nothing of, so without this line the
				// job's output would not include them.
				Character.Packages.Append(AnimationPaths);
				TessaronJobFinish::Finish(Info.JobId, { Character }, ETessaronCreditPool::Generation, Done, TEXT("The character was imported but not saved"));
			});
		});
	});
}

void TessaronAssetGenActions::FinishRigMesh(const FString& JobId, const FString& Destination, const FString& AssetName, bool bAnimate, FAssetGenRigResult Result)
{
	using namespace TessaronAssetGenImageActionsLocal;
	if (!Result.bSuccess)
	{
		// Only the failure branch books the cost directly. On success it travels with the
		// cancellation check or with the job's output, and booking it here as well would count it
		// twice.
		FTessaronAssetGenRegistry::Get().AddSpentCredits(JobId, Result.CreditsSpent);
		TessaronJobFinish::Fail(JobId, Result.ErrorMessage);
		return;
	}
	// FBX is preferred and GLB is used only when no FBX was stored. The chosen path is also the
	// one reported as local_model_path.
	const FString ModelPath = Result.LocalFbxPath.IsEmpty() ? Result.LocalGlbPath : Result.LocalFbxPath;
	if (ModelPath.IsEmpty())
	{
		TessaronJobFinish::Fail(JobId, TEXT("rig: succeeded but no local model file"));
		return;
	}
	TessaronAssetGen::RunOnNextTick([JobId, Destination, AssetName, bAnimate, ModelPath, Result = MoveTemp(Result)]()
	{
		if (TessaronJobFinish::ChargeIfCanceled(JobId, ETessaronCreditPool::Generation, Result.CreditsSpent))
		{
			return;
		}
		// Unlike the character route, the skeletal flag is fixed to true because rigging is this
		// job's whole purpose; bAnimate alone decides about animations.
		TessaronAssetGen::ImportModelFile(ModelPath, Destination, AssetName, true, bAnimate,
			[JobId, Destination, AssetName, ModelPath, Result](const FTessaronModelImportResult& Import)
		{
			if (!Import.SaveError.IsEmpty())
			{
				TessaronAssetGen::RemoveNewAssets(Import);
				TessaronJobFinish::Fail(JobId, FString::Printf(TEXT("The rigged model was imported but not saved: %s"), *Import.SaveError));
				return;
			}
			// A mesh of either sort is enough, but animations or materials without one are not. If
			// only a static mesh arrived and no skeleton came with it, the clips end up in
			// not_imported.
			if (Import.SkeletalMeshPath.IsEmpty() && Import.StaticMeshPath.IsEmpty())
			{
				TessaronAssetGen::RemoveNewAssets(Import);
				TessaronJobFinish::Fail(JobId, FString::Printf(TEXT("rigged model import returned no skeletal/static mesh (source: %s)"), *ModelPath));
				return;
			}
			ImportBasicAnimations(Result.BasicAnimationPaths, Import.SkeletonPath, Destination, AssetName, TEXT("rig_mesh"), Import.AnimationPaths,
				[JobId, AssetName, ModelPath, Result, Import](const TArray<FString>& BasicPaths, const TArray<FString>& AnimationPaths,
					const TArray<TSharedPtr<FJsonValue>>& NotImported, const TArray<FTessaronImportRename>& ClipRenames)
			{
				TSharedPtr<FJsonObject> Done = MakeShared<FJsonObject>();
				Done->SetStringField(TEXT("method"), TEXT("meshy"));
				Done->SetStringField(TEXT("rig_task_id"), Result.RigTaskId);
				Done->SetArrayField(TEXT("basic_animation_paths"), Strings(BasicPaths));
				Done->SetStringField(TEXT("asset_name"), Import.AssetName.IsEmpty() ? AssetName : Import.AssetName);
				Done->SetStringField(TEXT("skeletal_mesh_path"), Import.SkeletalMeshPath);
				Done->SetStringField(TEXT("skeleton_path"), Import.SkeletonPath);
				// Present only when the import made a static mesh, while the skeletal path above
				// is written even when it is empty.
				if (!Import.StaticMeshPath.IsEmpty())
				{
					Done->SetStringField(TEXT("static_mesh_path"), Import.StaticMeshPath);
				}
				Done->SetArrayField(TEXT("animation_paths"), Strings(AnimationPaths));
				if (NotImported.Num() > 0)
				{
					Done->SetArrayField(TEXT("not_imported"), NotImported);
				}
				Done->SetStringField(TEXT("local_model_path"), ModelPath);
				Done->SetNumberField(TEXT("credits_spent"), Result.CreditsSpent);
				WriteRenames(Import, ClipRenames, Done);
				FTessaronJobOutput Rigged = TessaronAssetGen3D::ModelOutput(Import, Result.CreditsSpent);
				Rigged.Packages.Append(AnimationPaths);
				TessaronJobFinish::Finish(JobId, { Rigged }, ETessaronCreditPool::Generation, Done, TEXT("The rigged model was imported but not saved"));
			});
		});
	});
}

// Checks run from cheap to binding: parameters, destination, provider, credit cap, and only then
// the job. Each refusal before CreateJob returns an error and leaves no job behind to poll.
FTessaronActionResult TessaronAssetGenActions::HandleGenerateImage(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAssetGenImageActionsLocal;
	FString Prompt;
	FTessaronActionResult Error;
	if (!CheckPromptCall(Params, Prompt, Error, TEXT(" Trim and resubmit.")))
	{
		return Error;
	}
	FString Destination;
	FString ParamError;
	if (!TessaronAssetGen3D::ReadDestination(Params, TessaronAssetGen3D::MakeGeneratedContentPath(TEXT("Images")), Destination, ParamError))
	{
		return FTessaronActionResult::Error(ParamError, InvalidParams);
	}
	FAssetGenImageRequest Request;
	Request.Prompt = Prompt;
	Request.NegativePrompt = String(Params, TEXT("negative_prompt"));
	Request.Resolution = Int(Params, TEXT("resolution"), 1024);
	Request.StylePreset = String(Params, TEXT("style_preset"));
	Request.AspectRatio = String(Params, TEXT("aspect_ratio"));
	Request.PoseMode = String(Params, TEXT("pose_mode"));
	Request.bRemoveBackground = Bool(Params, TEXT("remove_background"), false);
	// Depends on whether the parameter was sent and not on its value: a caller who sends 1024 gets
	// the note, one who leaves it out gets the same 1024 without it.
	const FString Note = Has(Params, TEXT("resolution")) ? FString(ResolutionNote) : FString();
	ITessaronAssetGenProvider* Provider = ResolveProvider(Error);
	if (!Provider)
	{
		return Error;
	}
	// Estimated from the very request that is started below, so the options that affect the price
	// are filled in before the cap is checked.
	const int32 Estimate = Provider->EstimateTextToImageCredits(Request);
	FTessaronCreditHold Hold;
	if (!TessaronAssetGen3D::CheckSessionCreditCap(Estimate, Hold, ParamError))
	{
		return FTessaronActionResult::Error(ParamError, Refused);
	}
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_image"));
	// The hold is a local of this function and must pass to the job before it goes out of scope.
	// It is handed over before the start, so the provider's answer finds it in place however soon
	// it comes.
	Hold.HandToJob(JobId);
	// Read now and kept as text, so the result names the vendor that did the work even if another
	// one is active when the job ends.
	const FString VendorId = Provider->GetVendorId();
	Provider->StartTextToImage(Request, JobId, [JobId, Destination, Prompt, Note, VendorId](FAssetGenImageResult Result)
	{
		FinishGenerateImage(JobId, Destination, Prompt, Note, VendorId, MoveTemp(Result));
	});
	return FTessaronActionResult::Success(Queued(JobId, Estimate, TEXT("Call dravik_get_async_job(job_id) every 2–5s until status=completed.")));
}

// Follows the same order as HandleGenerateImage, with more parameters to check: nothing is
// estimated, held or created until all of them have passed.
FTessaronActionResult TessaronAssetGenActions::HandleGenerateAnimated3D(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAssetGenImageActionsLocal;
	FString Prompt;
	FTessaronActionResult Error;
	if (!CheckPromptCall(Params, Prompt, Error, TEXT(" Trim and resubmit.")))
	{
		return Error;
	}
	FAssetGenCharacterRequest Request;
	Request.Prompt = Prompt;
	FString ParamError;
	FString Destination;
	if (!TessaronAssetGen3D::ReadDestination(Params, TessaronAssetGen3D::MakeGeneratedContentPath(TEXT("Characters")), Destination, ParamError)
		|| !TessaronAssetGen3D::CheckAssetNameParam(Params, ParamError))
	{
		return FTessaronActionResult::Error(ParamError, InvalidParams);
	}
	Request.NegativePrompt = String(Params, TEXT("negative_prompt"));
	Request.SizeClass = String(Params, TEXT("size_class"), TEXT("character"));
	Request.TargetHeightCm = static_cast<float>(Number(Params, TEXT("target_height_cm"), 0.0));
	Request.AnimationPreset = String(Params, TEXT("animation_preset"), TEXT("idle"));
	Request.bAutoRig = Bool(Params, TEXT("auto_rig"), true);
	// Trimmed and lowered before the test, so " T-Pose " is accepted and passed on as "t-pose".
	// Leaving the parameter out means "t-pose", while sending an empty string is valid and leaves
	// the pose to the vendor.
	Request.PoseMode = String(Params, TEXT("pose_mode"), TEXT("t-pose")).TrimStartAndEnd().ToLower();
	if (!Request.PoseMode.IsEmpty() && Request.PoseMode != TEXT("t-pose") && Request.PoseMode != TEXT("a-pose"))
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("Invalid pose_mode '%s' — expected 't-pose' | 'a-pose' | '' (vendor default)."), *Request.PoseMode), InvalidParams);
	}
	if (Has(Params, TEXT("action_id")))
	{
		// The default of -1 lies outside the valid range, so a value that falls back to it is
		// refused by the same test as a negative number; 0 is valid. Without the parameter the
		// request keeps its own initial value.
		Request.ActionId = Int(Params, TEXT("action_id"), -1);
		if (Request.ActionId < 0)
		{
			return FTessaronActionResult::Error(FString::Printf(TEXT("Invalid action_id %d — expected a non-negative integer from %s"), Request.ActionId, AnimationLibraryDocs), InvalidParams);
		}
	}
	// The second parser runs only if the first succeeded, so ParamError holds the message of the
	// one that failed.
	if (!TessaronMeshyParams::ParseActionIds(Params, Request.ActionIds, ParamError) || !TessaronMeshyParams::Parse3DOptions(Params, Request.Options, ParamError))
	{
		return FTessaronActionResult::Error(ParamError, InvalidParams);
	}
	Request.MotionPrompt = String(Params, TEXT("motion_prompt"));
	Request.MotionMode = String(Params, TEXT("motion_mode"), TEXT("prime"));
	Request.MotionDuration = static_cast<float>(Number(Params, TEXT("motion_duration"), 4.0));
	Request.bImportBasicAnimations = Bool(Params, TEXT("import_basic_animations"), true);
	Request.bRemoveBackground = Bool(Params, TEXT("remove_background"), true);
	// Compared without regard to case but not rewritten: "Prime" passes and reaches the provider
	// spelled that way, unlike pose_mode, which is lowered first.
	if (!Request.MotionMode.Equals(TEXT("prime"), ESearchCase::IgnoreCase) && !Request.MotionMode.Equals(TEXT("swift"), ESearchCase::IgnoreCase))
	{
		return FTessaronActionResult::Error(TEXT("motion_mode — expected prime | swift."), InvalidParams);
	}
	ITessaronAssetGenProvider* Provider = ResolveProvider(Error);
	if (!Provider)
	{
		return Error;
	}
	const int32 Estimate = Provider->EstimateCharacterCredits(Request);
	FTessaronCreditHold Hold;
	if (!TessaronAssetGen3D::CheckSessionCreditCap(Estimate, Hold, ParamError))
	{
		return FTessaronActionResult::Error(ParamError, Refused);
	}
	FAnimated3DJobInfo Info;
	Info.JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_animated_3d"));
	Hold.HandToJob(Info.JobId);
	Info.Destination = Destination;
	// The name is worked out from the job's id among other things, so the job has to be created
	// first.
	Info.AssetName = TessaronAssetGen3D::ResolveAssetName(Params, TEXT("Meshy_"), Info.JobId);
	Info.Prompt = Prompt;
	// Taken from the request and not from the raw parameters, so the finished job reports the
	// defaults that were applied, such as "character" for an omitted size_class.
	Info.SizeClass = Request.SizeClass;
	Info.AnimationPreset = Request.AnimationPreset;
	Info.VendorId = Provider->GetVendorId();
	// The provider and the import in FinishAnimated3D work with the same name; setting it must
	// come before StartCharacter, which receives the request.
	Request.AssetName = Info.AssetName;
	Provider->StartCharacter(Request, Info.JobId, [Info](FAssetGenCharacterResult Result)
	{
		FinishAnimated3D(Info, MoveTemp(Result));
	});
	// Success means only that the job was queued. Whatever goes wrong from here on is reported
	// through the job under this id and not through this reply.
	return FTessaronActionResult::Success(Queued(Info.JobId, Estimate,
		TEXT("Call dravik_get_async_job(job_id) every 2–5s until status=completed. Pipeline runs 5 stages: text→image→3d→rig→anim→download.")));
}
