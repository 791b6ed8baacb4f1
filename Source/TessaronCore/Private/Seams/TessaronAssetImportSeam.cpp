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
	namespace
	{
		const TCHAR* const FabSignInNotBuilt = TEXT("Fab sign-in is not built yet.");
	}

	FString GetLoginUrl()
	{
		return FString();
	}

	bool ExchangeAuthCode(const FString& AuthorizationCode, FFabAccount& InOutAccount, FString& OutError)
	{
		OutError = FabSignInNotBuilt;
		return false;
	}

	bool EnsureValidToken(FString& OutAccessToken, FFabAccount& OutAccount, FString& OutError)
	{
		OutError = LoadAccount(OutAccount)
			? FString(FabSignInNotBuilt)
			: FString(TEXT("Not signed in to Epic/Fab. Run import.fab_login (call it with no args first for the login URL)."));
		return false;
	}

	bool Refresh(FFabAccount& InOutAccount, FString& OutError)
	{
		OutError = FabSignInNotBuilt;
		return false;
	}
}
