#pragma once

// Quaternius publishes its free packs without an API: searches filter the catalog shipped with the plug-in
// (Resources/quaternius_catalog.json) and a download answers with the pack's page and how to import the ZIP.

#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"
#include "TessaronAssetImportTypes.h"

struct FQuaterniusPack
{
	FString Uid;
	FString Name;
	FString ThumbnailUrl;
	FString ViewerUrl;
	int32 FileCountEstimate = 0;
	TArray<FString> Tags;
};

class FQuaterniusAssetImportProvider : public ITessaronAssetImportProvider
{
public:
	virtual FString GetVendorId() const override { return TEXT("quaternius"); }
	virtual FString GetDisplayName() const override { return TEXT("Quaternius"); }
	virtual bool IsConfigured(FString& OutReason) const override;
	virtual bool TryParseUrl(const FString& Url, FString& OutModelUid) const override;
	// Both call OnComplete before they return, on the caller's thread.
	virtual void Search(const FAssetImportSearchRequest& Request, const FString& JobId, FAssetImportSearchCallback OnComplete) override;
	virtual void DownloadModel(const FAssetImportDownloadRequest& Request, const FString& JobId, FAssetImportDownloadCallback OnComplete) override;

private:
	// Loads the catalog once per provider; a failed load leaves it empty for the rest of the session.
	void EnsureCatalogLoaded();

	FCriticalSection Lock;
	bool bCatalogLoaded = false;
	// Keyed by uid, letter case ignored; iteration keeps the order packs were first added.
	TMap<FString, FQuaterniusPack> Catalog;
};
