// Stand-in for the engine's AssetRegistry/AssetRegistryModule.h: the module that owns the asset registry.
#pragma once

#include "CoreMinimal.h"
#include "AssetRegistry/IAssetRegistry.h"
#include "Modules/ModuleInterface.h"
#include "Modules/ModuleManager.h"

#ifndef ASSETREGISTRY_API
#define ASSETREGISTRY_API
#endif

class ASSETREGISTRY_API FAssetRegistryModule : public IModuleInterface
{
public:
	void StartupModule() override;
	void ShutdownModule() override;

	IAssetRegistry& Get() const;
	// Loads the module when needed.
	static IAssetRegistry& GetRegistry();

	// Tell the registry about assets made, deleted or renamed in memory.
	static void AssetCreated(UObject* NewAsset);
	static void AssetDeleted(UObject* DeletedAsset);
	static void AssetRenamed(const UObject* RenamedAsset, const FString& OldObjectPath);

private:
	TUniquePtr<IAssetRegistry> Registry;
};
