#include "AssetImport/TessaronAssetImportHandlers.h"

#include "AssetGen/TessaronAssetGenFiles.h"
#include "AssetGen/TessaronAssetGenCancel.h"
#include "AssetGen/TessaronSoundFileImport.h"
#include "Async/Async.h"
#include "Async/Future.h"
#include "AssetImport/TessaronAssetImportActionSupport.h"
#include "AssetImport/TessaronAssetImportInternal.h"
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Net/TessaronHttpDownload.h"
#include "TessaronAssetImportRegistry.h"
#include "TessaronAsyncJobRegistry.h"
#include "Registry/TessaronJobFinish.h"
#include "TessaronOutputPath.h"
#include "TessaronPackagePath.h"
#include "TessaronParamSchema.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"
#include "TessaronZipArchive.h"

namespace TessaronAssetImportActionsLocal
{
	using namespace TessaronAssetImport;
	using namespace TessaronAssetImport::ActionSupport;

	constexpr int32 DefaultCap = 200;

	int32 FileCap()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return Settings ? Settings->QuaterniusMaxFilesPerPack : DefaultCap;
	}

	FTessaronActionResult AlreadyFailed(const FString& JobId)
	{
		TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
		Reply->SetStringField(TEXT("job_id"), JobId);
		Reply->SetStringField(TEXT("status"), TEXT("failed"));
		return FTessaronActionResult::Success(Reply);
	}

	// A disk path a client named: absolute after resolving against the project folder and inside it, the user's
	// linked folders on the way followed, no link at its own name.
	bool ResolveProjectPath(const TCHAR* ParamName, const FString& Path, Tessaron::OutputPath::EClientUse Use, FString& OutFull, FString& OutError)
	{
		FString Root = FPaths::ConvertRelativePathToFull(FPaths::ProjectDir());
		while (Root.Len() > 1 && Root.EndsWith(TEXT("/")))
		{
			Root.LeftChopInline(1);
		}
		FString Reason;
		switch (Tessaron::OutputPath::ResolveClientPath(Path, Root, Use, OutFull, Reason))
		{
		case Tessaron::OutputPath::EClientPath::Inside:
			return true;
		case Tessaron::OutputPath::EClientPath::Refused:
			OutError = FString::Printf(TEXT("%s %s"), ParamName, *Reason);
			return false;
		default:
			// The action texts speak of any absolute path on the editor host; the refusal says where the rule
			// draws the line and where to put the files instead.
			OutError = FString::Printf(TEXT("%s must lie inside the project folder '%s': %s. Only files inside the project are imported (an absolute path there, or a path relative to it): copy the files into the project first, for example into '%s/Saved/Imports/', and pass that path."),
				ParamName, *Root, *Path, *Root);
			return false;
		}
	}

	FString StagingDir(const TCHAR* Kind, const FString& JobId)
	{
		return FPaths::ProjectIntermediateDir() / TEXT("TessaronAssetImport") / Kind / JobId;
	}

	TSharedPtr<FJsonObject> PlanJson(const FString& SourceTag)
	{
		TSharedPtr<FJsonObject> Plan = MakeShared<FJsonObject>();
		Plan->SetStringField(TEXT("source"), SourceTag);
		Plan->SetBoolField(TEXT("dry_run"), true);
		return Plan;
	}

	void FinishPlan(TSharedPtr<FJsonObject>& Plan, const TArray<FAssetImportFile>& Files, int32 Skipped, const TArray<FNotImportedFile>& NotRead,
		int32 Cap)
	{
		Plan->SetNumberField(TEXT("count"), Files.Num());
		Plan->SetNumberField(TEXT("skipped_files"), Skipped);
		Plan->SetArrayField(TEXT("not_imported"), NotImportedJson(NotRead));
		Plan->SetNumberField(TEXT("cap"), Cap);
		Plan->SetBoolField(TEXT("cap_exceeded"), Files.Num() > Cap);
		TArray<TSharedPtr<FJsonValue>> Planned;
		for (const FAssetImportFile& File : Files)
		{
			TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
			Entry->SetStringField(TEXT("path"), File.Path);
			Entry->SetStringField(TEXT("role"), File.Role);
			Planned.Add(MakeShared<FJsonValueObject>(Entry));
		}
		Plan->SetArrayField(TEXT("planned_files"), Planned);
	}

	FAssetImportDownloadResult PackResult(const FString& Name, const FString& License, const FString& Location, TArray<FAssetImportFile> Files)
	{
		FAssetImportDownloadResult Result;
		Result.bSuccess = true;
		Result.Kind = EAssetImportPayloadKind::Pack;
		Result.Files = MoveTemp(Files);
		Result.Meta.Name = Name;
		Result.Meta.License = License;
		Result.Meta.ViewerUrl = Location;
		return Result;
	}

	struct FLocalJob
	{
		FString JobId;
		FString Path;
		FString Destination;
		FString License;
		FString SourceTag;
		bool bDryRun = false;
		bool bSingleFile = false;
		FString SingleRole;
	};

	// A walk that found nothing to import fails its job, naming in not_imported what it passed over.
	void FailWalk(const FString& JobId, const FString& Error, const TArray<FNotImportedFile>& NotRead)
	{
		TSharedPtr<FJsonObject> Details;
		if (NotRead.Num() > 0)
		{
			Details = MakeShared<FJsonObject>();
			Details->SetArrayField(TEXT("not_imported"), NotImportedJson(NotRead));
		}
		TessaronJobFinish::Fail(JobId, Error, Details);
	}

	void RunFolderImportJob(const FLocalJob& Job)
	{
		FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
		Jobs.UpdateProgress(Job.JobId, 0.2f, Job.bSingleFile ? TEXT("File: classifying") : TEXT("Folder: walking"));
		const int32 Cap = FileCap();
		TArray<FAssetImportFile> Files;
		int32 Skipped = 0;
		TArray<FNotImportedFile> NotRead;
		if (Job.bSingleFile)
		{
			Files.Add({ Job.Path, Job.SingleRole });
		}
		else
		{
			FString Error;
			if (!CollectImportableFiles(Job.Path, Job.bDryRun ? 0 : Cap, Files, Skipped, NotRead, Error))
			{
				FailWalk(Job.JobId, Error, NotRead);
				return;
			}
		}
		if (Job.bDryRun)
		{
			TSharedPtr<FJsonObject> Plan = PlanJson(Job.SourceTag);
			Plan->SetStringField(TEXT("folder_path"), Job.Path);
			FinishPlan(Plan, Files, Skipped, NotRead, Cap);
			TessaronJobFinish::Finish(Job.JobId, {}, ETessaronCreditPool::None, Plan);
			return;
		}
		Jobs.UpdateProgress(Job.JobId, 0.6f, FString::Printf(TEXT("Folder: importing %d files (skipped %d by extension)"), Files.Num(), Skipped));
		ScheduleImportOnGameThread(Job.JobId, PackResult(FPaths::GetCleanFilename(Job.Path), Job.License, Job.Path, MoveTemp(Files)),
			Job.Destination, Job.SourceTag, FString(), Job.Path, Skipped, NotRead);
	}

	// Extracts and walks an archive already on disk; false when the job was failed.
	bool ExtractAndCollect(const FString& JobId, const FString& Zip, const FString& Unpacked, int32 MaxFiles, TArray<FAssetImportFile>& OutFiles,
		int32& OutSkipped, TArray<FNotImportedFile>& OutNotRead)
	{
		FString Error;
		if (!ExtractZipArchive(Zip, Unpacked, Error))
		{
			TessaronJobFinish::Fail(JobId, FString::Printf(TEXT("Zip extraction failed: %s"), *Error));
			return false;
		}
		if (!CollectImportableFiles(Unpacked, MaxFiles, OutFiles, OutSkipped, OutNotRead, Error))
		{
			FailWalk(JobId, Error, OutNotRead);
			return false;
		}
		return true;
	}

	void RunLocalZipImportJob(const FLocalJob& Job)
	{
		FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
		Jobs.UpdateProgress(Job.JobId, 0.2f, TEXT("Zip: extracting"));
		const FString Staging = StagingDir(TEXT("local_zip"), Job.JobId);
		IFileManager::Get().MakeDirectory(*Staging, true);
		const FString Unpacked = Staging / TEXT("unpacked");
		const int32 Cap = FileCap();
		TArray<FAssetImportFile> Files;
		int32 Skipped = 0;
		TArray<FNotImportedFile> NotRead;
		FString Error;
		if (!ExtractZipArchive(Job.Path, Unpacked, Error))
		{
			TessaronJobFinish::Fail(Job.JobId, FString::Printf(TEXT("Zip extraction failed: %s"), *Error));
			return;
		}
		Jobs.UpdateProgress(Job.JobId, 0.4f, TEXT("Zip: walking"));
		if (!CollectImportableFiles(Unpacked, Job.bDryRun ? 0 : Cap, Files, Skipped, NotRead, Error))
		{
			FailWalk(Job.JobId, Error, NotRead);
			return;
		}
		if (Job.bDryRun)
		{
			TSharedPtr<FJsonObject> Plan = PlanJson(Job.SourceTag);
			Plan->SetStringField(TEXT("zip_path"), Job.Path);
			Plan->SetStringField(TEXT("extract_dir"), Unpacked);
			FinishPlan(Plan, Files, Skipped, NotRead, Cap);
			TessaronJobFinish::Finish(Job.JobId, {}, ETessaronCreditPool::None, Plan);
			return;
		}
		Jobs.UpdateProgress(Job.JobId, 0.6f, FString::Printf(TEXT("Zip: importing %d files (skipped %d by extension)"), Files.Num(), Skipped));
		ScheduleImportOnGameThread(Job.JobId, PackResult(FPaths::GetBaseFilename(Job.Path), Job.License, Job.Path, MoveTemp(Files)),
			Job.Destination, Job.SourceTag, FString(), Job.Path, Skipped, NotRead);
	}

	void RunPackZipImportJob(const FLocalJob& Job)
	{
		FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
		Jobs.UpdateProgress(Job.JobId, 0.1f, TEXT("Pack: downloading"));
		const FString Staging = StagingDir(TEXT("pack"), Job.JobId);
		const FString ZipFile = Staging / TEXT("download.zip");
		IFileManager::Get().MakeDirectory(*Staging, true);
		TSharedRef<FString> DownloadError = MakeShared<FString>();
		TSharedRef<TPromise<bool>> Promise = MakeShared<TPromise<bool>>();
		TFuture<bool> Done = Promise->GetFuture();
		const FString Url = Job.Path;
		// The download completes on the game thread; this worker waits for it. The archive goes straight to its file.
		const FString JobId = Job.JobId;
		AsyncTask(ENamedThreads::GameThread, [Url, ZipFile, JobId, DownloadError, Promise]()
		{
			DownloadUrlToFile(Url, ZipFile, [DownloadError, Promise](bool bOk, const FString& Error)
			{
				*DownloadError = Error;
				Promise->SetValue(bOk);
			}, JobId);
		});
		if (!Done.Get())
		{
			TessaronJobFinish::Fail(Job.JobId, FString::Printf(TEXT("Pack download failed: %s"), **DownloadError));
			return;
		}
		TArray<FAssetImportFile> Files;
		int32 Skipped = 0;
		TArray<FNotImportedFile> NotRead;
		if (!ExtractAndCollect(Job.JobId, ZipFile, Staging / TEXT("unpacked"), FileCap(), Files, Skipped, NotRead))
		{
			return;
		}
		// The archive's name without ".zip" and without the query: "Kit.zip?dl=1" would make no package path.
		const FString Name = FPaths::GetBaseFilename(StripUrlQuery(Url));
		Jobs.UpdateProgress(Job.JobId, 0.6f, FString::Printf(TEXT("Pack: importing %d files (skipped %d by extension)"), Files.Num(), Skipped));
		ScheduleImportOnGameThread(Job.JobId, PackResult(Name, Job.License, Url, MoveTemp(Files)), Job.Destination, Job.SourceTag, FString(), Url, Skipped,
			NotRead);
	}

}

