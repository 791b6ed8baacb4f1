#include "AssetImport/Providers/AmbientCGAssetImportProvider.h"

#include "AssetImport/AssetImportOrigins.h"
#include "AssetImport/Providers/ImportProviderFiles.h"
#include "AssetImportHttp.h"
#include "Async/Async.h"
#include "Async/Future.h"
#include "HAL/FileManager.h"
#include "Internationalization/Regex.h"
#include "Misc/Paths.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronSettings.h"
#include "TessaronZipArchive.h"

namespace AmbientCGProvider
{
	const TCHAR* const WebOrigin = TEXT("https://ambientcg.com");
	const TCHAR* const IncludeList = TEXT("title,type,url,tags,downloads,thumbnails");
	const TCHAR* const Author = TEXT("ambientCG (Lennart Demes)");
	const TCHAR* const License = TEXT("CC0");
	constexpr int32 DefaultLimit = 24;
	constexpr int32 MaxLimit = 100;
	const TCHAR* const DefaultTier = TEXT("2K");
	// Largest first.
	const TCHAR* const Tiers[] = { TEXT("16K"), TEXT("12K"), TEXT("8K"), TEXT("4K"), TEXT("2K"), TEXT("1K") };
	const TCHAR* const ThumbnailKeys[] = { TEXT("512-JPG-FFFFFF"), TEXT("512-PNG"), TEXT("1024-WEBP"), TEXT("512-WEBP"),
		TEXT("256-JPG-FFFFFF"), TEXT("128-PNG"), TEXT("64-PNG") };
	const TCHAR* const RoleTable[][2] = {
		{ TEXT("_color"), TEXT("baseColor") },
		{ TEXT("_normalgl"), TEXT("normal") },
		{ TEXT("_roughness"), TEXT("roughness") },
		{ TEXT("_metalness"), TEXT("metallic") },
		{ TEXT("_ambientocclusion"), TEXT("ao") },
		{ TEXT("_displacement"), TEXT("height") },
		{ TEXT("_emission"), TEXT("emissive") },
	};

	struct FDownloadContext
	{
		FAssetImportDownloadRequest Request;
		FString JobId;
		FString WorkFolder;
		FAssetImportSearchHit Meta;
		FString AssetType;
		FAssetImportDownloadCallback OnDone;
	};
	using FDownloadContextRef = TSharedRef<FDownloadContext, ESPMode::ThreadSafe>;

	struct FDownloadTask
	{
		FString ArchiveUrl;
		FString ArchivePath;
		FString ExtractFolder;
		FString Attributes;
		bool bMaterial = true;
	};

	void Finish(const FDownloadContextRef& Context, EAssetImportPayloadKind Kind, const FString& Error, TArray<FAssetImportFile> Files = {})
	{
		FAssetImportDownloadResult Result;
		Result.bSuccess = Error.IsEmpty();
		Result.Error = Error;
		Result.Kind = Kind;
		Result.Meta = Context->Meta;
		Result.Files = MoveTemp(Files);
		FAssetImportDownloadCallback OnDone = MoveTemp(Context->OnDone);
		OnDone(MoveTemp(Result));
	}

