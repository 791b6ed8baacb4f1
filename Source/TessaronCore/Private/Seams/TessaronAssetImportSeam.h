#pragma once

// Stop-gap for the asset-import subsystem (provider registry, providers, the `import` actions, the Fab
// and VRoid Hub sign-ins) until the issue that builds it replaces this file. The registry holds
// providers by vendor id as the real one will; the providers carry only their vendor id, the actions
// register nothing, nobody is ever signed in to Fab and the VRoid Hub callback page is never mounted.

#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"
#include "Misc/DateTime.h"
#include "Seams/TessaronAssetGenSeam.h"
#include "Templates/UniquePtr.h"

class FTessaronToolRegistry;

class ITessaronAssetImportProvider
{
public:
	virtual ~ITessaronAssetImportProvider() = default;
	virtual FString GetVendorId() const = 0;
};

class FTessaronAssetImportRegistry : public TTessaronGenProviderRegistry<ITessaronAssetImportProvider>
{
public:
	static FTessaronAssetImportRegistry& Get();

private:
	FTessaronAssetImportRegistry() = default;
};

class FSketchfabAssetImportProvider : public ITessaronAssetImportProvider
{
public:
	virtual FString GetVendorId() const override { return TEXT("sketchfab"); }
};

class FPolyHavenAssetImportProvider : public ITessaronAssetImportProvider
{
public:
	virtual FString GetVendorId() const override { return TEXT("polyhaven"); }
};

class FAmbientCGAssetImportProvider : public ITessaronAssetImportProvider
{
public:
	virtual FString GetVendorId() const override { return TEXT("ambientcg"); }
};

class FQuaterniusAssetImportProvider : public ITessaronAssetImportProvider
{
public:
	virtual FString GetVendorId() const override { return TEXT("quaternius"); }
};

class FVRoidAssetImportProvider : public ITessaronAssetImportProvider
{
public:
	virtual FString GetVendorId() const override { return TEXT("vroidhub"); }
};

class FFabAssetImportProvider : public ITessaronAssetImportProvider
{
public:
	virtual FString GetVendorId() const override { return TEXT("fab"); }
};

// The `import` actions; registers nothing until the import subsystem is built.
struct FTessaronAssetImportActions
{
	static void Register(FTessaronToolRegistry& Registry);
};

struct FFabAccount
{
	FString AccessToken;
	FString RefreshToken;
	FDateTime AccessTokenExpiresUtc;
	FString AccountId;
	FString DisplayName;
};

// No Epic account store exists yet: nobody is signed in and nothing can be refreshed.
namespace TessaronFabAuth
{
	bool IsLoggedIn();
	bool LoadAccount(FFabAccount& OutAccount);
	bool EnsureValidToken(FString& OutAccessToken, FFabAccount& OutAccount, FString& OutError);
	bool Refresh(FFabAccount& InOutAccount, FString& OutError);
}

namespace TessaronAssetImport::VRoidHubAuth
{
	// The sign-in callback page is not built yet, so the route stays deferred.
	void InitializeWebRoutes();
	void ShutdownWebRoutes();
}