namespace TessaronAssetImport::Handlers
{
	using namespace TessaronAssetImportActionsLocal;

	FTessaronActionResult HandleFromFolder(const TSharedPtr<FJsonObject>& Params)
	{
		if (TOptional<FTessaronActionResult> Refusal = CheckPreamble(Params))
		{
			return *Refusal;
		}
		FLocalJob Job;
		FString Given;
		if (TOptional<FTessaronActionResult> Missing = ReadRequired(Params, TEXT("folder_path"), Given))
		{
			return *Missing;
		}
		FString Error;
		if (!ResolveProjectPath(TEXT("folder_path"), Given, Tessaron::OutputPath::EClientUse::ReadFileOrFolder, Job.Path, Error))
		{
			return FTessaronActionResult::Error(Error, InvalidParams);
		}
		IFileManager& Files = IFileManager::Get();
		if (!Files.DirectoryExists(*Job.Path))
		{
			if (!Files.FileExists(*Job.Path))
			{
				return FTessaronActionResult::Error(FString::Printf(TEXT("folder_path does not exist (expected a directory or file): %s"), *Job.Path), InvalidParams);
			}
			Job.bSingleFile = true;
			const FString Extension = FPaths::GetExtension(Job.Path).ToLower();
			Job.SingleRole = ClassifyImportExtension(Extension);
			if (Job.SingleRole.IsEmpty())
			{
				return FTessaronActionResult::Error(FString::Printf(TEXT("Unsupported file extension '.%s' for %s. Recognised: %s."), *Extension, *Job.Path,
					TEXT(".fbx/.glb/.gltf/.obj (mesh), .png/.jpg/.jpeg/.bmp/.tga/.dds/.exr/.hdr/.psd/.tif/.tiff (texture), .wav/.mp3/.ogg/.flac (audio)")),
					InvalidParams);
			}
		}
		if (TOptional<FTessaronActionResult> Refusal = ResolveDestination(Params, ContentRoot() / TEXT("Local"), Job.Destination))
		{
			return *Refusal;
		}
		Job.License = StringParam(Params, TEXT("license"), TEXT("CC0"));
		Job.SourceTag = StringParam(Params, TEXT("source_tag"), TEXT("local_folder"));
		Job.bDryRun = BoolParam(Params, TEXT("dry_run"), false);
		Job.JobId = FTessaronAsyncJobRegistry::Get().CreateJob(Namespace, TEXT("from_folder"));
		AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask, [Job]() { RunFolderImportJob(Job); });
		return Queued(Job.JobId, TEXT("Folder imports are usually fast (no network). Poll every 2–5s."));
	}

	FTessaronActionResult HandleFromZip(const TSharedPtr<FJsonObject>& Params)
	{
		if (TOptional<FTessaronActionResult> Refusal = CheckPreamble(Params))
		{
			return *Refusal;
		}
		FLocalJob Job;
		FString Given;
		if (TOptional<FTessaronActionResult> Missing = ReadRequired(Params, TEXT("zip_path"), Given))
		{
			return *Missing;
		}
		FString Error;
		if (!ResolveProjectPath(TEXT("zip_path"), Given, Tessaron::OutputPath::EClientUse::ReadFile, Job.Path, Error))
		{
			return FTessaronActionResult::Error(Error, InvalidParams);
		}
		if (!IFileManager::Get().FileExists(*Job.Path))
		{
			return FTessaronActionResult::Error(FString::Printf(TEXT("zip_path does not exist: %s"), *Job.Path), InvalidParams);
		}
		if (!FPaths::GetExtension(Job.Path).Equals(TEXT("zip"), ESearchCase::IgnoreCase))
		{
			return FTessaronActionResult::Error(FString::Printf(TEXT("zip_path is not a .zip file: %s"), *Job.Path), InvalidParams);
		}
		if (TOptional<FTessaronActionResult> Refusal = ResolveDestination(Params, ContentRoot() / TEXT("LocalZips"), Job.Destination))
		{
			return *Refusal;
		}
		Job.License = StringParam(Params, TEXT("license"), TEXT("CC0"));
		Job.SourceTag = StringParam(Params, TEXT("source_tag"), TEXT("local_zip"));
		Job.bDryRun = BoolParam(Params, TEXT("dry_run"), false);
		Job.JobId = FTessaronAsyncJobRegistry::Get().CreateJob(Namespace, TEXT("from_zip"));
		AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask, [Job]() { RunLocalZipImportJob(Job); });
		return Queued(Job.JobId, TEXT("Zip imports run extract + walk + import sequentially. Poll every 2–5s."));
	}

	FTessaronActionResult HandlePackZip(const TSharedPtr<FJsonObject>& Params)
	{
		if (TOptional<FTessaronActionResult> Refusal = CheckPreamble(Params))
		{
			return *Refusal;
		}
		FLocalJob Job;
		if (TOptional<FTessaronActionResult> Missing = ReadRequired(Params, TEXT("zip_url"), Job.Path))
		{
			return *Missing;
		}
		if (!IsWebUrl(Job.Path))
		{
			return FTessaronActionResult::Error(FString::Printf(TEXT("zip_url must be an http:// or https:// address: %s"), *Job.Path), InvalidParams);
		}
		if (TOptional<FTessaronActionResult> Refusal = ResolveDestination(Params, ContentRoot() / TEXT("Packs"), Job.Destination))
		{
			return *Refusal;
		}
		Job.License = StringParam(Params, TEXT("license"), TEXT("CC0"));
		Job.SourceTag = StringParam(Params, TEXT("source_tag"), TEXT("pack_zip"));
		Job.JobId = FTessaronAsyncJobRegistry::Get().CreateJob(Namespace, TEXT("pack_zip"));
		AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask, [Job]() { RunPackZipImportJob(Job); });
		return Queued(Job.JobId, TEXT("Pack imports can take 1–3min for 100+ files. Poll every 5s."));
	}

}

