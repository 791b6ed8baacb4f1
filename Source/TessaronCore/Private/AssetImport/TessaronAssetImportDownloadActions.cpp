#include "AssetImport/TessaronAssetImportActionSupport.h"
#include "AssetImport/TessaronAssetImportHandlers.h"
#include "AssetImport/TessaronAssetImportInternal.h"
#include "TessaronAssetImportRegistry.h"
#include "TessaronAsyncJobRegistry.h"
#include "Registry/TessaronJobFinish.h"

namespace TessaronAssetImportDownloadLocal
{
	using namespace TessaronAssetImport;
	using namespace TessaronAssetImport::ActionSupport;

	const TCHAR* const QuaterniusNote = TEXT("This job will fail with manual-download instructions (the pack's itch.io page and its public Google Drive folder): Quaternius publishes no REST endpoint, so downloading the free ZIP by hand and importing it with import.pack_zip or import.from_zip is the only available flow until it does.");
	const TCHAR* const FabResolvePollHint = TEXT("Call dravik_get_async_job(job_id); resolve_only returns in seconds with result.download_size / build_size / num_files (no download).");
	const TCHAR* const FabPollHint = TEXT("Call dravik_get_async_job(job_id) every 2–5s. Download + install can take minutes for large assets; result.imported_paths holds the /Game asset paths.");

	// One of the three plain library downloads: the vendor and what its action says.
	struct FLibraryDownload
	{
		const TCHAR* Action;
		const TCHAR* VendorId;
		const TCHAR* NotRegistered;
		const TCHAR* Folder;
		const TCHAR* PollHint;
		bool bTakesFormat;
		bool bTakesLicenseOverride;
	};

	const FLibraryDownload SketchfabDownload { TEXT("from_sketchfab"), TEXT("sketchfab"), TEXT("Sketchfab provider not registered."), TEXT("Sketchfab"),
		TEXT("Call dravik_get_async_job(job_id) every 2–5s until status=completed. Download + extract + import takes ~30–120s for typical models."),
		true, false };
	const FLibraryDownload PolyHavenDownload { TEXT("from_polyhaven"), TEXT("polyhaven"), TEXT("Poly Haven provider not registered."), TEXT("PolyHaven"),
		DownloadPollHint, false, true };
	const FLibraryDownload AmbientCgDownload { TEXT("from_ambientcg"), TEXT("ambientcg"), TEXT("ambientCG provider not registered."), TEXT("AmbientCG"),
		DownloadPollHint, false, true };

	// The preamble, then the required id into the request.
	TOptional<FTessaronActionResult> ReadDownloadId(const TSharedPtr<FJsonObject>& Params, const TCHAR* IdName, FAssetImportDownloadRequest& Request)
	{
		if (TOptional<FTessaronActionResult> Refusal = CheckPreamble(Params))
		{
			return Refusal;
		}
		return ReadRequired(Params, IdName, Request.ModelUid);
	}

	// A provider's answer: a failure ends the job, anything else goes to the game-thread import.
	void HandOffDownload(const FString& JobId, FAssetImportDownloadResult Result, const FString& Destination, const FString& VendorId, const FString& ModelUid)
	{
		if (!Result.bSuccess)
		{
			TessaronJobFinish::Fail(JobId, Result.Error);
			return;
		}
		const FString ViewerUrl = Result.Meta.ViewerUrl;
		ScheduleImportOnGameThread(JobId, Result, Destination, VendorId, ModelUid, ViewerUrl, 0);
	}

	FTessaronActionResult StartLibraryDownload(const FLibraryDownload& Library, const TSharedPtr<FJsonObject>& Params)
	{
		FAssetImportDownloadRequest Request;
		if (TOptional<FTessaronActionResult> Refusal = ReadDownloadId(Params, TEXT("model_uid"), Request))
		{
			return *Refusal;
		}
		FString Destination;
		if (TOptional<FTessaronActionResult> Refusal = ResolveDestination(Params, ContentRoot() / Library.Folder, Destination))
		{
			return *Refusal;
		}
		if (Library.bTakesFormat)
		{
			// Sketchfab ids are lower-case hex; the import records the id as sent.
			Request.ModelUid.ToLowerInline();
			Request.Format = StringParam(Params, TEXT("format"), TEXT("auto"));
		}
		if (Library.bTakesLicenseOverride)
		{
			Request.bAllowAnyLicense = BoolParam(Params, TEXT("allow_any_license"), false);
		}
		TOptional<FTessaronActionResult> Refusal;
		ITessaronAssetImportProvider* Provider = ResolveProvider(Library.VendorId, Library.NotRegistered, true, Refusal);
		if (!Provider)
		{
			return *Refusal;
		}
		const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(Namespace, Library.Action);
		const FString VendorId = Library.VendorId;
		const FString ModelUid = Request.ModelUid;
		Provider->DownloadModel(Request, JobId, [JobId, Destination, VendorId, ModelUid](FAssetImportDownloadResult Result)
		{
			HandOffDownload(JobId, MoveTemp(Result), Destination, VendorId, ModelUid);
		});
		return Queued(JobId, Library.PollHint);
	}

