#include "TessaronAssetImportActions.h"

#include "Async/Async.h"
#include "Async/Future.h"
#include "AssetImport/TessaronAssetImportInternal.h"
#include "HAL/FileManager.h"
#include "Misc/Base64.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "TessaronAssetImportRegistry.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronPackagePath.h"
#include "TessaronParamSchema.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"
#include "TessaronZipArchive.h"

namespace TessaronAssetImportActionsLocal
{
	using namespace TessaronAssetImport;

	constexpr int32 InvalidParams = -32602;
	constexpr int32 Refused = -32603;
	constexpr int32 DefaultCap = 200;
	const TCHAR* const Namespace = TEXT("import");
	const TCHAR* const DisabledMessage = TEXT("Asset import is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import.");
	const TCHAR* const UrlPollHint = TEXT("Call dravik_get_async_job(job_id) every 2–5s until status=completed.");
	const TCHAR* const LicenseDescription = TEXT("License recorded on each imported asset's TessaronImport.License metadata.");

	bool IsImportAvailable()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return Settings && Settings->bAssetImportEnabled;
	}

	// Steps 1 to 3 of every handler: params, settings, switch. Empty when the call may go on.
	TOptional<FTessaronActionResult> CheckPreamble(const TSharedPtr<FJsonObject>& Params)
	{
		if (!Params.IsValid())
		{
			return FTessaronActionResult::Error(TEXT("Missing params object"), InvalidParams);
		}
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		if (!Settings)
		{
			return FTessaronActionResult::Error(TEXT("Dravik settings not available."), Refused);
		}
		if (!Settings->bAssetImportEnabled)
		{
			return FTessaronActionResult::Error(DisabledMessage, Refused);
		}
		return {};
	}

	FString StringParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, const FString& Default)
	{
		FString Value;
		return Params->TryGetStringField(Name, Value) ? Value : Default;
	}

	bool BoolParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, bool Default)
	{
		bool Value = Default;
		Params->TryGetBoolField(Name, Value);
		return Value;
	}

	FString ContentRoot()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return Settings ? Settings->AssetImportContentRoot : FString(TEXT("/Game/Imported"));
	}

	int32 FileCap()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return Settings ? Settings->QuaterniusMaxFilesPerPack : DefaultCap;
	}

	// The default folder under the import root, replaced by `destination` when given, then validated.
	TOptional<FTessaronActionResult> ResolveDestination(const TSharedPtr<FJsonObject>& Params, const FString& Default, FString& OutDestination)
	{
		OutDestination = StringParam(Params, TEXT("destination"), Default);
		const FString Error = Tessaron::PackagePath::ValidateInPlace(OutDestination);
		if (!Error.IsEmpty())
		{
			return FTessaronActionResult::Error(TEXT("destination: ") + Error, InvalidParams);
		}
		return {};
	}

	FTessaronActionResult Queued(const FString& JobId, const FString& PollHint, const TCHAR* Route = nullptr)
	{
		TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
		Reply->SetStringField(TEXT("job_id"), JobId);
		Reply->SetStringField(TEXT("status"), TEXT("queued"));
		if (Route)
		{
			Reply->SetStringField(TEXT("route"), Route);
		}
		Reply->SetStringField(TEXT("poll_hint"), PollHint);
		return FTessaronActionResult::Success(Reply);
	}

	FTessaronActionResult AlreadyFailed(const FString& JobId)
	{
		TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
		Reply->SetStringField(TEXT("job_id"), JobId);
		Reply->SetStringField(TEXT("status"), TEXT("failed"));
		return FTessaronActionResult::Success(Reply);
	}

	// A disk path a client named: absolute after resolving against the project folder, inside it, and not
	// reached through a symbolic link.
	bool ResolveProjectPath(const TCHAR* ParamName, const FString& Path, FString& OutFull, FString& OutError)
	{
		FString Root = FPaths::ConvertRelativePathToFull(FPaths::ProjectDir());
		while (Root.Len() > 1 && Root.EndsWith(TEXT("/")))
		{
			Root.LeftChopInline(1);
		}
		FString Full = FPaths::ConvertRelativePathToFull(Root, Path);
		while (Full.Len() > 1 && Full.EndsWith(TEXT("/")))
		{
			Full.LeftChopInline(1);
		}
		if (Full == Root || !FPaths::IsUnderDirectory(Full, Root))
		{
			OutError = FString::Printf(TEXT("%s must lie inside the project folder '%s': %s"), ParamName, *Root, *Path);
			return false;
		}
		for (int32 Slash = Root.Len(); Slash != INDEX_NONE && Slash < Full.Len();)
		{
			const int32 Next = Full.Find(TEXT("/"), ESearchCase::CaseSensitive, ESearchDir::FromStart, Slash + 1);
			const FString Prefix = Next == INDEX_NONE ? Full : Full.Left(Next);
			if (IFileManager::Get().IsSymlink(*Prefix))
			{
				OutError = FString::Printf(TEXT("%s goes through the symbolic link '%s'; links are not followed inside the project folder '%s'"),
					ParamName, *Prefix, *Root);
				return false;
			}
			Slash = Next;
		}
		OutFull = Full;
		return true;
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

	void FinishPlan(TSharedPtr<FJsonObject>& Plan, const TArray<FAssetImportFile>& Files, int32 Skipped, int32 Cap)
	{
		Plan->SetNumberField(TEXT("count"), Files.Num());
		Plan->SetNumberField(TEXT("skipped_files"), Skipped);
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

	void RunFolderImportJob(const FLocalJob& Job)
	{
		FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
		Jobs.UpdateProgress(Job.JobId, 0.2f, Job.bSingleFile ? TEXT("File: classifying") : TEXT("Folder: walking"));
		const int32 Cap = FileCap();
		TArray<FAssetImportFile> Files;
		int32 Skipped = 0;
		if (Job.bSingleFile)
		{
			Files.Add({ Job.Path, Job.SingleRole });
		}
		else
		{
			FString Error;
			if (!CollectImportableFiles(Job.Path, Job.bDryRun ? 0 : Cap, Files, Skipped, Error))
			{
				Jobs.FailJob(Job.JobId, Error);
				return;
			}
		}
		if (Job.bDryRun)
		{
			TSharedPtr<FJsonObject> Plan = PlanJson(Job.SourceTag);
			Plan->SetStringField(TEXT("folder_path"), Job.Path);
			FinishPlan(Plan, Files, Skipped, Cap);
			Jobs.CompleteJob(Job.JobId, Plan);
			return;
		}
		Jobs.UpdateProgress(Job.JobId, 0.6f, FString::Printf(TEXT("Folder: importing %d files (skipped %d by extension)"), Files.Num(), Skipped));
		ScheduleImportOnGameThread(Job.JobId, PackResult(FPaths::GetCleanFilename(Job.Path), Job.License, Job.Path, MoveTemp(Files)),
			Job.Destination, Job.SourceTag, FString(), Job.Path, Skipped);
	}

	// Extracts and walks an archive already on disk; false when the job was failed.
	bool ExtractAndCollect(const FString& JobId, const FString& Zip, const FString& Unpacked, int32 MaxFiles, TArray<FAssetImportFile>& OutFiles,
		int32& OutSkipped)
	{
		FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
		FString Error;
		if (!ExtractZipArchive(Zip, Unpacked, Error))
		{
			Jobs.FailJob(JobId, FString::Printf(TEXT("Zip extraction failed: %s"), *Error));
			return false;
		}
		if (!CollectImportableFiles(Unpacked, MaxFiles, OutFiles, OutSkipped, Error))
		{
			Jobs.FailJob(JobId, Error);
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
		FString Error;
		if (!ExtractZipArchive(Job.Path, Unpacked, Error))
		{
			Jobs.FailJob(Job.JobId, FString::Printf(TEXT("Zip extraction failed: %s"), *Error));
			return;
		}
		Jobs.UpdateProgress(Job.JobId, 0.4f, TEXT("Zip: walking"));
		if (!CollectImportableFiles(Unpacked, Job.bDryRun ? 0 : Cap, Files, Skipped, Error))
		{
			Jobs.FailJob(Job.JobId, Error);
			return;
		}
		if (Job.bDryRun)
		{
			TSharedPtr<FJsonObject> Plan = PlanJson(Job.SourceTag);
			Plan->SetStringField(TEXT("zip_path"), Job.Path);
			Plan->SetStringField(TEXT("extract_dir"), Unpacked);
			FinishPlan(Plan, Files, Skipped, Cap);
			Jobs.CompleteJob(Job.JobId, Plan);
			return;
		}
		Jobs.UpdateProgress(Job.JobId, 0.6f, FString::Printf(TEXT("Zip: importing %d files (skipped %d by extension)"), Files.Num(), Skipped));
		ScheduleImportOnGameThread(Job.JobId, PackResult(FPaths::GetBaseFilename(Job.Path), Job.License, Job.Path, MoveTemp(Files)),
			Job.Destination, Job.SourceTag, FString(), Job.Path, Skipped);
	}

	void RunPackZipImportJob(const FLocalJob& Job)
	{
		FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
		Jobs.UpdateProgress(Job.JobId, 0.1f, TEXT("Pack: downloading"));
		struct FDownload
		{
			TArray<uint8> Bytes;
			FString Error;
		};
		TSharedRef<FDownload> Download = MakeShared<FDownload>();
		TSharedRef<TPromise<bool>> Promise = MakeShared<TPromise<bool>>();
		TFuture<bool> Done = Promise->GetFuture();
		const FString Url = Job.Path;
		// The download completes on the game thread; this worker waits for it.
		AsyncTask(ENamedThreads::GameThread, [Url, Download, Promise]()
		{
			DownloadUrlBytes(Url, [Download, Promise](bool bOk, const TArray<uint8>& Bytes, const FString& Error)
			{
				if (bOk)
				{
					Download->Bytes = Bytes;
				}
				else
				{
					Download->Error = Error;
				}
				Promise->SetValue(bOk);
			});
		});
		if (!Done.Get())
		{
			Jobs.FailJob(Job.JobId, FString::Printf(TEXT("Pack download failed: %s"), *Download->Error));
			return;
		}
		const FString Staging = StagingDir(TEXT("pack"), Job.JobId);
		const FString ZipFile = Staging / TEXT("download.zip");
		IFileManager::Get().MakeDirectory(*Staging, true);
		if (!FFileHelper::SaveArrayToFile(Download->Bytes, *ZipFile))
		{
			Jobs.FailJob(Job.JobId, FString::Printf(TEXT("Failed to write zip to %s"), *ZipFile));
			return;
		}
		Download->Bytes.Empty();
		TArray<FAssetImportFile> Files;
		int32 Skipped = 0;
		if (!ExtractAndCollect(Job.JobId, ZipFile, Staging / TEXT("unpacked"), FileCap(), Files, Skipped))
		{
			return;
		}
		// The archive's name without ".zip" and without the query: "Kit.zip?dl=1" would make no package path.
		const FString Name = FPaths::GetBaseFilename(StripUrlQuery(Url));
		Jobs.UpdateProgress(Job.JobId, 0.6f, FString::Printf(TEXT("Pack: importing %d files (skipped %d by extension)"), Files.Num(), Skipped));
		ScheduleImportOnGameThread(Job.JobId, PackResult(Name, Job.License, Url, MoveTemp(Files)), Job.Destination, Job.SourceTag, FString(), Url, Skipped);
	}

	TOptional<FTessaronActionResult> ReadRequired(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, FString& OutValue)
	{
		if (!Params->TryGetStringField(Name, OutValue) || OutValue.IsEmpty())
		{
			return FTessaronActionResult::Error(FString(TEXT("Missing or empty required param: ")) + Name, InvalidParams);
		}
		return {};
	}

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
		if (!ResolveProjectPath(TEXT("folder_path"), Given, Job.Path, Error))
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
		if (!ResolveProjectPath(TEXT("zip_path"), Given, Job.Path, Error))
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

	void ImportDownloadedAudio(const FString& JobId, const FString& Destination, const FString& Url, const FString& Extension,
		const TArray<uint8>& Bytes, bool bReplace)
	{
		FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
		Jobs.UpdateProgress(JobId, 0.8f, TEXT("Generic URL: importing audio"));
		FString BaseName = FPaths::GetBaseFilename(StripUrlQuery(Url));
		if (BaseName.IsEmpty())
		{
			BaseName = TEXT("imported_audio");
		}
		TSharedPtr<FJsonObject> Args = MakeShared<FJsonObject>();
		Args->SetStringField(TEXT("destination"), Destination / BaseName);
		Args->SetStringField(TEXT("bytes_b64"), FBase64::Encode(Bytes));
		Args->SetStringField(TEXT("format_hint"), Extension);
		Args->SetBoolField(TEXT("save"), true);
		Args->SetBoolField(TEXT("replace_existing"), bReplace);
		const FTessaronActionResult Result = FTessaronToolRegistry::Get().ExecuteAction(TEXT("ui"), TEXT("import_sound_from_bytes"), Args);
		if (!Result.bSuccess)
		{
			Jobs.FailJob(JobId, FString::Printf(TEXT("Audio URL import failed: %s"), *Result.ErrorMessage));
			return;
		}
		TSharedPtr<FJsonObject> Json = Result.Result.IsValid() ? Result.Result : MakeShared<FJsonObject>();
		Json->SetStringField(TEXT("route"), TEXT("generic_url_audio"));
		Json->SetStringField(TEXT("source"), Url);
		Jobs.CompleteJob(JobId, Json);
	}

	void OnDirectUrlDownloaded(const FString& JobId, const FString& Destination, const FString& Url, const FString& Extension, bool bReplace,
		bool bOk, const TArray<uint8>& Bytes, const FString& Error)
	{
		FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
		if (!bOk)
		{
			Jobs.FailJob(JobId, Error);
			return;
		}
		if (ClassifyImportExtension(Extension).Equals(TEXT("audio"), ESearchCase::IgnoreCase))
		{
			AsyncTask(ENamedThreads::GameThread, [JobId, Destination, Url, Extension, Bytes, bReplace]()
			{
				ImportDownloadedAudio(JobId, Destination, Url, Extension, Bytes, bReplace);
			});
			return;
		}
		const FString File = MakeUrlStagingDir(JobId) / (TEXT("model.") + Extension);
		if (!FFileHelper::SaveArrayToFile(Bytes, *File))
		{
			Jobs.FailJob(JobId, FString::Printf(TEXT("Failed to write downloaded bytes to %s"), *File));
			return;
		}
		Jobs.UpdateProgress(JobId, 0.8f, TEXT("Generic URL: importing"));
		FAssetImportDownloadResult Result;
		Result.bSuccess = true;
		Result.Kind = EAssetImportPayloadKind::Mesh;
		Result.Files.Add({ File, TEXT("mesh") });
		ScheduleImportOnGameThread(JobId, Result, Destination, TEXT("url"), FString(), Url, 0);
	}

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
				Jobs.FailJob(JobId, Reason);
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
					FTessaronAsyncJobRegistry::Get().FailJob(JobId, Result.Error);
					return;
				}
				ScheduleImportOnGameThread(JobId, Result, Destination, VendorId, ModelUid, Url, 0);
			});
			TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
			Reply->SetStringField(TEXT("job_id"), JobId);
			Reply->SetStringField(TEXT("status"), TEXT("queued"));
			Reply->SetStringField(TEXT("route"), VendorId);
			Reply->SetStringField(TEXT("poll_hint"), UrlPollHint);
			return FTessaronActionResult::Success(Reply);
		}

		const FString Extension = ExtractUrlExtension(Url);
		if (!IsDirectlyImportableExtension(Extension))
		{
			Jobs.FailJob(JobId, FString::Printf(TEXT("No provider claimed URL and extension '%s' is not directly importable. Supported direct: glb, gltf, fbx, usdz, usd, usda, obj (mesh); wav, mp3, ogg, flac (audio)."), *Extension));
			return AlreadyFailed(JobId);
		}
		Jobs.UpdateProgress(JobId, 0.2f, TEXT("Generic URL: downloading"));
		DownloadUrlBytes(Url, [JobId, Destination, Url, Extension, bReplace](bool bOk, const TArray<uint8>& Bytes, const FString& Error)
		{
			OnDirectUrlDownloaded(JobId, Destination, Url, Extension, bReplace, bOk, Bytes, Error);
		});
		return Queued(JobId, UrlPollHint, TEXT("generic_url"));
	}

	TSharedPtr<FJsonObject> Schema() { return MakeShared<FJsonObject>(); }

	void AddOptional(TSharedPtr<FJsonObject>& Schema, const TCHAR* Name, const TCHAR* Type, const FString& Description, const TCHAR* Default = nullptr)
	{
		Tessaron::AddSchemaParam(Schema, Name, Type, Description, false, Default ? FString(Default) : FString(), Default != nullptr && *Default != 0);
	}
}

