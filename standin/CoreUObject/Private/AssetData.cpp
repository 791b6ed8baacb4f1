// FAssetData and the asset registry's singleton.
#include "AssetRegistry/AssetData.h"
#include "AssetRegistry/IAssetRegistry.h"

#include "Misc/PackageName.h"
#include "UObject/AssetRegistryTagsContext.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

#include <atomic>

FAssetData::FAssetData(FName InPackageName, FName InPackagePath, FName InAssetName, FTopLevelAssetPath InAssetClassPathName, FAssetDataTagMap InTags,
	uint32 InPackageFlags)
	: PackageName(InPackageName)
	, PackagePath(InPackagePath)
	, AssetName(InAssetName)
	, AssetClassPath(InAssetClassPathName)
	, PackageFlags(InPackageFlags)
	, TagsAndValues(MoveTemp(InTags))
{
}

FAssetData::FAssetData(const UObject* InAsset, bool bAllowBlueprintClass)
{
	if (!InAsset)
	{
		return;
	}
	const UPackage* Package = InAsset->GetPackage();
	PackageName = Package->GetFName();
	PackagePath = FName(*FPackageName::GetLongPackagePath(Package->GetName()));
	AssetName = InAsset->GetFName();
	AssetClassPath = FTopLevelAssetPath(InAsset->GetClass());
	PackageFlags = Package->GetPackageFlags();
	FAssetRegistryTagsContextData Data(InAsset);
	InAsset->GetAssetRegistryTags(FAssetRegistryTagsContext(Data));
	FAssetDataTagMap Tags;
	for (const TPair<FName, UObject::FAssetRegistryTag>& Tag : Data.Tags)
	{
		Tags.Add(Tag.Key, Tag.Value.Value);
	}
	TagsAndValues = FAssetDataTagMapSharedView(MoveTemp(Tags));
}

bool FAssetData::IsUAsset() const
{
	return IsValid() && FPackageName::GetShortFName(PackageName.ToString()) == AssetName;
}

FString FAssetData::GetObjectPathString() const
{
	return IsValid() ? PackageName.ToString() + TEXT(".") + AssetName.ToString() : FString();
}

FString FAssetData::GetFullName() const
{
	return IsValid() ? AssetClassPath.GetAssetName().ToString() + TEXT(" ") + GetObjectPathString() : FString();
}

FString FAssetData::GetExportTextName() const
{
	return IsValid() ? AssetClassPath.GetAssetName().ToString() + TEXT("'") + GetObjectPathString() + TEXT("'") : FString();
}

bool FAssetData::IsAssetLoaded() const
{
	return FastGetAsset(false) != nullptr;
}

UObject* FAssetData::GetAsset() const
{
	return FastGetAsset(true);
}

UObject* FAssetData::FastGetAsset(bool bLoad) const
{
	if (!IsValid())
	{
		return nullptr;
	}
	const FString Path = GetObjectPathString();
	if (UObject* Found = StaticFindObject(UObject::StaticClass(), nullptr, *Path))
	{
		return Found;
	}
	return bLoad ? StaticLoadObject(UObject::StaticClass(), nullptr, *Path, nullptr, LOAD_NoWarn) : nullptr;
}

UPackage* FAssetData::GetPackage() const
{
	return PackageName.IsNone() ? nullptr : LoadPackage(nullptr, *PackageName.ToString(), LOAD_NoWarn);
}

UClass* FAssetData::GetClass() const
{
	return AssetClassPath.IsValid() ? Cast<UClass>(StaticFindObject(UClass::StaticClass(), nullptr, *AssetClassPath.ToString())) : nullptr;
}

bool FAssetData::IsInstanceOf(const UClass* BaseClass) const
{
	const UClass* Class = GetClass();
	return Class && BaseClass && Class->IsChildOf(BaseClass);
}

bool FAssetData::GetTagValue(FName Tag, FString& OutValue) const
{
	const FAssetDataTagMapSharedView::FFindTagResult Found = TagsAndValues.FindTag(Tag);
	if (Found.IsSet())
	{
		OutValue = Found.GetValue();
	}
	return Found.IsSet();
}

namespace
{
	template <typename T>
	bool GetNumericTag(const FAssetData& Asset, FName Tag, T& OutValue)
	{
		FString Text;
		if (!Asset.GetTagValue(Tag, Text) || !Text.IsNumeric())
		{
			return false;
		}
		LexFromString(OutValue, *Text);
		return true;
	}
}

bool FAssetData::GetTagValue(FName Tag, int32& OutValue) const
{
	return GetNumericTag(*this, Tag, OutValue);
}

bool FAssetData::GetTagValue(FName Tag, double& OutValue) const
{
	return GetNumericTag(*this, Tag, OutValue);
}

namespace
{
	std::atomic<IAssetRegistry*> GAssetRegistry{nullptr};
}

IAssetRegistry* IAssetRegistry::Get()
{
	return GAssetRegistry.load();
}

IAssetRegistry& IAssetRegistry::GetChecked()
{
	IAssetRegistry* Registry = Get();
	checkf(Registry, TEXT("The AssetRegistry module is not loaded"));
	return *Registry;
}

namespace StandIn
{
	void SetAssetRegistrySingleton(IAssetRegistry* Registry)
	{
		GAssetRegistry.store(Registry);
	}
}
