#include "AssetImport/Providers/SketchfabAssetImportProvider.h"

#include "AssetImport/AssetImportOrigins.h"
#include "AssetImport/Providers/ImportProviderFiles.h"
#include "AssetImportHttp.h"
#include "AssetGen/TessaronAssetGenFiles.h"
#include "HAL/FileManager.h"
#include "Internationalization/Regex.h"
#include "Misc/Paths.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronSettings.h"
#include "TessaronZipArchive.h"

namespace SketchfabProvider
{
	const TCHAR* const WebHost = TEXT("sketchfab.com");
	constexpr int32 PageSize = 24;
	constexpr int32 DefaultLimit = 24;
	constexpr int32 MaxLimit = 100;
	constexpr int32 MaxThumbnailEdge = 512;

	struct FSearchState
	{
		FString JobId;
		int32 Limit = DefaultLimit;
		bool bRigged = false;
		FAssetImportSearchResult Result;
		FAssetImportSearchCallback OnDone;
	};

	struct FDownloadContext
	{
		FAssetImportDownloadRequest Request;
		FString JobId;
		FString WorkFolder;
		FAssetImportSearchHit Meta;
		FAssetImportDownloadCallback OnDone;
	};

	using FSearchStateRef = TSharedRef<FSearchState, ESPMode::ThreadSafe>;
	using FDownloadContextRef = TSharedRef<FDownloadContext, ESPMode::ThreadSafe>;

