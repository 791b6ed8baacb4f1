#pragma once

// VRoid Hub: keyword search of public VRM avatars (anonymous), the signed-in user's own and hearted models,
// model page URLs, and the download of one model through a download licence, all in game-thread HTTP
// completions. Tokens come from the VRoid Hub sign-in and never appear in a result or a log line.

#include "CoreMinimal.h"
#include "TessaronAssetImportTypes.h"

namespace TessaronAssetImport
{
	struct FVRoidHubCharacterModel;
}

class FVRoidAssetImportProvider : public ITessaronAssetImportProvider
{
public:
	virtual FString GetVendorId() const override { return TEXT("vroidhub"); }
	virtual FString GetDisplayName() const override { return TEXT("VRoid Hub"); }
	virtual bool IsConfigured(FString& OutReason) const override;
	virtual bool TryParseUrl(const FString& Url, FString& OutModelUid) const override;
	virtual void Search(const FAssetImportSearchRequest& Request, const FString& JobId, FAssetImportSearchCallback OnComplete) override;
	virtual void DownloadModel(const FAssetImportDownloadRequest& Request, const FString& JobId, FAssetImportDownloadCallback OnComplete) override;
};

namespace VRoidImport
{
	constexpr int32 DefaultCount = 24;
	constexpr int32 MaxCount = 100;

	// "VRoidHub-VRM1 (<licence url>)", "VRoidHub-VRM0 (<licence name>)", without the parentheses when the
	// text is empty, or "VRoidHub" for a model of unknown format.
	FString LicenseLabel(const TessaronAssetImport::FVRoidHubCharacterModel& Model);
	// A search hit: rigged, asset type "vrm", Extra "downloadable" then "author_id".
	FAssetImportSearchHit HitFromModel(const TessaronAssetImport::FVRoidHubCharacterModel& Model);
	// Limit when above 0, else 24; at most 100.
	int32 EffectiveCount(int32 Limit);
	// The first page of a scope ("search", "mine" or "hearts", already lower-cased); empty for any other scope.
	FString FirstPagePath(const FString& LowerScope, const FString& Query, int32 Count, bool bDownloadableOnly);
}
