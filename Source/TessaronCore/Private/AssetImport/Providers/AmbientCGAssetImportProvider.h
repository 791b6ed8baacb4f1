#pragma once

// ambientCG: free CC0 PBR materials and HDRIs through the public v3 assets API. Searches and the metadata
// request run in game-thread completions; the archive is downloaded, written and unpacked on a worker.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronAssetImportTypes.h"

class FAmbientCGAssetImportProvider : public ITessaronAssetImportProvider
{
public:
	virtual FString GetVendorId() const override { return TEXT("ambientcg"); }
	virtual FString GetDisplayName() const override { return TEXT("ambientCG"); }
	virtual bool IsConfigured(FString& OutReason) const override;
	virtual bool TryParseUrl(const FString& Url, FString& OutModelUid) const override;
	virtual void Search(const FAssetImportSearchRequest& Request, const FString& JobId, FAssetImportSearchCallback OnComplete) override;
	virtual void DownloadModel(const FAssetImportDownloadRequest& Request, const FString& JobId, FAssetImportDownloadCallback OnComplete) override;
};

namespace AmbientCGImport
{
	// The assets endpoint; DRAVIK_AMBIENTCG_URL points its origin elsewhere (a loopback fake).
	FString ApiEndpoint();
	FAssetImportSearchHit HitFromAsset(const FJsonObject& Asset);
	// The download attributes tried for a configured resolution, best first ("4K-JPG", …, or "2K", … for HDRIs).
	TArray<FString> AttributeCandidates(const FString& Resolution, bool bMaterial);
	// The texture role of an unpacked file from the ending of its base name, or empty.
	FString TextureRoleForFile(const FString& Path);
	// The archive's file name taken from the download URL's "file=" parameter (last path component), or
	// empty when the URL names none.
	FString ArchiveNameFromUrl(const FString& Url);
}
