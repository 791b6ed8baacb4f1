#include "AssetImport/TessaronAssetImportActionSupport.h"
#include "AssetImport/TessaronAssetImportHandlers.h"
#include "TessaronAssetImportRegistry.h"
#include "TessaronAsyncJobRegistry.h"

namespace TessaronAssetImportSearchLocal
{
	using namespace TessaronAssetImport::ActionSupport;

	const TCHAR* const QuaterniusDownloadHint = TEXT("Each result's viewer_url is the pack's page on quaternius.com; get the free ZIP there (an itch.io claim or the public Google Drive link), then call import.pack_zip with the ZIP's URL, or import.from_zip with the downloaded file.");
	const TCHAR* const FabNote = TEXT("Results are your OWNED Fab library only (storefront search is Cloudflare-gated). Use a hit's uid with import.from_fab.");
	const TCHAR* const VRoidNextStep = TEXT("Import a hit with import.from_url(url=<viewer_url>) — requires VRoid Hub sign-in and an author-enabled download.");

	// Which optional members a vendor's hits carry, after uid, name and author.
	enum EHitMembers : uint32
	{
		HitLicense = 1 << 0,
		HitVertexCount = 1 << 1,
		HitRigged = 1 << 2,
		HitAnimated = 1 << 3,
		// asset_type, is_free and price (when there is one), in place of the licence.
		HitListing = 1 << 4,
		HitExtra = 1 << 5,
	};

	// How one vendor's search runs and how its hits and result read.
	struct FSearchVendor
	{
		const TCHAR* Action;
		const TCHAR* VendorId;
		const TCHAR* NotRegistered;
		const TCHAR* Source;
		uint32 HitMembers;
		bool bCheckConfigured;
		bool bPollHint;
		// A member between source and count (key, value), or null.
		const TCHAR* ScopeValue;
		// The member after results (key, value), or null.
		const TCHAR* TrailingKey;
		const TCHAR* TrailingValue;
	};

	const FSearchVendor SketchfabSearch { TEXT("search_sketchfab"), TEXT("sketchfab"), TEXT("Sketchfab provider not registered."), TEXT("sketchfab"),
		HitLicense | HitVertexCount | HitRigged | HitAnimated, true, true, nullptr, nullptr, nullptr };
	const FSearchVendor PolyHavenSearch { TEXT("search_polyhaven"), TEXT("polyhaven"), TEXT("Poly Haven provider not registered."), TEXT("polyhaven"),
		HitLicense | HitVertexCount, true, true, nullptr, nullptr, nullptr };
	const FSearchVendor AmbientCgSearch { TEXT("search_ambientcg"), TEXT("ambientcg"), TEXT("ambientCG provider not registered."), TEXT("ambientcg"),
		HitLicense | HitVertexCount, true, true, nullptr, nullptr, nullptr };
	const FSearchVendor QuaterniusSearch { TEXT("search_quaternius"), TEXT("quaternius"), TEXT("Quaternius provider not registered."), TEXT("quaternius"),
		HitLicense, true, false, nullptr, TEXT("download_hint"), QuaterniusDownloadHint };
	const FSearchVendor FabSearch { TEXT("search_fab"), TEXT("fab"), TEXT("Fab provider not registered."), TEXT("fab"),
		HitListing | HitExtra, true, true, TEXT("owned_library"), TEXT("note"), FabNote };
	// The account scopes need a sign-in that the provider checks inside Search, so no configuration check.
	const FSearchVendor VRoidSearch { TEXT("search_vroid"), TEXT("vroidhub"), TEXT("VRoid Hub provider not registered."), TEXT("vroid"),
		HitLicense | HitRigged | HitExtra, false, true, nullptr, TEXT("next_step"), VRoidNextStep };
	const FSearchVendor VRoidList { TEXT("list_vroid_models"), TEXT("vroidhub"), TEXT("VRoid Hub provider not registered."), TEXT("vroid"),
		HitLicense | HitRigged | HitExtra, false, true, nullptr, TEXT("next_step"), VRoidNextStep };

