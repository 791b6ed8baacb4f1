#include "Seams/TessaronAssetImportSeam.h"

#include "TessaronLog.h"

FString FTessaronUnbuiltImportProvider::NotBuilt() const
{
	return FString::Printf(TEXT("%s import is not built yet."), *DisplayName);
}

bool FTessaronUnbuiltImportProvider::IsConfigured(FString& OutReason) const
{
	OutReason = NotBuilt();
	return false;
}

void FTessaronUnbuiltImportProvider::Search(const FAssetImportSearchRequest& Request, const FString& JobId, FAssetImportSearchCallback OnComplete)
{
	FAssetImportSearchResult Result;
	Result.Error = NotBuilt();
	OnComplete(MoveTemp(Result));
}

void FTessaronUnbuiltImportProvider::DownloadModel(const FAssetImportDownloadRequest& Request, const FString& JobId, FAssetImportDownloadCallback OnComplete)
{
	FAssetImportDownloadResult Result;
	Result.Error = NotBuilt();
	OnComplete(MoveTemp(Result));
}
