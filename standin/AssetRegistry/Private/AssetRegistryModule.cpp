// The AssetRegistry module: owns the registry while it is loaded.
#include "AssetRegistry/AssetRegistryModule.h"

#include "AssetRegistryImpl.h"

void FAssetRegistryModule::StartupModule()
{
	Registry = MakeUnique<FStandInAssetRegistry>();
	StandIn::SetAssetRegistrySingleton(Registry.Get());
}

void FAssetRegistryModule::ShutdownModule()
{
	StandIn::SetAssetRegistrySingleton(nullptr);
	Registry.Reset();
}

IAssetRegistry& FAssetRegistryModule::Get() const
{
	return *Registry;
}

IAssetRegistry& FAssetRegistryModule::GetRegistry()
{
	return FModuleManager::LoadModuleChecked<FAssetRegistryModule>(TEXT("AssetRegistry")).Get();
}

void FAssetRegistryModule::AssetCreated(UObject* NewAsset)
{
	GetRegistry().AssetCreated(NewAsset);
}

void FAssetRegistryModule::AssetDeleted(UObject* DeletedAsset)
{
	GetRegistry().AssetDeleted(DeletedAsset);
}

void FAssetRegistryModule::AssetRenamed(const UObject* RenamedAsset, const FString& OldObjectPath)
{
	GetRegistry().AssetRenamed(RenamedAsset, OldObjectPath);
}

IMPLEMENT_MODULE(FAssetRegistryModule, AssetRegistry)
