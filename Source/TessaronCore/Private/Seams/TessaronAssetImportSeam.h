#pragma once

// Stop-gap for an asset-import provider that is not built yet: it claims no URL and fails every call.

#include "CoreMinimal.h"
#include "AssetImport/Providers/TessaronFabAuth.h"
#include "HAL/CriticalSection.h"
#include "TessaronAssetImportActions.h"
#include "TessaronAssetImportRegistry.h"
#include "Templates/UniquePtr.h"
#include "AssetImport/Providers/AmbientCGAssetImportProvider.h"
#include "AssetImport/Providers/FabAssetImportProvider.h"
#include "AssetImport/Providers/PolyHavenAssetImportProvider.h"
#include "AssetImport/Providers/QuaterniusAssetImportProvider.h"
#include "AssetImport/Providers/SketchfabAssetImportProvider.h"
#include "AssetImport/Providers/VRoidAssetImportProvider.h"

class FTessaronToolRegistry;

// The six online libraries until their providers are built: each claims no URL, is never configured and
// fails every search and download with "<name> import is not built yet.".
class FTessaronUnbuiltImportProvider : public ITessaronAssetImportProvider
{
public:
	FTessaronUnbuiltImportProvider(const TCHAR* InVendorId, const TCHAR* InDisplayName) : VendorId(InVendorId), DisplayName(InDisplayName) {}

	virtual FString GetVendorId() const override { return VendorId; }
	virtual FString GetDisplayName() const override { return DisplayName; }
	virtual bool IsConfigured(FString& OutReason) const override;
	virtual bool TryParseUrl(const FString& Url, FString& OutModelUid) const override { return false; }
	virtual void Search(const FAssetImportSearchRequest& Request, const FString& JobId, FAssetImportSearchCallback OnComplete) override;
	virtual void DownloadModel(const FAssetImportDownloadRequest& Request, const FString& JobId, FAssetImportDownloadCallback OnComplete) override;

private:
	FString NotBuilt() const;

	FString VendorId;
	FString DisplayName;
};