void FTessaronAssetImportActions::Register(FTessaronToolRegistry& Registry)
{
	using namespace TessaronAssetImportActionsLocal;
	const auto Add = [&Registry](const TCHAR* Action, const TCHAR* Description, FTessaronActionResult (*Handler)(const TSharedPtr<FJsonObject>&),
						 const TSharedPtr<FJsonObject>& ParamSchema)
	{
		Registry.RegisterAction(Namespace, Action, Description, FTessaronActionHandler::CreateStatic(Handler), ParamSchema, FString(),
			[]() { return IsImportAvailable(); }, DisabledMessage);
	};

	TSharedPtr<FJsonObject> Pack = Schema();
	Tessaron::AddRequiredSchemaParam(Pack, TEXT("zip_url"), TEXT("string"),
		TEXT("Direct ZIP URL. For Quaternius, get the pack from itch.io or its Google Drive link first and paste the direct download URL here."));
	AddOptional(Pack, TEXT("destination"), TEXT("string"), TEXT("Long-package path for imported assets (default /Game/Imported/Packs)."), TEXT("/Game/Imported/Packs"));
	AddOptional(Pack, TEXT("license"), TEXT("string"), TEXT("License to tag on each imported asset. Default CC0 (Quaternius/Kenney). Set to your asset's actual license for other sources."), TEXT("CC0"));
	AddOptional(Pack, TEXT("source_tag"), TEXT("string"), TEXT("Identifier recorded as TessaronImport.Source on imports (default 'pack_zip')."), TEXT("pack_zip"));
	Add(TEXT("pack_zip"),
		TEXT("Download a ZIP from a direct URL, extract it, and bulk-import every contained mesh and texture. Useful for Quaternius packs (after getting the free ZIP from itch.io or the pack's Google Drive link), kenney.nl ZIPs, GitHub releases, etc. Hard cap at Settings → Asset Import → Quaternius → Max Files Per Pack — if the extracted recognised-file count exceeds the cap the job fails with error_code='asset_import_cap_exceeded' and a JSON remediation payload (no silent truncation). Each imported asset is tagged with the license you pass; default 'CC0'."),
		&HandlePackZip, Pack);

	TSharedPtr<FJsonObject> Folder = Schema();
	Tessaron::AddRequiredSchemaParam(Folder, TEXT("folder_path"), TEXT("string"),
		TEXT("Absolute path on the editor host's filesystem. May be a folder (walked recursively) OR a single supported file (.fbx/.glb/.gltf/.obj/.png/.jpg/.jpeg/.bmp/.tga/.dds/.exr/.hdr/.psd/.tif/.tiff)."));
	AddOptional(Folder, TEXT("destination"), TEXT("string"), TEXT("Long-package path for imported assets (default /Game/Imported/Local)."), TEXT("/Game/Imported/Local"));
	AddOptional(Folder, TEXT("license"), TEXT("string"), LicenseDescription, TEXT("CC0"));
	AddOptional(Folder, TEXT("source_tag"), TEXT("string"), TEXT("Identifier recorded as TessaronImport.Source on imports."), TEXT("local_folder"));
	AddOptional(Folder, TEXT("dry_run"), TEXT("boolean"), TEXT("If true, classify and return the plan without importing. No editor changes."), TEXT("false"));
	Add(TEXT("from_folder"),
		TEXT("Import asset(s) from a local path on the editor host's filesystem. folder_path may point to either a directory (walked recursively) OR a single file. Recognised: meshes (.fbx/.glb/.gltf/.obj) and textures (.png/.jpg/.jpeg/.bmp/.tga/.dds/.exr/.hdr/.psd/.tif/.tiff). For a directory, other extensions are silently skipped (count surfaced as skipped_files); for a single file an unsupported extension fails up-front. Path must be absolute. Hard cap at Settings → Asset Import → Quaternius → Max Files Per Pack (shared with import_pack_zip) — if the recognised-file count exceeds the cap the job fails with error_code='asset_import_cap_exceeded' and a JSON payload that tells you how to raise the limit (no silent truncation). dry_run=true returns the full classification plan (no cap applied) plus a cap_exceeded flag, useful for previewing before committing. Each imported asset is tagged with the license you pass (default CC0); set source_tag to identify these in audits."),
		&HandleFromFolder, Folder);

	TSharedPtr<FJsonObject> Zip = Schema();
	Tessaron::AddRequiredSchemaParam(Zip, TEXT("zip_path"), TEXT("string"), TEXT("Absolute path to a .zip file on the editor host's filesystem."));
	AddOptional(Zip, TEXT("destination"), TEXT("string"), TEXT("Long-package path for imported assets (default /Game/Imported/LocalZips)."), TEXT("/Game/Imported/LocalZips"));
	AddOptional(Zip, TEXT("license"), TEXT("string"), LicenseDescription, TEXT("CC0"));
	AddOptional(Zip, TEXT("source_tag"), TEXT("string"), TEXT("Identifier recorded as TessaronImport.Source on imports."), TEXT("local_zip"));
	AddOptional(Zip, TEXT("dry_run"), TEXT("boolean"), TEXT("If true, extract + classify, return the plan, no editor import."), TEXT("false"));
	Add(TEXT("from_zip"),
		TEXT("Extract a local .zip file on the editor host's filesystem and bulk-import every recognised file inside. Same recognised extensions as import_from_folder: meshes (.fbx/.glb/.gltf/.obj) and textures (.png/.jpg/.jpeg/.bmp/.tga/.dds/.exr/.hdr/.psd/.tif/.tiff). Use this for packs you've already downloaded — for HTTP URLs use import_pack_zip instead. zip_path must be absolute and end in .zip. Hard cap at Settings → Asset Import → Quaternius → Max Files Per Pack — if the extracted recognised-file count exceeds the cap the job fails with error_code='asset_import_cap_exceeded' and a JSON remediation payload (no silent truncation). dry_run=true returns the full plan (no cap applied) plus a cap_exceeded flag."),
		&HandleFromZip, Zip);

	TSharedPtr<FJsonObject> Url = Schema();
	Tessaron::AddRequiredSchemaParam(Url, TEXT("url"), TEXT("string"),
		TEXT("Marketplace URL (e.g. https://sketchfab.com/3d-models/name-0123456789abcdef0123456789abcdef) or direct CDN link to a .glb/.gltf/.fbx/.usdz/.obj (mesh) or .wav/.mp3/.ogg/.flac (audio) file."));
	AddOptional(Url, TEXT("destination"), TEXT("string"), TEXT("Long-package path for imported assets (default /Game/Imported). Provider routes append a per-source subfolder."), TEXT("/Game/Imported"));
	AddOptional(Url, TEXT("replace_existing"), TEXT("boolean"), TEXT("Audio URLs only: true overwrites an existing SoundWave in place; false appends _1, _2 … (mesh routes always replace)."), TEXT("false"));
	Add(TEXT("from_url"),
		TEXT("Paste any asset URL and import it into /Game/. Marketplace URLs are routed to their provider (Sketchfab, Poly Haven, AmbientCG, Quaternius, VRoid Hub). For unrecognised hosts, the URL must end in a supported extension: .glb/.gltf/.fbx/.usdz/.usd/.obj (mesh), or .wav/.mp3/.ogg/.flac (audio — routed through USoundFactory to a USoundWave under /Game/). Downloaded with no license metadata (unknown source). Returns a job_id — poll dravik_get_async_job. This is also the entry point used by the editor menu Tools → Dravik → Import Asset from URL."),
		&HandleFromUrl, Url);
}
