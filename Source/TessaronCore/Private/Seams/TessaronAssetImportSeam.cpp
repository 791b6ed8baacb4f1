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

namespace TessaronFabAuth
{
	bool IsLoggedIn()
	{
		return false;
	}

	bool LoadAccount(FFabAccount& OutAccount)
	{
		return false;
	}

	bool EnsureValidToken(FString& OutAccessToken, FFabAccount& OutAccount, FString& OutError)
	{
		OutError = TEXT("Not signed in to Epic/Fab. Run import.fab_login (call it with no args first for the login URL).");
		return false;
	}

	bool Refresh(FFabAccount& InOutAccount, FString& OutError)
	{
		OutError = TEXT("Fab sign-in is not part of this build.");
		return false;
	}
}

namespace TessaronAssetImport::VRoidHubAuth
{
	void InitializeWebRoutes()
	{
		UE_LOG(LogTessaron, Verbose, TEXT("VRoid Hub callback route deferred: the VRoid Hub sign-in is not part of this build"));
	}

	void ShutdownWebRoutes()
	{
	}
}