	TSharedPtr<FJsonObject> MakeHitJson(const FAssetImportSearchHit& Hit, uint32 Members)
	{
		TSharedPtr<FJsonObject> Json = MakeShared<FJsonObject>();
		Json->SetStringField(TEXT("uid"), Hit.Uid);
		Json->SetStringField(TEXT("name"), Hit.Name);
		Json->SetStringField(TEXT("author"), Hit.Author);
		if (Members & HitLicense)
		{
			Json->SetStringField(TEXT("license"), Hit.License);
		}
		Json->SetStringField(TEXT("thumbnail_url"), Hit.ThumbnailUrl);
		Json->SetStringField(TEXT("viewer_url"), Hit.ViewerUrl);
		if (Members & HitVertexCount)
		{
			Json->SetNumberField(TEXT("vertex_count"), Hit.VertexCount);
		}
		if (Members & HitRigged)
		{
			Json->SetBoolField(TEXT("rigged"), Hit.bRigged);
		}
		if (Members & HitAnimated)
		{
			Json->SetBoolField(TEXT("animated"), Hit.bAnimated);
		}
		if (Members & HitListing)
		{
			Json->SetStringField(TEXT("asset_type"), Hit.AssetType);
			Json->SetBoolField(TEXT("is_free"), Hit.bIsFree);
			if (!Hit.Price.IsEmpty())
			{
				Json->SetStringField(TEXT("price"), Hit.Price);
			}
		}
		if (Members & HitExtra)
		{
			// A key already written keeps its place and takes the extra value.
			for (const TPair<FString, FString>& Entry : Hit.Extra)
			{
				Json->SetStringField(Entry.Key, Entry.Value);
			}
		}
		return Json;
	}

	TSharedPtr<FJsonObject> MakeSearchResultJson(const FSearchVendor& Vendor, const FAssetImportSearchResult& Result)
	{
		TArray<TSharedPtr<FJsonValue>> Hits;
		for (const FAssetImportSearchHit& Hit : Result.Hits)
		{
			Hits.Add(MakeShared<FJsonValueObject>(MakeHitJson(Hit, Vendor.HitMembers)));
		}
		TSharedPtr<FJsonObject> Json = MakeShared<FJsonObject>();
		Json->SetStringField(TEXT("source"), Vendor.Source);
		if (Vendor.ScopeValue)
		{
			Json->SetStringField(TEXT("scope"), Vendor.ScopeValue);
		}
		Json->SetNumberField(TEXT("count"), Hits.Num());
		Json->SetArrayField(TEXT("results"), Hits);
		if (Vendor.TrailingKey)
		{
			Json->SetStringField(Vendor.TrailingKey, Vendor.TrailingValue);
		}
		return Json;
	}

	// Resolves the provider, creates the job, starts the search and answers queued.
	FTessaronActionResult StartSearch(const FSearchVendor& Vendor, const FAssetImportSearchRequest& Request)
	{
		TOptional<FTessaronActionResult> Refusal;
		ITessaronAssetImportProvider* Provider = ResolveProvider(Vendor.VendorId, Vendor.NotRegistered, Vendor.bCheckConfigured, Refusal);
		if (!Provider)
		{
			return *Refusal;
		}
		const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(Namespace, Vendor.Action);
		const FSearchVendor* VendorPtr = &Vendor;
		Provider->Search(Request, JobId, [JobId, VendorPtr](FAssetImportSearchResult Result)
		{
			if (!Result.bSuccess)
			{
				FTessaronAsyncJobRegistry::Get().FailJob(JobId, Result.Error);
				return;
			}
			FTessaronAsyncJobRegistry::Get().CompleteJob(JobId, MakeSearchResultJson(*VendorPtr, Result));
		});
		return Queued(JobId, SearchPollHint, nullptr, Vendor.bPollHint ? TEXT("poll_hint") : nullptr);
	}

	using FRequestReader = TFunctionRef<TOptional<FTessaronActionResult>(const TSharedPtr<FJsonObject>&, FAssetImportSearchRequest&)>;

	// The preamble, then the vendor's parameters over the defaults, then the provider and the job.
	FTessaronActionResult HandleSearch(const FSearchVendor& Vendor, const TSharedPtr<FJsonObject>& Params, FRequestReader ReadRequest)
	{
		if (TOptional<FTessaronActionResult> Refusal = CheckPreamble(Params))
		{
			return *Refusal;
		}
		FAssetImportSearchRequest Request;
		if (TOptional<FTessaronActionResult> Refusal = ReadRequest(Params, Request))
		{
			return *Refusal;
		}
		return StartSearch(Vendor, Request);
	}

