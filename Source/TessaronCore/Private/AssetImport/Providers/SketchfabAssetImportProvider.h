#pragma once

// Sketchfab: searches the data API page by page and downloads one model's glTF, USDZ or source archive,
// all in game-thread HTTP completions. Every API request carries the user's personal token.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronAssetImportTypes.h"

class FSketchfabAssetImportProvider : public ITessaronAssetImportProvider
{
public:
	virtual FString GetVendorId() const override { return TEXT("sketchfab"); }
	virtual FString GetDisplayName() const override { return TEXT("Sketchfab"); }
	virtual bool IsConfigured(FString& OutReason) const override;
	virtual bool TryParseUrl(const FString& Url, FString& OutModelUid) const override;
	virtual void Search(const FAssetImportSearchRequest& Request, const FString& JobId, FAssetImportSearchCallback OnComplete) override;
	virtual void DownloadModel(const FAssetImportDownloadRequest& Request, const FString& JobId, FAssetImportDownloadCallback OnComplete) override;
};

namespace SketchfabImport
{
	// The data API's origin; DRAVIK_SKETCHFAB_API_URL points it elsewhere (a loopback fake).
	FString ApiBase();
	// The licence name for a licence slug ("by-nc" → "CC-BY-NC"); unknown slugs pass unchanged.
	FString LicenseFromSlug(const FString& Slug);
	// The licence name read from a human label such as "CC Attribution-NonCommercial-ShareAlike".
	FString LicenseFromLabel(const FString& Label);
	// A search result or model record as a hit.
	FAssetImportSearchHit HitFromModel(const FJsonObject& Model);
	// The keys of the download reply tried for a requested format, in order (none for an unknown format).
	TArray<FString> DownloadKeysForFormat(const FString& LowerFormat);
}
