// IAssetTools: asset creation through factories.
#include "AssetToolsModule.h"

#include "AssetRegistry/AssetRegistryModule.h"
#include "Factories/Factory.h"
#include "CoreGlobals.h"
#include "Misc/PackageName.h"
#include "Modules/ModuleManager.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

DEFINE_LOG_CATEGORY_STATIC(LogAssetTools, Log, All);

namespace AssetToolsStandIn
{
	class FAssetTools final : public IAssetTools
	{
	public:
		UObject* CreateAsset(const FString& AssetName, const FString& PackagePath, UClass* AssetClass, UFactory* Factory, FName CallingContext) override
		{
			const FString PackageName = PackagePath + TEXT("/") + AssetName;
			FText Reason;
			if (!Factory || AssetName.IsEmpty() || !FPackageName::IsValidLongPackageName(PackageName, false, &Reason))
			{
				UE_LOG(LogAssetTools, Warning, TEXT("Cannot create an asset at %s: %s"), *PackageName, *Reason.ToString());
				return nullptr;
			}
			const FString ObjectPath = PackageName + TEXT(".") + AssetName;
			if (StaticFindObject(UObject::StaticClass(), ObjectPath) || FPackageName::DoesPackageExist(PackageName))
			{
				UE_LOG(LogAssetTools, Warning, TEXT("An asset already exists at %s"), *ObjectPath);
				return nullptr;
			}
			UClass* ClassToMake = AssetClass ? AssetClass : Factory->GetSupportedClass();
			UPackage* Package = CreatePackage(*PackageName);
			UObject* Asset = Factory->FactoryCreateNew(ClassToMake, Package, FName(*AssetName), RF_Public | RF_Standalone | RF_Transactional, nullptr, GWarn);
			if (!Asset)
			{
				return nullptr;
			}
			FAssetRegistryModule::AssetCreated(Asset);
			Asset->MarkPackageDirty();
			return Asset;
		}
	};
}

IAssetTools& IAssetTools::Get()
{
	static AssetToolsStandIn::FAssetTools Tools;
	return Tools;
}

IAssetTools& FAssetToolsModule::GetModule()
{
	return FModuleManager::LoadModuleChecked<FAssetToolsModule>(TEXT("AssetTools")).Get();
}

IMPLEMENT_MODULE(FAssetToolsModule, AssetTools)