namespace TessaronAssetImportActionsLocal
{
	// The downloaded sound is imported from its file, named after the address's file (a name from the address
	// may hold what a package name cannot: "Door%20Slam", "(v2)").
	void ImportDownloadedAudio(const FString& JobId, const FString& Destination, const FString& Url, const FString& File, bool bReplace)
	{
		FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.8f, TEXT("Generic URL: importing audio"));
		const FString BaseName = MakeSafeAssetName(UrlFileStem(Url), TEXT("imported_audio"));
		TessaronAssetGen::ImportSoundFileAndSave(File, Destination / BaseName, false, bReplace, [JobId, Url, File](const FTessaronActionResult& Result)
		{
			TessaronAssetGen::DeleteWrittenFile(File);
			if (!Result.bSuccess)
			{
				TessaronJobFinish::Fail(JobId, FString::Printf(TEXT("Audio URL import failed: %s"), *Result.ErrorMessage));
				return;
			}
			TSharedPtr<FJsonObject> Json = Result.Result.IsValid() ? Result.Result : MakeShared<FJsonObject>();
			Json->SetStringField(TEXT("route"), TEXT("generic_url_audio"));
			Json->SetStringField(TEXT("source"), Url);
			TessaronJobFinish::Finish(JobId, { TessaronJobFinish::Output(Json->GetStringField(TEXT("asset_path"))) }, ETessaronCreditPool::None, Json,
				TEXT("Audio URL import not saved"));
		});
	}

	// The downloaded file is already in the job's staging folder: a model or a sound is imported from it.
	void OnDirectUrlDownloaded(const FString& JobId, const FString& Destination, const FString& Url, const FString& Extension, bool bReplace,
		bool bOk, const FString& File, const FString& Error)
	{
		FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
		if (!bOk)
		{
			TessaronJobFinish::Fail(JobId, Error);
			return;
		}
		if (ClassifyImportExtension(Extension).Equals(TEXT("audio"), ESearchCase::IgnoreCase))
		{
			// A canceled job adds nothing to the project.
			if (TessaronAssetGen::IsJobCanceled(JobId))
			{
				TessaronAssetGen::DeleteWrittenFile(File);
				return;
			}
			ImportDownloadedAudio(JobId, Destination, Url, File, bReplace);
			return;
		}
		Jobs.UpdateProgress(JobId, 0.8f, TEXT("Generic URL: importing"));
		FAssetImportDownloadResult Result;
		Result.bSuccess = true;
		Result.Kind = EAssetImportPayloadKind::Mesh;
		Result.Files.Add({ File, TEXT("mesh") });
		ScheduleImportOnGameThread(JobId, Result, Destination, TEXT("url"), FString(), Url, 0);
	}

}