	TMap<FString, FString> AuthHeaders()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		TMap<FString, FString> Headers;
		Headers.Add(TEXT("Authorization"), FString::Printf(TEXT("Token %s"), Settings ? *Settings->SketchfabApiToken : TEXT("")));
		return Headers;
	}

	void Finish(const FDownloadContextRef& Context, bool bSuccess, const FString& Error, const FString& MeshPath = FString())
	{
		FAssetImportDownloadResult Result;
		Result.bSuccess = bSuccess;
		Result.Error = Error;
		Result.Kind = EAssetImportPayloadKind::Mesh;
		Result.Meta = Context->Meta;
		if (bSuccess)
		{
			Result.Files.Add({ MeshPath, TEXT("mesh") });
		}
		FAssetImportDownloadCallback OnDone = MoveTemp(Context->OnDone);
		OnDone(MoveTemp(Result));
	}

	void RequestPage(const FSearchStateRef& State, const FString& Url);

	void OnPage(const FSearchStateRef& State, bool bOk, const TSharedPtr<FJsonObject>& Json, const FString& Error)
	{
		const TArray<TSharedPtr<FJsonValue>>* Results = nullptr;
		if (!bOk || !Json.IsValid() || !Json->TryGetArrayField(TEXT("results"), Results))
		{
			// Hits of earlier pages are still an answer.
			if (State->Result.Hits.Num() == 0)
			{
				State->Result.bSuccess = false;
				State->Result.Error = bOk ? FString(TEXT("Sketchfab search response missing 'results' array.")) : Error;
			}
			State->OnDone(MoveTemp(State->Result));
			return;
		}
		for (const TSharedPtr<FJsonValue>& Value : *Results)
		{
			if (State->Result.Hits.Num() >= State->Limit)
			{
				break;
			}
			const TSharedPtr<FJsonObject>* Model = nullptr;
			if (Value.IsValid() && Value->TryGetObject(Model) && Model != nullptr && Model->IsValid())
			{
				FAssetImportSearchHit Hit = SketchfabImport::HitFromModel(**Model);
				if (State->bRigged)
				{
					Hit.bRigged = true;
				}
				State->Result.Hits.Add(MoveTemp(Hit));
			}
		}
		FString Next;
		Json->TryGetStringField(TEXT("next"), Next);
		const int32 Gathered = State->Result.Hits.Num();
		if (Gathered < State->Limit && Results->Num() > 0 && !Next.IsEmpty())
		{
			// The token travels with the page request: follow only links back to the API itself.
			if (AssetImportOrigins::IsOnOrigin(Next, SketchfabImport::ApiBase()))
			{
				FTessaronAsyncJobRegistry::Get().UpdateProgress(State->JobId, Gathered * 0.8f / State->Limit + 0.1f,
					FString::Printf(TEXT("Sketchfab: %d results, fetching next page"), Gathered));
				RequestPage(State, Next);
				return;
			}
		}
		FTessaronAsyncJobRegistry::Get().UpdateProgress(State->JobId, 1.0f, FString::Printf(TEXT("Sketchfab: %d results"), Gathered));
		State->OnDone(MoveTemp(State->Result));
	}

	void RequestPage(const FSearchStateRef& State, const FString& Url)
	{
		AssetImportHttp::GetJson(Url, AuthHeaders(), [State](bool bOk, const TSharedPtr<FJsonObject>& Json, const FString& Error)
		{
			OnPage(State, bOk, Json, Error);
		});
	}

	FString PickDownloadUrl(const FJsonObject& Links, const FString& LowerFormat)
	{
		for (const FString& Key : SketchfabImport::DownloadKeysForFormat(LowerFormat))
		{
			const TSharedPtr<FJsonObject>* Link = nullptr;
			FString Url;
			if (Links.TryGetObjectField(Key, Link) && Link != nullptr && Link->IsValid() && (*Link)->TryGetStringField(TEXT("url"), Url) && !Url.IsEmpty())
			{
				return Url;
			}
		}
		return FString();
	}

	// The first file by preferred ending; empty when none.
	FString PickImportableFile(const TArray<FString>& Files)
	{
		for (const TCHAR* Ending : { TEXT(".gltf"), TEXT(".glb"), TEXT(".usdz"), TEXT(".fbx"), TEXT(".obj") })
		{
			for (const FString& File : Files)
			{
				if (File.EndsWith(Ending, ESearchCase::IgnoreCase))
				{
					return File;
				}
			}
		}
		return FString();
	}

	// The download is already in its file (Downloaded); only its first bytes are read to tell a GLB from an
	// archive, and it is renamed to what it is.
	void OnArchive(const FDownloadContextRef& Context, bool bOk, const FString& Downloaded, const FString& Error)
	{
		if (!bOk)
		{
			Finish(Context, false, FString::Printf(TEXT("archive download failed: %s"), *Error));
			return;
		}
		const TArray<uint8> Head = TessaronAssetGen::ReadFileHead(Downloaded, 4);
		const bool bIsGlb = Head.Num() >= 4 && Head[0] == 'g' && Head[1] == 'l' && Head[2] == 'T' && Head[3] == 'F';
		if (bIsGlb)
		{
			const FString GlbPath = FPaths::Combine(Context->WorkFolder, TEXT("model.glb"));
			if (!IFileManager::Get().Move(*GlbPath, *Downloaded, true, true))
			{
				IFileManager::Get().Delete(*Downloaded, false, true, true);
				Finish(Context, false, FString::Printf(TEXT("failed to write glb to %s"), *GlbPath));
				return;
			}
			FTessaronAsyncJobRegistry::Get().UpdateProgress(Context->JobId, 1.0f, TEXT("Sketchfab: glb ready"));
			Finish(Context, true, FString(), GlbPath);
			return;
		}
		FTessaronAsyncJobRegistry::Get().UpdateProgress(Context->JobId, 0.8f, TEXT("Sketchfab: extracting archive"));
		const FString ZipPath = FPaths::Combine(Context->WorkFolder, TEXT("download.zip"));
		if (!IFileManager::Get().Move(*ZipPath, *Downloaded, true, true))
		{
			IFileManager::Get().Delete(*Downloaded, false, true, true);
			Finish(Context, false, FString::Printf(TEXT("failed to write archive to %s"), *ZipPath));
			return;
		}
		const FString Unpacked = FPaths::Combine(Context->WorkFolder, TEXT("unpacked"));
		FString ExtractError;
		if (!TessaronImportProviderFiles::UnpackIntoEmptiedFolder(ZipPath, Unpacked, ExtractError))
		{
			Finish(Context, false, FString::Printf(TEXT("zip extraction failed: %s"), *ExtractError));
			return;
		}
		TArray<FString> Files;
		CollectFilesRecursive(Unpacked, Files);
		const FString Chosen = PickImportableFile(Files);
		if (Chosen.IsEmpty())
		{
			Finish(Context, false, FString::Printf(TEXT("extracted archive has no importable file (.gltf/.glb/.usdz/.fbx/.obj) under %s"), *Unpacked));
			return;
		}
		FTessaronAsyncJobRegistry::Get().UpdateProgress(Context->JobId, 1.0f, TEXT("Sketchfab: archive ready"));
		Finish(Context, true, FString(), Chosen);
	}

	void OnDownloadLinks(const FDownloadContextRef& Context, bool bOk, const TSharedPtr<FJsonObject>& Json, const FString& Error)
	{
		if (!bOk)
		{
			FString Message = FString::Printf(TEXT("Sketchfab download URL request failed: %s"), *Error);
			FString Detail;
			if (Json.IsValid() && Json->TryGetStringField(TEXT("detail"), Detail) && !Detail.IsEmpty())
			{
				Message += FString::Printf(TEXT("\nSketchfab says: %s"), *Detail);
			}
			Message += FString::Printf(TEXT("\nIf this is a Sketchfab Store / restricted model, you must purchase or otherwise gain access on %s using the same account that owns the API token. The plugin doesn't proxy purchases."), WebHost);
			Finish(Context, false, Message);
			return;
		}
		FString Format = Context->Request.Format.ToLower();
		if (Format.IsEmpty())
		{
			Format = TEXT("auto");
		}
		const FString Url = PickDownloadUrl(*Json, Format);
		if (Url.IsEmpty())
		{
			Finish(Context, false, FString::Printf(TEXT("Sketchfab download response has no usable URL for format '%s'. Try format='auto' or check the model's available formats on its viewer page."), *Format));
			return;
		}
		FTessaronAsyncJobRegistry::Get().UpdateProgress(Context->JobId, 0.5f, TEXT("Sketchfab: downloading archive"));
		// The archive lies on storage of the service's choosing: it gets no token.
		const FString Downloaded = FPaths::Combine(Context->WorkFolder, TEXT("download.bin"));
		AssetImportHttp::GetFile(Url, TMap<FString, FString>(), Downloaded, [Context, Downloaded](bool bFileOk, const FString&, const FString& FileError)
		{
			OnArchive(Context, bFileOk, Downloaded, FileError);
		});
	}
}