	int32 TierIndex(const FString& Tier)
	{
		for (int32 Index = 0; Index < UE_ARRAY_COUNT(Tiers); ++Index)
		{
			if (Tier.Equals(Tiers[Index], ESearchCase::IgnoreCase))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	// Runs on a worker: waits for the archive, writes and unpacks it, and picks the files by kind.
	void RunDownloadTask(const FDownloadContextRef& Context, const FDownloadTask& Task)
	{
		const EAssetImportPayloadKind Kind = Task.bMaterial ? EAssetImportPayloadKind::TextureSet : EAssetImportPayloadKind::Hdri;
		TessaronImportProviderFiles::FScopedAssetLock AssetLock(TEXT("ambientcg"), Context->Request.ModelUid);

		FTessaronAsyncJobRegistry::Get().UpdateProgress(Context->JobId, 0.4f, FString::Printf(TEXT("ambientCG: downloading %s"), *Task.Attributes));
		// The archive goes to its file as it arrives: a large one is never held in memory.
		FString DownloadError;
		if (!AssetImportHttp::GetFileBlocking(Task.ArchiveUrl, TMap<FString, FString>(), Task.ArchivePath, DownloadError))
		{
			Finish(Context, Kind, FString::Printf(TEXT("ambientCG download failed: %s"), *DownloadError));
			return;
		}
		FTessaronAsyncJobRegistry::Get().UpdateProgress(Context->JobId, 0.7f, TEXT("ambientCG: extracting archive"));
		FString ExtractError;
		if (!TessaronImportProviderFiles::UnpackIntoEmptiedFolder(Task.ArchivePath, Task.ExtractFolder, ExtractError))
		{
			Finish(Context, Kind, FString::Printf(TEXT("ambientCG zip extract failed: %s"), *ExtractError));
			return;
		}
		TArray<FString> Listed;
		CollectFilesRecursive(Task.ExtractFolder, Listed);

		if (Task.bMaterial)
		{
			TArray<FAssetImportFile> Maps;
			for (const FString& File : Listed)
			{
				const FString Role = AmbientCGImport::TextureRoleForFile(File);
				const bool bTaken = Maps.ContainsByPredicate([&Role](const FAssetImportFile& Map) { return Map.Role.Equals(Role, ESearchCase::IgnoreCase); });
				if (!Role.IsEmpty() && !bTaken)
				{
					Maps.Add({ File, Role });
				}
			}
			if (Maps.Num() == 0)
			{
				Finish(Context, Kind, TEXT("ambientCG material: zip extracted but no recognised PBR maps found (_Color/_NormalGL/_Roughness/_Metalness/_AmbientOcclusion/_Displacement/_Emission)."));
				return;
			}
			FTessaronAsyncJobRegistry::Get().UpdateProgress(Context->JobId, 1.0f, FString::Printf(TEXT("ambientCG: %d map(s) ready"), Maps.Num()));
			Finish(Context, Kind, FString(), MoveTemp(Maps));
			return;
		}

		for (const TCHAR* Extension : { TEXT("exr"), TEXT("hdr") })
		{
			for (const FString& File : Listed)
			{
				if (FPaths::GetExtension(File).Equals(Extension, ESearchCase::IgnoreCase))
				{
					FTessaronAsyncJobRegistry::Get().UpdateProgress(Context->JobId, 1.0f, TEXT("ambientCG: HDRI ready"));
					Finish(Context, Kind, FString(), { { File, TEXT("hdri") } });
					return;
				}
			}
		}
		Finish(Context, Kind, TEXT("ambientCG HDRI: zip extracted but no .exr or .hdr file found."));
	}

	void OnAssetInfo(const FDownloadContextRef& Context, bool bOk, const TSharedPtr<FJsonObject>& Json, const FString& Error)
	{
		const FString& Uid = Context->Request.ModelUid;
		if (!bOk || !Json.IsValid())
		{
			Finish(Context, EAssetImportPayloadKind::Mesh, FString::Printf(TEXT("ambientCG info failed: %s"), *Error));
			return;
		}
		const TArray<TSharedPtr<FJsonValue>>* Assets = nullptr;
		if (!Json->TryGetArrayField(TEXT("assets"), Assets) || Assets->Num() == 0)
		{
			Finish(Context, EAssetImportPayloadKind::Mesh, FString::Printf(TEXT("ambientCG: asset '%s' not found."), *Uid));
			return;
		}
		const TSharedPtr<FJsonObject>* AssetPtr = nullptr;
		if (!(*Assets)[0].IsValid() || !(*Assets)[0]->TryGetObject(AssetPtr) || AssetPtr == nullptr || !AssetPtr->IsValid())
		{
			Finish(Context, EAssetImportPayloadKind::Mesh, TEXT("ambientCG: malformed asset object in response."));
			return;
		}
		const FJsonObject& Asset = **AssetPtr;
		Context->Meta = AmbientCGImport::HitFromAsset(Asset);
		Asset.TryGetStringField(TEXT("type"), Context->AssetType);

		FString LicenseError;
		if (!TessaronImportProviderFiles::CheckAcceptedLicense(Context->Meta.License, Context->Request.bAllowAnyLicense, LicenseError))
		{
			Finish(Context, EAssetImportPayloadKind::Mesh, LicenseError);
			return;
		}
		const bool bMaterial = Context->AssetType.Equals(TEXT("Material"), ESearchCase::IgnoreCase);
		if (!bMaterial && !Context->AssetType.Equals(TEXT("HDRI"), ESearchCase::IgnoreCase))
		{
			Finish(Context, EAssetImportPayloadKind::Mesh, FString::Printf(
				TEXT("ambientCG: asset type '%s' not supported (this provider handles Material + HDRI only)."), *Context->AssetType));
			return;
		}
		const EAssetImportPayloadKind Kind = bMaterial ? EAssetImportPayloadKind::TextureSet : EAssetImportPayloadKind::Hdri;

		const UTessaronSettings* Settings = UTessaronSettings::Get();
		const FString Resolution = Settings == nullptr ? FString(DefaultTier)
			: (bMaterial ? Settings->AmbientCGTextureResolution : Settings->AmbientCGHDRIResolution);
		const TArray<FString> Candidates = AmbientCGImport::AttributeCandidates(Resolution, bMaterial);

		const TArray<TSharedPtr<FJsonValue>>* Downloads = nullptr;
		Asset.TryGetArrayField(TEXT("downloads"), Downloads);
		FDownloadTask Task;
		Task.bMaterial = bMaterial;
		for (const FString& Candidate : Candidates)
		{
			if (Downloads == nullptr)
			{
				break;
			}
			for (const TSharedPtr<FJsonValue>& Value : *Downloads)
			{
				const TSharedPtr<FJsonObject>* Download = nullptr;
				if (!Value.IsValid() || !Value->TryGetObject(Download) || Download == nullptr || !Download->IsValid())
				{
					continue;
				}
				FString Attributes;
				FString Extension;
				FString Url;
				(*Download)->TryGetStringField(TEXT("attributes"), Attributes);
				(*Download)->TryGetStringField(TEXT("extension"), Extension);
				(*Download)->TryGetStringField(TEXT("url"), Url);
				if (Attributes.Equals(Candidate, ESearchCase::IgnoreCase) && (Extension.IsEmpty() || Extension.Equals(TEXT("zip"), ESearchCase::IgnoreCase)) && !Url.IsEmpty())
				{
					Task.ArchiveUrl = Url;
					Task.Attributes = Attributes;
					break;
				}
			}
			if (!Task.ArchiveUrl.IsEmpty())
			{
				break;
			}
		}
		if (Task.ArchiveUrl.IsEmpty())
		{
			Finish(Context, Kind, FString::Printf(TEXT("ambientCG: no usable download for '%s' (tried %d attribute candidates at resolution '%s')."),
				*Uid, Candidates.Num(), *Resolution));
			return;
		}

		FString ArchiveName = AmbientCGImport::ArchiveNameFromUrl(Task.ArchiveUrl);
		if (ArchiveName.IsEmpty())
		{
			FString AssetId;
			Asset.TryGetStringField(TEXT("id"), AssetId);
			ArchiveName = FString::Printf(TEXT("%s_%s.zip"), *AssetId, *Task.Attributes);
		}
		// The name comes from the reply: it may not leave the work folder.
		if (!TessaronImportProviderFiles::IsConfinedFileName(ArchiveName))
		{
			Finish(Context, Kind, FString::Printf(TEXT("ambientCG: refused archive name '%s' from the download (it must stay inside %s)."), *ArchiveName, *Context->WorkFolder));
			return;
		}
		Task.ArchivePath = FPaths::Combine(Context->WorkFolder, ArchiveName);
		Task.ExtractFolder = FPaths::Combine(Context->WorkFolder, TEXT("extracted"));
		Async(EAsyncExecution::ThreadPool, [Context, Task]() { RunDownloadTask(Context, Task); });
	}
}

FString AmbientCGImport::ApiEndpoint()
{
	return AssetImportOrigins::AmbientCg() + TEXT("/api/v3/assets");
}

FAssetImportSearchHit AmbientCGImport::HitFromAsset(const FJsonObject& Asset)
{
	FAssetImportSearchHit Hit;
	Asset.TryGetStringField(TEXT("id"), Hit.Uid);
	Asset.TryGetStringField(TEXT("title"), Hit.Name);
	if (Hit.Name.IsEmpty())
	{
		Hit.Name = Hit.Uid;
	}
	Hit.Author = AmbientCGProvider::Author;
	Hit.License = AmbientCGProvider::License;
	Asset.TryGetStringField(TEXT("type"), Hit.AssetType);
	Asset.TryGetStringField(TEXT("url"), Hit.ViewerUrl);
	if (Hit.ViewerUrl.IsEmpty() && !Hit.Uid.IsEmpty())
	{
		Hit.ViewerUrl = FString::Printf(TEXT("%s/a/%s"), AmbientCGProvider::WebOrigin, *Hit.Uid);
	}
	const TSharedPtr<FJsonObject>* Thumbnails = nullptr;
	if (Asset.TryGetObjectField(TEXT("thumbnails"), Thumbnails) && Thumbnails != nullptr && Thumbnails->IsValid())
	{
		for (const TCHAR* Key : AmbientCGProvider::ThumbnailKeys)
		{
			FString Url;
			const TSharedPtr<FJsonValue> Value = (*Thumbnails)->TryGetField(Key);
			if (Value.IsValid() && Value->Type == EJson::String && Value->TryGetString(Url) && !Url.IsEmpty())
			{
				Hit.ThumbnailUrl = Url;
				return Hit;
			}
		}
		for (const TPair<FString, TSharedPtr<FJsonValue>>& Entry : (*Thumbnails)->Values)
		{
			FString Url;
			if (Entry.Value.IsValid() && Entry.Value->Type == EJson::String && Entry.Value->TryGetString(Url) && !Url.IsEmpty())
			{
				Hit.ThumbnailUrl = Url;
				break;
			}
		}
	}
	return Hit;
}

TArray<FString> AmbientCGImport::AttributeCandidates(const FString& Resolution, bool bMaterial)
{
	FString Tier = Resolution.ToUpper();
	int32 Requested = AmbientCGProvider::TierIndex(Tier.IsEmpty() ? FString(AmbientCGProvider::DefaultTier) : Tier);
	if (Requested == INDEX_NONE)
	{
		Requested = AmbientCGProvider::TierIndex(AmbientCGProvider::DefaultTier);
	}
	// The requested tier, the smaller ones down to 1K, then the larger ones up to 16K.
	TArray<int32> Order;
	Order.Add(Requested);
	for (int32 Index = Requested + 1; Index < UE_ARRAY_COUNT(AmbientCGProvider::Tiers); ++Index)
	{
		Order.Add(Index);
	}
	for (int32 Index = Requested - 1; Index >= 0; --Index)
	{
		Order.Add(Index);
	}
	const TArray<FString> Suffixes = bMaterial ? TArray<FString> { TEXT("JPG"), TEXT("PNG") } : TArray<FString> { FString() };
	TArray<FString> Out;
	for (const FString& Suffix : Suffixes)
	{
		for (const int32 Index : Order)
		{
			Out.Add(Suffix.IsEmpty() ? FString(AmbientCGProvider::Tiers[Index]) : FString::Printf(TEXT("%s-%s"), AmbientCGProvider::Tiers[Index], *Suffix));
		}
	}
	return Out;
}

FString AmbientCGImport::TextureRoleForFile(const FString& Path)
{
	const FString Base = FPaths::GetBaseFilename(Path).ToLower();
	for (const auto& Row : AmbientCGProvider::RoleTable)
	{
		if (Base.EndsWith(Row[0], ESearchCase::CaseSensitive))
		{
			return Row[1];
		}
	}
	return FString();
}

FString AmbientCGImport::ArchiveNameFromUrl(const FString& Url)
{
	const int32 At = Url.Find(TEXT("file="), ESearchCase::IgnoreCase);
	if (At == INDEX_NONE)
	{
		return FString();
	}
	FString Name = Url.Mid(At + 5);
	const int32 Amp = Name.Find(TEXT("&"));
	if (Amp != INDEX_NONE)
	{
		Name.LeftInline(Amp);
	}
	int32 Slash = INDEX_NONE;
	if (Name.FindLastChar(TEXT('/'), Slash))
	{
		Name.RightChopInline(Slash + 1);
	}
	return Name;
}

bool FAmbientCGAssetImportProvider::IsConfigured(FString& OutReason) const
{
	return TessaronImportProviderFiles::CheckImportSwitches(&UTessaronSettings::bAmbientCGEnabled,
		TEXT("ambientCG is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → ambientCG."), OutReason);
}

bool FAmbientCGAssetImportProvider::TryParseUrl(const FString& Url, FString& OutModelUid) const
{
	OutModelUid.Empty();
	FRegexMatcher Matcher(FRegexPattern(TEXT("^https?://(?:www\\.)?ambientcg\\.com/(?:view\\?(?:[^#]*&)?id=|a/)([A-Za-z0-9_-]+)")), Url);
	if (!Matcher.FindNext())
	{
		return false;
	}
	OutModelUid = Matcher.GetCaptureGroup(1);
	return true;
}

void FAmbientCGAssetImportProvider::Search(const FAssetImportSearchRequest& Request, const FString& JobId, FAssetImportSearchCallback OnComplete)
{
	FAssetImportSearchResult Failed;
	if (!IsConfigured(Failed.Error))
	{
		OnComplete(MoveTemp(Failed));
		return;
	}
	FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.1f, TEXT("ambientCG: fetching catalog"));
	const FString Type = Request.AssetType.ToLower();
	FString ApiType;
	if (Type.IsEmpty() || Type == TEXT("materials"))
	{
		ApiType = TEXT("material");
	}
	else if (Type == TEXT("hdris"))
	{
		ApiType = TEXT("hdri");
	}
	else
	{
		Failed.Error = FString::Printf(TEXT("Unsupported asset_type '%s'. Use materials | hdris."), *Request.AssetType);
		OnComplete(MoveTemp(Failed));
		return;
	}
	const int32 Limit = FMath::Min(Request.Limit > 0 ? Request.Limit : AmbientCGProvider::DefaultLimit, AmbientCGProvider::MaxLimit);
	FString Url = FString::Printf(TEXT("%s?type=%s&limit=%d&include=%s"), *AmbientCGImport::ApiEndpoint(), *ApiType, Limit, AmbientCGProvider::IncludeList);
	if (!Request.Query.IsEmpty())
	{
		Url += TEXT("&q=") + AssetImportHttp::PercentEncode(Request.Query);
	}
	AssetImportHttp::GetJson(Url, TMap<FString, FString>(), [JobId, Limit, OnDone = MoveTemp(OnComplete)](bool bOk, const TSharedPtr<FJsonObject>& Json, const FString& Error)
	{
		FAssetImportSearchResult Result;
		const TArray<TSharedPtr<FJsonValue>>* Assets = nullptr;
		if (!bOk || !Json.IsValid())
		{
			Result.Error = Error.IsEmpty() ? FString(TEXT("empty response")) : Error;
		}
		else if (!Json->TryGetArrayField(TEXT("assets"), Assets))
		{
			Result.Error = TEXT("ambientCG response missing 'assets' array.");
		}
		else
		{
			Result.bSuccess = true;
			for (const TSharedPtr<FJsonValue>& Value : *Assets)
			{
				if (Result.Hits.Num() >= Limit)
				{
					break;
				}
				const TSharedPtr<FJsonObject>* Asset = nullptr;
				if (Value.IsValid() && Value->TryGetObject(Asset) && Asset != nullptr && Asset->IsValid())
				{
					FAssetImportSearchHit Hit = AmbientCGImport::HitFromAsset(**Asset);
					if (!Hit.Uid.IsEmpty())
					{
						Result.Hits.Add(MoveTemp(Hit));
					}
				}
			}
		}
		if (Result.bSuccess)
		{
			FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 1.0f, FString::Printf(TEXT("ambientCG: %d results"), Result.Hits.Num()));
		}
		OnDone(MoveTemp(Result));
	});
}

