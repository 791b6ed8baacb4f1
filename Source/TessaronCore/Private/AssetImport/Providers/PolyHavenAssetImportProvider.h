#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronAssetImportTypes.h"

// Poly Haven: a public CC0 catalog of models, PBR texture sets and HDRIs, no account needed. The API origin
// comes from AssetImportOrigins::PolyHavenApi(); page URLs are recognised on the real web site only.
class FPolyHavenAssetImportProvider : public ITessaronAssetImportProvider
{
public:
	virtual FString GetVendorId() const override { return TEXT("polyhaven"); }
	virtual FString GetDisplayName() const override { return TEXT("Poly Haven"); }
	virtual bool IsConfigured(FString& OutReason) const override;
	virtual bool TryParseUrl(const FString& Url, FString& OutModelUid) const override;
	virtual void Search(const FAssetImportSearchRequest& Request, const FString& JobId, FAssetImportSearchCallback OnDone) override;
	virtual void DownloadModel(const FAssetImportDownloadRequest& Request, const FString& JobId, FAssetImportDownloadCallback OnDone) override;
};

// The pieces of the provider that work on replies alone; free of state, callable from any thread.
namespace PolyHavenImport
{
	// The web site's origin for asset pages.
	inline constexpr const TCHAR* SiteOrigin = TEXT("https://polyhaven.com");

	// A number field of a reply as int32, its fraction dropped; false when absent, not a number or out of range
	// (a hostile reply), so no cast overflows.
	bool TryGetInt32Field(const TSharedPtr<FJsonObject>& Object, const TCHAR* Field, int32& OutValue);
	// A hit for one catalog entry ("/assets" member or "/info" reply).
	FAssetImportSearchHit MakePolyHavenHit(const FString& Slug, const TSharedPtr<FJsonObject>& Entry);
	// Slugs of a "/search" reply by score, highest first; equal scores keep the reply's order.
	TArray<FString> ParseSearchRanking(const TSharedPtr<FJsonObject>& Reply);
	// With a ranking: the ranked slugs that the listing holds, in ranked order. Without: the entries whose
	// name or tags contain Filter (all when empty) by download count, highest first. At most Limit hits.
	FAssetImportSearchResult MapListingToHits(bool bListingOk, const TSharedPtr<FJsonObject>& Listing, const FString& ListingError,
		const TArray<FString>* Ranking, const FString& Filter, int32 Limit);

	// Resolution tiers, largest first.
	const TArray<FString>& ResolutionTiers();
	// The wanted tier when the node has it, else the nearest smaller one, else the nearest larger; empty when none.
	FString PickResolutionTier(const TSharedPtr<FJsonObject>& Node, const FString& Wanted);
	// Under Node[Tier], the first of Formats with a non-empty "url": false when none.
	bool PickFormatUrl(const TSharedPtr<FJsonObject>& Node, const FString& Tier, const TArray<FString>& Formats, FString& OutFormat, FString& OutUrl);

	struct FPolyHavenModelFiles
	{
		FString Url;
		FString FileName;
		FString Resolution;
		// Relative path beside the model file → URL, in the reply's order.
		TArray<TPair<FString, FString>> Include;
	};
	// The first of gltf, fbx, blend that the file map offers with a URL; false with the error otherwise.
	bool ResolveModelFiles(const TSharedPtr<FJsonObject>& FileMap, const FString& WantedTier, FString& OutFormat, FPolyHavenModelFiles& OutFiles,
		FString& OutError);

	// <intermediate>/TessaronAssetImport/polyhaven/<Slug>, created when missing.
	FString MakePolyHavenStagingDir(const FString& Slug);
}