FString SketchfabImport::ApiBase()
{
	return AssetImportOrigins::SketchfabApi();
}

FString SketchfabImport::LicenseFromSlug(const FString& Slug)
{
	static const TCHAR* const Table[][2] = {
		{ TEXT("cc0"), TEXT("CC0") },
		{ TEXT("by"), TEXT("CC-BY") },
		{ TEXT("by-sa"), TEXT("CC-BY-SA") },
		{ TEXT("by-nd"), TEXT("CC-BY-ND") },
		{ TEXT("by-nc"), TEXT("CC-BY-NC") },
		{ TEXT("by-nc-sa"), TEXT("CC-BY-NC-SA") },
		{ TEXT("by-nc-nd"), TEXT("CC-BY-NC-ND") },
		{ TEXT("ed"), TEXT("Editorial") },
		{ TEXT("st"), TEXT("Sketchfab Standard") },
	};
	for (const auto& Row : Table)
	{
		if (Slug.Equals(Row[0], ESearchCase::IgnoreCase))
		{
			return Row[1];
		}
	}
	return Slug;
}

FString SketchfabImport::LicenseFromLabel(const FString& Label)
{
	const FString Lower = Label.ToLower();
	if (Lower.Contains(TEXT("cc0")) || Lower.Contains(TEXT("public domain")))
	{
		return TEXT("CC0");
	}
	if (Lower.Contains(TEXT("editorial")))
	{
		return TEXT("Editorial");
	}
	if (Lower.Contains(TEXT("standard")))
	{
		return TEXT("Sketchfab Standard");
	}
	if (Lower.Contains(TEXT("attribution")))
	{
		FString Out = TEXT("CC-BY");
		if (Lower.Contains(TEXT("noncommercial")))
		{
			Out += TEXT("-NC");
		}
		if (Lower.Contains(TEXT("sharealike")))
		{
			Out += TEXT("-SA");
		}
		else if (Lower.Contains(TEXT("noderivs")) || Lower.Contains(TEXT("no derivatives")))
		{
			Out += TEXT("-ND");
		}
		return Out;
	}
	return Label;
}