	// query (string) and limit (integer, passed on unbounded), then AssetType and Category where asked.
	TOptional<FTessaronActionResult> ReadCatalogueQuery(const TSharedPtr<FJsonObject>& Params, FAssetImportSearchRequest& Request, bool bAssetType,
		bool bCategory)
	{
		Request.Query = StringParam(Params, TEXT("query"), FString());
		Request.Limit = IntParam(Params, TEXT("limit"), Request.Limit);
		if (bAssetType)
		{
			Request.AssetType = StringParam(Params, TEXT("asset_type"), FString());
		}
		if (bCategory)
		{
			Request.Category = StringParam(Params, TEXT("category"), FString());
		}
		return {};
	}
}

namespace TessaronAssetImport::Handlers
{
	using namespace TessaronAssetImportSearchLocal;

	FTessaronActionResult HandleSearchSketchfab(const TSharedPtr<FJsonObject>& Params)
	{
		return HandleSearch(SketchfabSearch, Params, [](const TSharedPtr<FJsonObject>& In, FAssetImportSearchRequest& Request)
		{
			Request.bRigged = BoolParam(In, TEXT("rigged"), false);
			Request.bAnimated = BoolParam(In, TEXT("animated"), false);
			return ReadCatalogueQuery(In, Request, false, false);
		});
	}

	FTessaronActionResult HandleSearchPolyHaven(const TSharedPtr<FJsonObject>& Params)
	{
		return HandleSearch(PolyHavenSearch, Params, [](const TSharedPtr<FJsonObject>& In, FAssetImportSearchRequest& Request)
		{
			return ReadCatalogueQuery(In, Request, true, true);
		});
	}

	FTessaronActionResult HandleSearchAmbientCg(const TSharedPtr<FJsonObject>& Params)
	{
		return HandleSearch(AmbientCgSearch, Params, [](const TSharedPtr<FJsonObject>& In, FAssetImportSearchRequest& Request)
		{
			return ReadCatalogueQuery(In, Request, true, false);
		});
	}

	FTessaronActionResult HandleSearchQuaternius(const TSharedPtr<FJsonObject>& Params)
	{
		return HandleSearch(QuaterniusSearch, Params, [](const TSharedPtr<FJsonObject>& In, FAssetImportSearchRequest& Request)
		{
			return ReadCatalogueQuery(In, Request, false, false);
		});
	}

	FTessaronActionResult HandleSearchFab(const TSharedPtr<FJsonObject>& Params)
	{
		return HandleSearch(FabSearch, Params, [](const TSharedPtr<FJsonObject>& In, FAssetImportSearchRequest& Request)
		{
			return ReadCatalogueQuery(In, Request, false, false);
		});
	}

	FTessaronActionResult HandleSearchVRoid(const TSharedPtr<FJsonObject>& Params)
	{
		return HandleSearch(VRoidSearch, Params, [](const TSharedPtr<FJsonObject>& In, FAssetImportSearchRequest& Request) -> TOptional<FTessaronActionResult>
		{
			Request.Scope = TEXT("search");
			if (TOptional<FTessaronActionResult> Missing = ReadRequired(In, TEXT("query"), Request.Query))
			{
				return Missing;
			}
			Request.Limit = IntParam(In, TEXT("limit"), Request.Limit);
			Request.bDownloadableOnly = BoolParam(In, TEXT("downloadable_only"), true);
			return {};
		});
	}

	FTessaronActionResult HandleListVRoidModels(const TSharedPtr<FJsonObject>& Params)
	{
		return HandleSearch(VRoidList, Params, [](const TSharedPtr<FJsonObject>& In, FAssetImportSearchRequest& Request) -> TOptional<FTessaronActionResult>
		{
			// Every model of the account unless asked otherwise.
			Request.bDownloadableOnly = false;
			Request.Scope = StringParam(In, TEXT("scope"), TEXT("mine")).ToLower();
			if (Request.Scope != TEXT("mine") && Request.Scope != TEXT("hearts"))
			{
				return FTessaronActionResult::Error(TEXT("scope: use mine | hearts."), InvalidParams);
			}
			Request.Limit = IntParam(In, TEXT("limit"), Request.Limit);
			Request.bDownloadableOnly = BoolParam(In, TEXT("downloadable_only"), false);
			return {};
		});
	}
}