void FAmbientCGAssetImportProvider::DownloadModel(const FAssetImportDownloadRequest& Request, const FString& JobId, FAssetImportDownloadCallback OnComplete)
{
	FAssetImportDownloadResult Failed;
	if (!IsConfigured(Failed.Error))
	{
		OnComplete(MoveTemp(Failed));
		return;
	}
	if (Request.ModelUid.IsEmpty())
	{
		Failed.Error = TEXT("ambientCG DownloadModel: ModelUid (asset_id) is empty.");
		OnComplete(MoveTemp(Failed));
		return;
	}
	// The id becomes a query value and a folder name: only the service's own id characters reach either.
	if (!TessaronImportProviderFiles::IsPlainAssetId(Request.ModelUid))
	{
		Failed.Error = FString::Printf(TEXT("ambientCG DownloadModel: asset id '%s' may hold only A-Z, a-z, 0-9, '_' and '-' ([A-Za-z0-9_-]+)."), *Request.ModelUid);
		OnComplete(MoveTemp(Failed));
		return;
	}
	FString WorkFolder;
	if (!TessaronImportProviderFiles::MakeWorkFolder(TEXT("ambientcg"), Request.ModelUid, WorkFolder, Failed.Error))
	{
		Failed.Error = TEXT("ambientCG DownloadModel: ") + Failed.Error;
		OnComplete(MoveTemp(Failed));
		return;
	}
	AmbientCGProvider::FDownloadContextRef Context = MakeShared<AmbientCGProvider::FDownloadContext, ESPMode::ThreadSafe>();
	Context->Request = Request;
	Context->JobId = JobId;
	Context->OnDone = MoveTemp(OnComplete);
	Context->WorkFolder = WorkFolder;
	FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.1f, TEXT("ambientCG: fetching asset metadata"));

	const FString Url = FString::Printf(TEXT("%s?id=%s&limit=1&include=%s"), *AmbientCGImport::ApiEndpoint(),
		*AssetImportHttp::PercentEncode(Request.ModelUid), AmbientCGProvider::IncludeList);
	AssetImportHttp::GetJson(Url, TMap<FString, FString>(), [Context](bool bOk, const TSharedPtr<FJsonObject>& Json, const FString& Error)
	{
		AmbientCGProvider::OnAssetInfo(Context, bOk, Json, Error);
	});
}