FAssetImportSearchHit SketchfabImport::HitFromModel(const FJsonObject& Model)
{
	FAssetImportSearchHit Hit;
	Model.TryGetStringField(TEXT("uid"), Hit.Uid);
	Model.TryGetStringField(TEXT("name"), Hit.Name);
	Model.TryGetStringField(TEXT("viewerUrl"), Hit.ViewerUrl);

	const TSharedPtr<FJsonObject>* User = nullptr;
	if (Model.TryGetObjectField(TEXT("user"), User) && User != nullptr && User->IsValid())
	{
		(*User)->TryGetStringField(TEXT("displayName"), Hit.Author);
		if (Hit.Author.IsEmpty())
		{
			(*User)->TryGetStringField(TEXT("username"), Hit.Author);
		}
	}

	const TSharedPtr<FJsonObject>* License = nullptr;
	if (Model.TryGetObjectField(TEXT("license"), License) && License != nullptr && License->IsValid())
	{
		FString Slug;
		FString Label;
		(*License)->TryGetStringField(TEXT("slug"), Slug);
		(*License)->TryGetStringField(TEXT("label"), Label);
		Hit.License = !Slug.IsEmpty() ? LicenseFromSlug(Slug) : (!Label.IsEmpty() ? LicenseFromLabel(Label) : FString());
	}

	double Number = 0.0;
	if (Model.TryGetNumberField(TEXT("vertexCount"), Number) && Number > -2147483648.0 && Number < 2147483648.0)
	{
		Hit.VertexCount = static_cast<int32>(Number);
	}
	if (Model.TryGetNumberField(TEXT("animationCount"), Number))
	{
		Hit.bAnimated = Number > 0.5;
	}
	bool bRigged = false;
	if (Model.TryGetBoolField(TEXT("isRigged"), bRigged))
	{
		Hit.bRigged = bRigged;
	}

	const TSharedPtr<FJsonObject>* Thumbnails = nullptr;
	const TArray<TSharedPtr<FJsonValue>>* Images = nullptr;
	if (Model.TryGetObjectField(TEXT("thumbnails"), Thumbnails) && Thumbnails != nullptr && Thumbnails->IsValid()
		&& (*Thumbnails)->TryGetArrayField(TEXT("images"), Images) && Images->Num() > 0)
	{
		int64 BestArea = 0;
		for (const TSharedPtr<FJsonValue>& Value : *Images)
		{
			const TSharedPtr<FJsonObject>* Image = nullptr;
			if (!Value.IsValid() || !Value->TryGetObject(Image) || Image == nullptr || !Image->IsValid())
			{
				continue;
			}
			double Width = 0.0;
			double Height = 0.0;
			FString Url;
			(*Image)->TryGetNumberField(TEXT("width"), Width);
			(*Image)->TryGetNumberField(TEXT("height"), Height);
			(*Image)->TryGetStringField(TEXT("url"), Url);
			if (Width > SketchfabProvider::MaxThumbnailEdge || Height > SketchfabProvider::MaxThumbnailEdge || Url.IsEmpty())
			{
				continue;
			}
			const double Product = Width * Height;
			const int64 Area = Product > 0.0 ? static_cast<int64>(Product) : 0;
			if (Area >= 1 && Area > BestArea)
			{
				BestArea = Area;
				Hit.ThumbnailUrl = Url;
			}
		}
		if (Hit.ThumbnailUrl.IsEmpty())
		{
			const TSharedPtr<FJsonObject>* First = nullptr;
			if ((*Images)[0].IsValid() && (*Images)[0]->TryGetObject(First) && First != nullptr && First->IsValid())
			{
				(*First)->TryGetStringField(TEXT("url"), Hit.ThumbnailUrl);
			}
		}
	}
	return Hit;
}

TArray<FString> SketchfabImport::DownloadKeysForFormat(const FString& LowerFormat)
{
	if (LowerFormat == TEXT("auto"))
	{
		return { TEXT("gltf"), TEXT("usdz"), TEXT("source") };
	}
	if (LowerFormat == TEXT("glb"))
	{
		return { TEXT("glb"), TEXT("gltf") };
	}
	if (LowerFormat == TEXT("gltf") || LowerFormat == TEXT("usdz"))
	{
		return { LowerFormat };
	}
	if (LowerFormat == TEXT("source") || LowerFormat == TEXT("fbx") || LowerFormat == TEXT("blend"))
	{
		return { TEXT("source") };
	}
	return {};
}

bool FSketchfabAssetImportProvider::IsConfigured(FString& OutReason) const
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (Settings == nullptr)
	{
		OutReason = TEXT("Dravik settings not available.");
		return false;
	}
	if (Settings->SketchfabApiToken.IsEmpty())
	{
		OutReason = FString::Printf(TEXT("Sketchfab API token is empty. Set it in Project Settings → Plugins → Dravik → Asset Import → Sketchfab. Free personal tokens at https://%s/settings/api."), SketchfabProvider::WebHost);
		return false;
	}
	return true;
}

bool FSketchfabAssetImportProvider::TryParseUrl(const FString& Url, FString& OutModelUid) const
{
	OutModelUid.Empty();
	FRegexMatcher Matcher(FRegexPattern(TEXT("^https?://(?:www\\.)?sketchfab\\.com/(?:3d-models/[^/?#]*-|models/)([0-9a-fA-F]{32})(?:[/?#]|$)")), Url);
	if (!Matcher.FindNext())
	{
		return false;
	}
	OutModelUid = Matcher.GetCaptureGroup(1);
	return true;
}

