#include "AssetImport/Providers/FabApi.h"

#include "AssetImport/AssetImportOrigins.h"
#include "GenericPlatform/GenericPlatformHttp.h"

namespace FabEndpoints
{
	FString EpicAccount()
	{
		return AssetImportOrigins::BaseFromEnvironment(TEXT("DRAVIK_EPIC_ACCOUNT_URL"), TEXT("https://account-public-service-prod.ol.epicgames.com"));
	}

	FString EpicWeb()
	{
		return AssetImportOrigins::BaseFromEnvironment(TEXT("DRAVIK_EPIC_WEB_URL"), TEXT("https://www.epicgames.com"));
	}

	FString Fab()
	{
		return AssetImportOrigins::BaseFromEnvironment(TEXT("DRAVIK_FAB_URL"), TEXT("https://www.fab.com"));
	}

	FString EpicLauncher()
	{
		return AssetImportOrigins::BaseFromEnvironment(TEXT("DRAVIK_EPIC_LAUNCHER_URL"), TEXT("https://launcher-public-service-prod06.ol.epicgames.com"));
	}

	FString EpicCatalog()
	{
		return AssetImportOrigins::BaseFromEnvironment(TEXT("DRAVIK_EPIC_CATALOG_URL"), TEXT("https://catalog-public-service-prod06.ol.epicgames.com"));
	}

	FString LibraryPageUrl()
	{
		// Shown to users: always the real site.
		return TEXT("https://www.fab.com/library");
	}

	FString VaultListUrl()
	{
		return EpicLauncher() + TEXT("/launcher/api/public/assets/Windows?label=Live");
	}

	FString ManifestDescriptorUrl(const FString& Platform, const FString& Namespace, const FString& CatalogItemId, const FString& AppName)
	{
		return FString::Printf(TEXT("%s/launcher/api/public/assets/v2/platform/%s/namespace/%s/catalogItem/%s/app/%s/label/Live"), *EpicLauncher(),
			*FGenericPlatformHttp::UrlEncode(Platform), *FGenericPlatformHttp::UrlEncode(Namespace), *FGenericPlatformHttp::UrlEncode(CatalogItemId),
			*FGenericPlatformHttp::UrlEncode(AppName));
	}

	bool MayCarryAccessToken(const FString& Url)
	{
		for (const FString& Base : { Fab(), EpicLauncher(), EpicCatalog() })
		{
			if (AssetImportOrigins::IsOnOrigin(Url, Base))
			{
				return true;
			}
		}
		return false;
	}
}
