/*
 * Holds the steps that 3D jobs share, from reading parameters to finishing the job. Before a job
 * starts, the helpers check its name and destination, turn image inputs into something a service
 * accepts and reserve credits against the session cap. Once a model exists,
 * DownloadAndImportMeshyModel fetches it and passes it to ImportModelOnGameThread, which cleans up
 * GLB files on a worker and imports on the game thread. From there on each outcome is reported
 * through TessaronJobFinish under the job id, as the starting call has long returned.
 */
#include "AssetGen/TessaronAssetGen3DActions.h"
#include "AssetGen/TessaronAssetGen3DLocal.h"

#include "AssetGen/Providers/MeshyAssetGenProvider.h"
#include "AssetGen/TessaronAssetGenCancel.h"
#include "AssetGen/TessaronAssetGenFiles.h"
#include "AssetGen/TessaronGlbSanitizer.h"
#include "TessaronClientFiles.h"
#include "AssetGen/TessaronModelImport.h"
#include "Async/Async.h"
#include "Editing/TessaronContentDestination.h"
#include "Misc/Paths.h"
#include "TessaronAssetGenRegistry.h"
#include "Registry/TessaronJobFinish.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronOutputPath.h"
#include "TessaronPackagePath.h"
#include "TessaronSettings.h"

namespace TessaronAssetGen3DLocal
{
	// Looks at the scheme only. A "data:" URI is not remote here, so ResolveImageInput tests for
	// that itself.
	bool IsRemote(const FString& Input)
	{
		return Input.StartsWith(TEXT("http://"), ESearchCase::IgnoreCase) || Input.StartsWith(TEXT("https://"), ESearchCase::IgnoreCase);
	}

	// Local files sent to a service must lie inside the project folder (after ".."; the user's linked folders on the way
	// are followed, a link at the file's own name is not).
	bool ResolveLocalFile(const FString& Path, FString& OutFullPath, FString& OutError)
	{
		return Tessaron::OutputPath::ResolveInsideProject(Path, OutFullPath, OutError, [&Path](const FString& Root)
		{
			return FString::Printf(TEXT("'%s' is not a file inside the project folder '%s'; local files must lie there"), *Path, *Root);
		});
	}

	FTessaronActionResult Fail(const FString& Message, int32 Code)
	{
		return FTessaronActionResult::Error(Message, Code);
	}

	TArray<TSharedPtr<FJsonValue>> StringValues(const TArray<FString>& Strings)
	{
		TArray<TSharedPtr<FJsonValue>> Values;
		for (const FString& Text : Strings)
		{
			Values.Add(MakeShared<FJsonValueString>(Text));
		}
		return Values;
	}
}

TSharedPtr<FJsonObject> TessaronAssetGen3D::MakeQueuedReply(const FString& JobId, int32 Estimate, const FString& Tail)
{
	TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
	Reply->SetStringField(TEXT("job_id"), JobId);
	Reply->SetStringField(TEXT("status"), TEXT("queued"));
	Reply->SetNumberField(TEXT("estimated_credits"), Estimate);
	Reply->SetStringField(TEXT("poll_hint"), FString::Printf(TEXT("Call dravik_get_async_job(job_id) every 3–5 s until status=completed. %s"), *Tail));
	return Reply;
}

// The check and the reservation are one call, so two jobs started close together cannot both count
// on the same remaining credits. The caller must pass OutHold on to the job it creates, as
// StartFal3D does with HandToJob.
bool TessaronAssetGen3D::CheckSessionCreditCap(int32 Estimate, FTessaronCreditHold& OutHold, FString& OutError)
{
	int32 Cap = 0;
	int32 Spent = 0;
	int32 Held = 0;
	if (!FTessaronAssetGenRegistry::Get().ReserveCredits(Estimate, Cap, Spent, OutHold, &Held))
	{
		OutError = FString::Printf(TEXT("Would exceed session credit cap (%s + estimated %d > cap %d). Raise AssetGenSessionCreditCap or restart the editor."),
			*DescribeCreditsCommitted(Spent, Held, TEXT("already spent")), Estimate, Cap);
		return false;
	}
	return true;
}

// A name of spaces only counts as missing. With the prefix "SM_Fal_", the id "job_17" would give
// "SM_Fal_17". The name is not checked here, so CheckAssetNameParam has to run first.
FString TessaronAssetGen3D::ResolveAssetName(const TSharedPtr<FJsonObject>& Params, const FString& Prefix, const FString& JobId)
{
	const FString Name = TessaronAssetGen3DLocal::StringParam(Params, TEXT("asset_name")).TrimStartAndEnd();
	return Name.IsEmpty() ? Prefix + JobId.Mid(4) : Name;
}

FString TessaronAssetGen3D::MakeGeneratedContentPath(const FString& SubFolder)
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	FString Root = Settings ? Settings->AssetGenContentRoot : FString(TEXT("/Game/Generated"));
	// Strips every trailing slash so that the join below makes exactly one: "/Game/Generated//"
	// and "Meshes" become "/Game/Generated/Meshes".
	while (Root.EndsWith(TEXT("/")))
	{
		Root.LeftChopInline(1);
	}
	return Root + TEXT("/") + SubFolder;
}

