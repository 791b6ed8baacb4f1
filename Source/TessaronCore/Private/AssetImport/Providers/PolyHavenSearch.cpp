#include "AssetImport/Providers/PolyHavenAssetImportProvider.h"

#include "AssetImport/AssetImportOrigins.h"
#include "AssetImport/Providers/ImportProviderFiles.h"
#include "AssetImportHttp.h"
#include "Internationalization/Regex.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronLogCategories.h"
#include "TessaronSettings.h"

#include <algorithm>

namespace PolyHavenSearchLocal
{
	constexpr int32 DefaultLimit = 24;
	constexpr int32 MaxLimit = 100;

	// Returns the entry's text fields lower-cased for the client-side filter.
	bool EntryMatches(const FAssetImportSearchHit& Hit, const TSharedPtr<FJsonObject>& Entry, const FString& Filter)
	{
		if (Filter.IsEmpty() || Hit.Name.ToLower().Contains(Filter))
		{
			return true;
		}
		const TArray<TSharedPtr<FJsonValue>>* Tags = nullptr;
		if (Entry->TryGetArrayField(TEXT("tags"), Tags))
		{
			for (const TSharedPtr<FJsonValue>& Tag : *Tags)
			{
				FString Text;
				if (Tag.IsValid() && Tag->TryGetString(Text) && Text.ToLower().Contains(Filter))
				{
					return true;
				}
			}
		}
		return false;
	}

	void Finish(const FString& JobId, FAssetImportSearchCallback& OnDone, FAssetImportSearchResult Result)
	{
		if (Result.bSuccess)
		{
			FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 1.0f, FString::Printf(TEXT("Poly Haven: %d results"), Result.Hits.Num()));
		}
		OnDone(MoveTemp(Result));
	}
}

namespace PolyHavenImport
{
	bool TryGetInt32Field(const TSharedPtr<FJsonObject>& Object, const TCHAR* Field, int32& OutValue)
	{
		double Number = 0.0;
		if (!Object.IsValid() || !Object->TryGetNumberField(Field, Number) || !(Number > -2147483649.0 && Number < 2147483648.0))
		{
			return false;
		}
		OutValue = static_cast<int32>(Number);
		return true;
	}

	FAssetImportSearchHit MakePolyHavenHit(const FString& Slug, const TSharedPtr<FJsonObject>& Entry)
	{
		FAssetImportSearchHit Hit;
		Hit.Uid = Slug;
		Hit.License = TEXT("CC0");
		Hit.ViewerUrl = FString(SiteOrigin) + TEXT("/a/") + Slug;
		if (!Entry.IsValid())
		{
			Hit.Name = Slug;
			return Hit;
		}
		if (!Entry->TryGetStringField(TEXT("name"), Hit.Name) || Hit.Name.IsEmpty())
		{
			Hit.Name = Slug;
		}
		const TSharedPtr<FJsonObject>* Authors = nullptr;
		if (Entry->TryGetObjectField(TEXT("authors"), Authors) && Authors && Authors->IsValid())
		{
			for (const auto& Author : (*Authors)->Values)
			{
				Hit.Author = Author.Key;
				break;
			}
		}
		Entry->TryGetStringField(TEXT("thumbnail_url"), Hit.ThumbnailUrl);
		int32 Polycount = 0;
		if (TryGetInt32Field(Entry, TEXT("polycount"), Polycount))
		{
			Hit.VertexCount = (Polycount >= 0 && Polycount < MAX_int32) ? Polycount : 0;
		}
		return Hit;
	}

	TArray<FString> ParseSearchRanking(const TSharedPtr<FJsonObject>& Reply)
	{
		TArray<TPair<double, FString>> Scored;
		const TArray<TSharedPtr<FJsonValue>>* Results = nullptr;
		if (Reply.IsValid() && Reply->TryGetArrayField(TEXT("results"), Results))
		{
			for (const TSharedPtr<FJsonValue>& Item : *Results)
			{
				const TSharedPtr<FJsonObject>* Object = nullptr;
				FString Slug;
				if (!Item.IsValid() || !Item->TryGetObject(Object) || !Object || !(*Object)->TryGetStringField(TEXT("slug"), Slug) || Slug.IsEmpty())
				{
					continue;
				}
				double Score = 0.0;
				(*Object)->TryGetNumberField(TEXT("score"), Score);
				Scored.Add(TPair<double, FString>(Score, Slug));
			}
		}
		std::stable_sort(Scored.begin(), Scored.end(), [](const TPair<double, FString>& A, const TPair<double, FString>& B) { return A.Key > B.Key; });
		TArray<FString> Slugs;
		for (const TPair<double, FString>& Pair : Scored)
		{
			Slugs.Add(Pair.Value);
		}
		return Slugs;
	}