	TSharedPtr<FJsonObject> MakeResolveOnlyJson(const FAssetImportDownloadResult& Result)
	{
		TSharedPtr<FJsonObject> Json = MakeShared<FJsonObject>();
		Json->SetBoolField(TEXT("resolve_only"), true);
		Json->SetStringField(TEXT("source"), TEXT("fab"));
		Json->SetStringField(TEXT("uid"), Result.Meta.Uid);
		Json->SetStringField(TEXT("name"), Result.Meta.Name);
		Json->SetNumberField(TEXT("download_size"), static_cast<double>(Result.DownloadSize));
		Json->SetNumberField(TEXT("build_size"), static_cast<double>(Result.BuildSize));
		Json->SetNumberField(TEXT("num_files"), Result.NumFiles);
		return Json;
	}

	// "Windows" or "Mac" for the names a client may use; empty for any other.
	FString MapFabPlatform(const FString& Given)
	{
		if (Given.Equals(TEXT("windows"), ESearchCase::IgnoreCase) || Given.Equals(TEXT("win64"), ESearchCase::IgnoreCase))
		{
			return TEXT("Windows");
		}
		if (Given.Equals(TEXT("mac"), ESearchCase::IgnoreCase) || Given.Equals(TEXT("macos"), ESearchCase::IgnoreCase))
		{
			return TEXT("Mac");
		}
		return FString();
	}
}

namespace TessaronAssetImport::Handlers
{
	using namespace TessaronAssetImportDownloadLocal;

	FTessaronActionResult HandleSketchfabDownload(const TSharedPtr<FJsonObject>& Params)
	{
		return StartLibraryDownload(SketchfabDownload, Params);
	}

	FTessaronActionResult HandlePolyHavenDownload(const TSharedPtr<FJsonObject>& Params)
	{
		return StartLibraryDownload(PolyHavenDownload, Params);
	}

	FTessaronActionResult HandleAmbientCgDownload(const TSharedPtr<FJsonObject>& Params)
	{
		return StartLibraryDownload(AmbientCgDownload, Params);
	}

	FTessaronActionResult HandleQuaterniusDownload(const TSharedPtr<FJsonObject>& Params)
	{
		FAssetImportDownloadRequest Request;
		if (TOptional<FTessaronActionResult> Refusal = ReadDownloadId(Params, TEXT("pack_uid"), Request))
		{
			return *Refusal;
		}
		TOptional<FTessaronActionResult> Refusal;
		ITessaronAssetImportProvider* Provider = ResolveProvider(TEXT("quaternius"), TEXT("Quaternius provider not registered."), true, Refusal);
		if (!Provider)
		{
			return *Refusal;
		}
		const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(Namespace, TEXT("from_quaternius"));
		// Quaternius packs are fetched by hand: whatever the provider says ends the job as failed with its text.
		Provider->DownloadModel(Request, JobId, [JobId](FAssetImportDownloadResult Result)
		{
			TessaronJobFinish::Fail(JobId, Result.Error);
		});
		return Queued(JobId, QuaterniusNote, nullptr, TEXT("note"));
	}

	FTessaronActionResult HandleFabDownload(const TSharedPtr<FJsonObject>& Params)
	{
		FAssetImportDownloadRequest Request;
		if (TOptional<FTessaronActionResult> Refusal = ReadDownloadId(Params, TEXT("model_uid"), Request))
		{
			return *Refusal;
		}
		FString Destination = StringParam(Params, TEXT("destination"), TEXT("/Game"));
		Destination.RemoveFromEnd(TEXT("/"));
		// /Game keeps the pack's authored layout; any other folder re-roots it and must be a valid path.
		if (!Destination.Equals(TEXT("/Game"), ESearchCase::IgnoreCase))
		{
			if (TOptional<FTessaronActionResult> Refusal = ValidateDestination(Destination))
			{
				return *Refusal;
			}
		}
		Request.bResolveOnly = BoolParam(Params, TEXT("resolve_only"), false);
		Request.Platform = MapFabPlatform(StringParam(Params, TEXT("platform"), TEXT("Windows")));
		if (Request.Platform.IsEmpty())
		{
			return FTessaronActionResult::Error(TEXT("platform: use Windows | Mac."), InvalidParams);
		}
		TOptional<FTessaronActionResult> Refusal;
		ITessaronAssetImportProvider* Provider = ResolveProvider(TEXT("fab"), TEXT("Fab provider not registered."), true, Refusal);
		if (!Provider)
		{
			return *Refusal;
		}
		const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(Namespace, TEXT("from_fab"));
		const FString ModelUid = Request.ModelUid;
		const bool bResolveOnly = Request.bResolveOnly;
		Provider->DownloadModel(Request, JobId, [JobId, Destination, ModelUid, bResolveOnly](FAssetImportDownloadResult Result)
		{
			if (Result.bSuccess && bResolveOnly)
			{
				TessaronJobFinish::Finish(JobId, {}, ETessaronCreditPool::None, MakeResolveOnlyJson(Result));
				return;
			}
			HandOffDownload(JobId, MoveTemp(Result), Destination, TEXT("fab"), ModelUid);
		});
		return Queued(JobId, bResolveOnly ? FabResolvePollHint : FabPollHint);
	}
}