FMeshyAssetGenProvider* TessaronAssetGen3D::ResolveMeshyProvider(FString& OutError)
{
	ITessaronAssetGenProvider* Provider = FTessaronAssetGenRegistry::Get().Resolve(TEXT("meshy"));
	if (!Provider)
	{
		OutError = TEXT("Meshy provider not registered.");
		return nullptr;
	}
	if (!Provider->IsConfigured(OutError))
	{
		return nullptr;
	}
	// The cast is not checked at run time: whatever is registered as "meshy" must be an
	// FMeshyAssetGenProvider.
	return static_cast<FMeshyAssetGenProvider*>(Provider);
}

bool TessaronAssetGen3D::ResolveImageInput(const FString& Input, FString& OutValue, FString& OutError)
{
	if (TessaronAssetGen3DLocal::IsRemote(Input) || Input.StartsWith(TEXT("data:"), ESearchCase::IgnoreCase))
	{
		OutValue = Input;
		return true;
	}
	FString FullPath;
	if (!TessaronAssetGen3DLocal::ResolveLocalFile(Input, FullPath, OutError))
	{
		return false;
	}
	if (!FPaths::FileExists(FullPath))
	{
		OutError = FString::Printf(TEXT("image not found: %s"), *Input);
		return false;
	}
	FString Reason;
	OutValue = TessaronAssetGen::MakeDataUri(FullPath, TessaronClientFiles::ImageBytes, Reason);
	// An empty URI is the sign of failure, and Reason then says why the file could not be used.
	if (OutValue.IsEmpty())
	{
		OutError = FString::Printf(TEXT("could not read image %s: %s"), *Input, *Reason);
		return false;
	}
	return true;
}

// Only a destination that was given is validated; Default is handed out as it is, so callers must
// pass a usable path. Validate reports success by an empty error text.
bool TessaronAssetGen3D::ReadDestination(const TSharedPtr<FJsonObject>& Params, const FString& Default, FString& OutDestination, FString& OutError)
{
	FString Destination;
	if (!Params.IsValid() || !Params->TryGetStringField(TEXT("destination"), Destination))
	{
		OutDestination = Default;
		return true;
	}
	FString Normalized;
	const FString Error = Tessaron::ContentDestination::Validate(Destination, Normalized);
	if (!Error.IsEmpty())
	{
		OutError = FString::Printf(TEXT("destination: %s"), *Error);
		return false;
	}
	OutDestination = Normalized;
	return true;
}

bool TessaronAssetGen3D::CheckAssetNameParam(const TSharedPtr<FJsonObject>& Params, FString& OutError)
{
	// Trimmed the same way as in ResolveAssetName, so both judge the same text. An empty name
	// passes, because a name is then made from the job id.
	const FString Name = TessaronAssetGen3DLocal::StringParam(Params, TEXT("asset_name")).TrimStartAndEnd();
	for (TCHAR Char : Name)
	{
		int32 Unused = INDEX_NONE;
		if (FString(TessaronAssetGen3DLocal::InvalidNameCharacters).FindChar(Char, Unused))
		{
			OutError = FString::Printf(TEXT("asset_name '%s' holds a character an asset name cannot hold"), *Name);
			return false;
		}
	}
	// 100 characters still pass, 101 do not.
	if (Name.Len() > 100)
	{
		OutError = TEXT("asset_name is longer than 100 characters");
		return false;
	}
	return true;
}

// The same asset may stand in several of the import's lists, so paths are added uniquely and each
// package is listed once. Cost belongs to the output as a whole and not to each package.
FTessaronJobOutput TessaronAssetGen3D::ModelOutput(const FTessaronModelImportResult& Import, int32 Cost)
{
	FTessaronJobOutput Output;
	Output.Cost = Cost;
	for (const FString& Path : { Import.StaticMeshPath, Import.SkeletalMeshPath, Import.SkeletonPath })
	{
		if (!Path.IsEmpty())
		{
			Output.Packages.AddUnique(Path);
		}
	}
	for (const TArray<FString>* List : { &Import.AnimationPaths, &Import.OtherAssetPaths, &Import.NewAssetPaths })
	{
		for (const FString& Path : *List)
		{
			Output.Packages.AddUnique(Path);
		}
	}
	return Output;
}