	FAssetImportSearchResult MapListingToHits(bool bListingOk, const TSharedPtr<FJsonObject>& Listing, const FString& ListingError,
		const TArray<FString>* Ranking, const FString& Filter, int32 Limit)
	{
		FAssetImportSearchResult Result;
		if (!bListingOk || !Listing.IsValid())
		{
			Result.Error = ListingError.IsEmpty() ? FString(TEXT("empty response")) : ListingError;
			return Result;
		}
		Result.bSuccess = true;
		if (Ranking)
		{
			for (const FString& Slug : *Ranking)
			{
				if (Result.Hits.Num() >= Limit)
				{
					break;
				}
				const TSharedPtr<FJsonObject>* Entry = nullptr;
				if (Listing->TryGetObjectField(Slug, Entry) && Entry && Entry->IsValid())
				{
					Result.Hits.Add(MakePolyHavenHit(Slug, *Entry));
				}
			}
			return Result;
		}
		TArray<TPair<double, FAssetImportSearchHit>> Kept;
		for (const auto& Member : Listing->Values)
		{
			const TSharedPtr<FJsonObject>* Entry = nullptr;
			if (!Member.Value.IsValid() || !Member.Value->TryGetObject(Entry) || !Entry || !Entry->IsValid())
			{
				continue;
			}
			FAssetImportSearchHit Hit = MakePolyHavenHit(Member.Key, *Entry);
			if (!PolyHavenSearchLocal::EntryMatches(Hit, *Entry, Filter))
			{
				continue;
			}
			double Weight = 0.0;
			(*Entry)->TryGetNumberField(TEXT("download_count"), Weight);
			Kept.Add(TPair<double, FAssetImportSearchHit>(Weight, MoveTemp(Hit)));
		}
		std::stable_sort(Kept.begin(), Kept.end(),
			[](const TPair<double, FAssetImportSearchHit>& A, const TPair<double, FAssetImportSearchHit>& B) { return A.Key > B.Key; });
		for (TPair<double, FAssetImportSearchHit>& Pair : Kept)
		{
			if (Result.Hits.Num() >= Limit)
			{
				break;
			}
			Result.Hits.Add(MoveTemp(Pair.Value));
		}
		return Result;
	}
}

bool FPolyHavenAssetImportProvider::IsConfigured(FString& OutReason) const
{
	return TessaronImportProviderFiles::CheckImportSwitches(&UTessaronSettings::bPolyHavenEnabled,
		TEXT("Poly Haven is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → Poly Haven."), OutReason);
}

bool FPolyHavenAssetImportProvider::TryParseUrl(const FString& Url, FString& OutModelUid) const
{
	OutModelUid.Empty();
	const FRegexPattern Pattern(TEXT("^https?://(?:www\\.)?polyhaven\\.com/a/([A-Za-z0-9_-]+)(?:[/?#]|$)"));
	FRegexMatcher Matcher(Pattern, Url);
	if (!Matcher.FindNext())
	{
		return false;
	}
	OutModelUid = Matcher.GetCaptureGroup(1);
	return true;
}

void FPolyHavenAssetImportProvider::Search(const FAssetImportSearchRequest& Request, const FString& JobId, FAssetImportSearchCallback OnDone)
{
	using namespace PolyHavenSearchLocal;
	FString Reason;
	if (!IsConfigured(Reason))
	{
		FAssetImportSearchResult Result;
		Result.Error = Reason;
		OnDone(MoveTemp(Result));
		return;
	}
	FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.1f, TEXT("Poly Haven: fetching catalog"));

	FString Type = Request.AssetType.ToLower();
	if (Type.IsEmpty())
	{
		Type = TEXT("models");
	}
	if (Type != TEXT("models") && Type != TEXT("textures") && Type != TEXT("hdris"))
	{
		FAssetImportSearchResult Result;
		Result.Error = FString::Printf(TEXT("Unsupported asset_type '%s'. Use models | textures | hdris."), *Request.AssetType);
		OnDone(MoveTemp(Result));
		return;
	}
	const FString Base = AssetImportOrigins::PolyHavenApi();
	FString ListingUrl = Base + TEXT("/assets?t=") + AssetImportHttp::PercentEncode(Type);
	if (!Request.Category.IsEmpty())
	{
		ListingUrl += TEXT("&c=") + AssetImportHttp::PercentEncode(Request.Category.ToLower());
	}
	const int32 Limit = Request.Limit < 1 ? DefaultLimit : FMath::Min(Request.Limit, MaxLimit);

	// Fetches the listing and maps it; the one place OnDone is called after the requests.
	auto FetchListing = [JobId, ListingUrl, Limit](TSharedPtr<TArray<FString>> Ranking, FString Filter, FAssetImportSearchCallback Done)
	{
		AssetImportHttp::GetJson(ListingUrl, {}, [JobId, Limit, Ranking, Filter, Done](bool bOk, const TSharedPtr<FJsonObject>& Json, const FString& Error) mutable
		{
			Finish(JobId, Done, PolyHavenImport::MapListingToHits(bOk, Json, Error, Ranking.Get(), Filter, Limit));
		});
	};

	if (Request.Query.IsEmpty())
	{
		FetchListing(nullptr, FString(), MoveTemp(OnDone));
		return;
	}
	const FString SearchUrl = Base + TEXT("/search?q=") + AssetImportHttp::PercentEncode(Request.Query) + TEXT("&t=") + AssetImportHttp::PercentEncode(Type);
	const FString Filter = Request.Query.ToLower();
	AssetImportHttp::GetJson(SearchUrl, {}, [FetchListing, Filter, OnDone = MoveTemp(OnDone)](bool bOk, const TSharedPtr<FJsonObject>& Json, const FString& Error) mutable
	{
		if (bOk && Json.IsValid())
		{
			FetchListing(MakeShared<TArray<FString>>(PolyHavenImport::ParseSearchRanking(Json)), FString(), MoveTemp(OnDone));
			return;
		}
		UE_LOG(LogPolyHavenImport, Warning, TEXT("Poly Haven /search failed (%s) — falling back to client-side filter"), *Error);
		FetchListing(nullptr, Filter, MoveTemp(OnDone));
	});
}
