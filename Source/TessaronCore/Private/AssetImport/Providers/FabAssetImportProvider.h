#pragma once

// Fab: the signed-in user's owned Fab library (and legacy Marketplace items that only the launcher's vault
// lists), searched and installed through its build manifests. Every network step blocks a background worker.

#include "CoreMinimal.h"
#include "Dom/JsonValue.h"
#include "TessaronAssetImportTypes.h"

struct FFabLibraryEntry;
struct FFabVaultEntry;

class FFabAssetImportProvider : public ITessaronAssetImportProvider
{
public:
	virtual FString GetVendorId() const override { return TEXT("fab"); }
	virtual FString GetDisplayName() const override { return TEXT("Fab (Epic)"); }
	virtual bool IsConfigured(FString& OutReason) const override;
	virtual bool TryParseUrl(const FString& Url, FString& OutModelUid) const override;
	virtual void Search(const FAssetImportSearchRequest& Request, const FString& JobId, FAssetImportSearchCallback OnComplete) override;
	virtual void DownloadModel(const FAssetImportDownloadRequest& Request, const FString& JobId, FAssetImportDownloadCallback OnComplete) override;

	// The worker bodies; each calls OnDone exactly once.
	static void RunSearch(const FAssetImportSearchRequest& Request, const FString& JobId, const FAssetImportSearchCallback& OnDone);
	static void RunDownload(const FAssetImportDownloadRequest& Request, const FString& JobId, const FAssetImportDownloadCallback& OnDone);
};

namespace FabImport
{
	FAssetImportSearchHit HitFromLibraryEntry(const FFabLibraryEntry& Entry, const FString& ArtifactId);
	FAssetImportSearchHit HitFromVaultEntry(const FFabVaultEntry& Entry);
	// A launcher vault element, read as strings.
	FFabVaultEntry VaultEntryFromJson(const FJsonObject& Element);
	// The object elements of the vault list, in order.
	TArray<FFabVaultEntry> ReadVaultEntries(const TArray<TSharedPtr<FJsonValue>>& Vault);
	// Engine installs the vault lists beside content ("ue" namespace with a "UE_" app, or "UnrealEngine").
	bool IsEngineVaultEntry(const FFabVaultEntry& Entry);
	// Hits wanted for a request limit: 24 when below 1, at most 100.
	int32 ClampLimit(int32 Limit);
}