void TessaronAssetGen3D::ImportModelOnGameThread(const FString& LocalPath, const FString& JobId, const FString& Destination, const FString& AssetName,
	int32 Credits, int32 Charge, TSharedPtr<FJsonObject> Partial)
{
	// Everything is captured by value because the import runs after this function has returned.
	// Partial is a shared pointer, so the result fields are written into the caller's own object.
	auto Import = [LocalPath, JobId, Destination, AssetName, Credits, Charge, Partial](const FString& Note)
	{
		// Tested at the start of the import and not before the conversion, so a cancel that came
		// while the worker was busy still stops the import.
		if (TessaronJobFinish::ChargeIfCanceled(JobId, ETessaronCreditPool::Generation, Charge))
		{
			return;
		}
		TessaronAssetGen::ImportModelFile(LocalPath, Destination, AssetName, false, false,
			[LocalPath, JobId, AssetName, Credits, Charge, Partial, Note](const FTessaronModelImportResult& Imported)
		{
			if (!Imported.bSuccess)
			{
				// Materials and textures of a file without a mesh are of no use and would stay saved in the folder.
				TessaronAssetGen::RemoveNewAssets(Imported);
				TessaronJobFinish::Fail(JobId, Imported.Error);
				return;
			}
			// Partial may be null; the result then starts empty.
			TSharedPtr<FJsonObject> Result = Partial.IsValid() ? Partial : MakeShared<FJsonObject>();
			TessaronAssetGen::WriteImportResult(Imported, Result);
			// The name the model got: the one asked for, or the next free one when another source holds it.
			Result->SetStringField(TEXT("asset_name"), Imported.AssetName.IsEmpty() ? AssetName : Imported.AssetName);
			Result->SetStringField(TEXT("local_model_path"), LocalPath);
			Result->SetNumberField(TEXT("credits_spent"), Credits);
			if (!Note.IsEmpty())
			{
				Result->SetStringField(TEXT("note"), Note);
			}
			// The charge travels inside ModelOutput, while the credits_spent field set above is
			// only what the reply shows.
			TessaronJobFinish::Finish(JobId, { ModelOutput(Imported, Charge) }, ETessaronCreditPool::Generation, Result, TEXT("the import was not saved"));
		});
	};
	if (!LocalPath.EndsWith(TEXT(".glb"), ESearchCase::IgnoreCase))
	{
		// Other formats need no conversion and carry no note, but the import is still put off to a
		// later tick, so neither path imports inside this call.
		TessaronAssetGen::RunOnNextTick([Import]() { Import(FString()); });
		return;
	}
	// WebP conversions may take up to their time limit: they run on a worker, and only the import comes back
	// to the game thread, which stays free meanwhile.
	Async(EAsyncExecution::ThreadPool, [LocalPath, JobId, Import]()
	{
		FString Note;
		// A canceled job skips only the conversion. Import must still be posted, because the
		// cancel is settled there; returning here would leave the job without its end.
		if (!TessaronAssetGen::IsJobCanceled(JobId))
		{
			TessaronAssetGen::SanitizeGlb(LocalPath, Note);
		}
		AsyncTask(ENamedThreads::GameThread, [Import, Note]() { Import(Note); });
	});
}

void TessaronAssetGen3D::DownloadAndImportMeshyModel(const FMeshyAssetGenProvider& Provider, const FMeshyTaskResult& Task, const FString& JobId,
	const FString& Destination, const FString& AssetName, int32 Credits, int32 Charge, TSharedPtr<FJsonObject> Partial)
{
	const FString Url = FMeshyAssetGenProvider::ExtractModelUrl(Task.Task, TEXT("glb"));
	if (Url.IsEmpty())
	{
		TessaronJobFinish::Fail(JobId, TEXT("task succeeded but has no model_urls"));
		return;
	}
	// The type is searched for anywhere in the address and regardless of case, so a query behind
	// the name does no harm: "model.FBX?x=1" is staged as model.fbx. Anything unrecognised counts
	// as glb. The extension chosen here also decides whether ImportModelOnGameThread runs the GLB
	// clean-up.
	const FString Type = Url.Contains(TEXT(".fbx"), ESearchCase::IgnoreCase) ? TEXT("fbx") : (Url.Contains(TEXT(".obj"), ESearchCase::IgnoreCase) ? TEXT("obj") : TEXT("glb"));
	const FString LocalPath = FMeshyAssetGenProvider::MakeStagingDir(JobId) / (TEXT("model.") + Type);
	FString Thumbnail;
	// The thumbnail is optional: without one, or without a Partial to hold it, the job goes on.
	if (Task.Task.IsValid() && Task.Task->TryGetStringField(TEXT("thumbnail_url"), Thumbnail) && !Thumbnail.IsEmpty() && Partial.IsValid())
	{
		Partial->SetStringField(TEXT("thumbnail_url"), Thumbnail);
	}
	FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.93f, TEXT("Meshy: downloading model"));
	FMeshyAssetGenProvider::DownloadToFile(Url, LocalPath, [LocalPath, JobId, Destination, AssetName, Credits, Charge, Partial](bool bOk, const FString& Error)
	{
		if (!bOk)
		{
			TessaronJobFinish::Fail(JobId, FString::Printf(TEXT("model download failed: %s"), *Error));
			return;
		}
		ImportModelOnGameThread(LocalPath, JobId, Destination, AssetName, Credits, Charge, Partial);
	});
}