void FSketchfabAssetImportProvider::Search(const FAssetImportSearchRequest& Request, const FString& JobId, FAssetImportSearchCallback OnComplete)
{
	FString Reason;
	if (!IsConfigured(Reason))
	{
		FAssetImportSearchResult Failed;
		Failed.Error = Reason;
		OnComplete(MoveTemp(Failed));
		return;
	}
	FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.1f, TEXT("Sketchfab: searching catalog"));

	SketchfabProvider::FSearchStateRef State = MakeShared<SketchfabProvider::FSearchState, ESPMode::ThreadSafe>();
	State->JobId = JobId;
	State->Limit = FMath::Min(Request.Limit > 0 ? Request.Limit : SketchfabProvider::DefaultLimit, SketchfabProvider::MaxLimit);
	State->bRigged = Request.bRigged;
	State->Result.bSuccess = true;
	State->OnDone = MoveTemp(OnComplete);

	FString Url = SketchfabImport::ApiBase() + TEXT("/v3/search?type=models&downloadable=true");
	if (!Request.Query.IsEmpty())
	{
		Url += TEXT("&q=") + AssetImportHttp::PercentEncode(Request.Query);
	}
	Url += FString::Printf(TEXT("&count=%d"), FMath::Min(State->Limit, SketchfabProvider::PageSize));
	if (Request.bRigged)
	{
		Url += TEXT("&rigged=true");
	}
	if (Request.bAnimated)
	{
		Url += TEXT("&animated=true");
	}
	SketchfabProvider::RequestPage(State, Url);
}

void FSketchfabAssetImportProvider::DownloadModel(const FAssetImportDownloadRequest& Request, const FString& JobId, FAssetImportDownloadCallback OnComplete)
{
	FAssetImportDownloadResult Failed;
	if (!IsConfigured(Failed.Error))
	{
		OnComplete(MoveTemp(Failed));
		return;
	}
	if (Request.ModelUid.IsEmpty())
	{
		Failed.Error = TEXT("Sketchfab DownloadModel: ModelUid is empty.");
		OnComplete(MoveTemp(Failed));
		return;
	}
	// The uid becomes a URL path and a folder name: nothing else may reach either.
	if (!TessaronImportProviderFiles::IsHexUid32(Request.ModelUid))
	{
		Failed.Error = FString::Printf(TEXT("Sketchfab DownloadModel: ModelUid '%s' is not a Sketchfab model uid (32 hexadecimal digits, [0-9a-fA-F]{32})."), *Request.ModelUid);
		OnComplete(MoveTemp(Failed));
		return;
	}

	FString WorkFolder;
	if (!TessaronImportProviderFiles::MakeWorkFolder(TEXT("sketchfab"), Request.ModelUid, WorkFolder, Failed.Error))
	{
		Failed.Error = TEXT("Sketchfab DownloadModel: ") + Failed.Error;
		OnComplete(MoveTemp(Failed));
		return;
	}

	SketchfabProvider::FDownloadContextRef Context = MakeShared<SketchfabProvider::FDownloadContext, ESPMode::ThreadSafe>();
	Context->Request = Request;
	Context->JobId = JobId;
	Context->OnDone = MoveTemp(OnComplete);
	Context->WorkFolder = WorkFolder;

	FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.1f, TEXT("Sketchfab: fetching model info"));
	const FString ModelUrl = SketchfabImport::ApiBase() + TEXT("/v3/models/") + Request.ModelUid;
	AssetImportHttp::GetJson(ModelUrl, SketchfabProvider::AuthHeaders(), [Context, ModelUrl](bool bOk, const TSharedPtr<FJsonObject>& Json, const FString& Error)
	{
		if (!bOk || !Json.IsValid())
		{
			SketchfabProvider::Finish(Context, false, FString::Printf(TEXT("model info failed: %s"), *Error));
			return;
		}
		Context->Meta = SketchfabImport::HitFromModel(*Json);
		FTessaronAsyncJobRegistry::Get().UpdateProgress(Context->JobId, 0.3f, TEXT("Sketchfab: requesting download URL"));
		AssetImportHttp::GetJson(ModelUrl + TEXT("/download"), SketchfabProvider::AuthHeaders(),
			[Context](bool bLinksOk, const TSharedPtr<FJsonObject>& Links, const FString& LinksError)
			{
				SketchfabProvider::OnDownloadLinks(Context, bLinksOk && Links.IsValid(), Links, LinksError);
			});
	});
}