namespace TessaronAssetImport::Handlers
{
	FTessaronActionResult HandleFromUrl(const TSharedPtr<FJsonObject>& Params)
	{
		if (TOptional<FTessaronActionResult> Refusal = CheckPreamble(Params))
		{
			return *Refusal;
		}
		FString Url;
		if (TOptional<FTessaronActionResult> Missing = ReadRequired(Params, TEXT("url"), Url))
		{
			return *Missing;
		}
		if (!IsWebUrl(Url))
		{
			return FTessaronActionResult::Error(FString::Printf(TEXT("url must be an http:// or https:// address: %s"), *Url), InvalidParams);
		}
		FString Destination;
		if (TOptional<FTessaronActionResult> Refusal = ResolveDestination(Params, ContentRoot(), Destination))
		{
			return *Refusal;
		}
		const bool bReplace = BoolParam(Params, TEXT("replace_existing"), false);
		FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
		const FString JobId = Jobs.CreateJob(Namespace, TEXT("from_url"));

		FString ModelUid;
		if (ITessaronAssetImportProvider* Provider = FTessaronAssetImportRegistry::Get().ResolveByUrl(Url, ModelUid))
		{
			FString Reason;
			if (!Provider->IsConfigured(Reason))
			{
				TessaronJobFinish::Fail(JobId, Reason);
				return AlreadyFailed(JobId);
			}
			const FString VendorId = Provider->GetVendorId();
			const FString Folder = Provider->GetDisplayName().Replace(TEXT(" "), TEXT(""));
			if (!Destination.EndsWith(TEXT("/") + Folder, ESearchCase::IgnoreCase))
			{
				Destination = Destination / Folder;
			}
			FAssetImportDownloadRequest Request;
			Request.ModelUid = ModelUid;
			Provider->DownloadModel(Request, JobId, [JobId, Destination, ModelUid, Url, VendorId](FAssetImportDownloadResult Result)
			{
				if (!Result.bSuccess)
				{
					TessaronJobFinish::Fail(JobId, Result.Error);
					return;
				}
				ScheduleImportOnGameThread(JobId, Result, Destination, VendorId, ModelUid, Url, 0);
			});
			TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
			Reply->SetStringField(TEXT("job_id"), JobId);
			Reply->SetStringField(TEXT("status"), TEXT("queued"));
			Reply->SetStringField(TEXT("route"), VendorId);
			Reply->SetStringField(TEXT("poll_hint"), DownloadPollHint);
			return FTessaronActionResult::Success(Reply);
		}

		const FString Extension = ExtractUrlExtension(Url);
		if (!IsDirectlyImportableExtension(Extension))
		{
			TessaronJobFinish::Fail(JobId, FString::Printf(TEXT("No provider claimed URL and extension '%s' is not directly importable. Supported direct: glb, gltf, fbx, usdz, usd, usda, obj (mesh); wav, mp3, ogg, flac (audio)."), *Extension));
			return AlreadyFailed(JobId);
		}
		Jobs.UpdateProgress(JobId, 0.2f, TEXT("Generic URL: downloading"));
		// The file's name becomes the asset's: the URL's own file name, so two models do not meet under one name.
		const FString File = MakeUrlStagingDir(JobId) / (MakeSafeAssetName(UrlFileStem(Url), TEXT("model")) + TEXT(".") + Extension);
		DownloadUrlToFile(Url, File, [JobId, Destination, Url, Extension, bReplace, File](bool bOk, const FString& Error)
		{
			OnDirectUrlDownloaded(JobId, Destination, Url, Extension, bReplace, bOk, File, Error);
		}, JobId);
		return Queued(JobId, DownloadPollHint, TEXT("generic_url"));
	}
}
