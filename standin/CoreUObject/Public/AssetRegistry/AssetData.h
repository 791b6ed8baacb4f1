// Stand-in for the engine's AssetRegistry/AssetData.h: FAssetData, the asset registry's record of one asset
// (found without loading it).
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"
#include "UObject/SoftObjectPath.h"
#include "UObject/TopLevelAssetPath.h"

class UClass;
class UObject;
class UPackage;

using FAssetDataTagMap = TMap<FName, FString>;

// The tags of an asset record (read only).
class FAssetDataTagMapSharedView
{
public:
	struct FFindTagResult
	{
		bool IsSet() const { return Value != nullptr; }
		FString GetValue() const { return Value ? *Value : FString(); }
		bool Equals(const FString& Other) const { return Value && Value->Equals(Other, ESearchCase::CaseSensitive); }

		const FString* Value = nullptr;
	};

	FAssetDataTagMapSharedView() = default;
	explicit FAssetDataTagMapSharedView(FAssetDataTagMap InMap)
		: Map(MoveTemp(InMap))
	{
	}

	FFindTagResult FindTag(FName Tag) const { return FFindTagResult{Map.Find(Tag)}; }
	bool Contains(FName Tag) const { return Map.Contains(Tag); }
	int32 Num() const { return Map.Num(); }
	FAssetDataTagMap CopyMap() const { return Map; }
	auto begin() const { return Map.begin(); }
	auto end() const { return Map.end(); }

private:
	FAssetDataTagMap Map;
};

struct COREUOBJECT_API FAssetData
{
	// "/Game/Props/Crate".
	FName PackageName;
	// "/Game/Props".
	FName PackagePath;
	// "Crate".
	FName AssetName;
	// "/Script/Engine.StaticMesh".
	FTopLevelAssetPath AssetClassPath;
	uint32 PackageFlags = 0;
	FAssetDataTagMapSharedView TagsAndValues;

	FAssetData() = default;
	FAssetData(FName InPackageName, FName InPackagePath, FName InAssetName, FTopLevelAssetPath InAssetClassPathName,
		FAssetDataTagMap InTags = FAssetDataTagMap(), uint32 InPackageFlags = 0);
	// The record of a loaded asset, its tags taken from GetAssetRegistryTags.
	FAssetData(const UObject* InAsset, bool bAllowBlueprintClass = false);

	bool IsValid() const { return !PackageName.IsNone() && !AssetName.IsNone(); }
	bool IsUAsset() const;
	// "/Game/Props/Crate.Crate".
	FString GetObjectPathString() const;
	FSoftObjectPath GetSoftObjectPath() const { return FSoftObjectPath(FTopLevelAssetPath(PackageName, AssetName)); }
	FSoftObjectPath ToSoftObjectPath() const { return GetSoftObjectPath(); }
	// "StaticMesh /Game/Props/Crate.Crate".
	FString GetFullName() const;
	// "StaticMesh'/Game/Props/Crate.Crate'".
	FString GetExportTextName() const;

	bool IsAssetLoaded() const;
	// The asset, loading its package when needed.
	UObject* GetAsset() const;
	UObject* FastGetAsset(bool bLoad = false) const;
	UPackage* GetPackage() const;
	// The asset's class when it is a known class, else null.
	UClass* GetClass() const;
	bool IsInstanceOf(const UClass* BaseClass) const;

	bool GetTagValue(FName Tag, FString& OutValue) const;
	bool GetTagValue(FName Tag, int32& OutValue) const;
	bool GetTagValue(FName Tag, double& OutValue) const;
	FString GetTagValueRef(FName Tag) const { return TagsAndValues.FindTag(Tag).GetValue(); }
	bool FindTag(FName Tag) const { return TagsAndValues.Contains(Tag); }

	bool operator==(const FAssetData& Other) const
	{
		return PackageName == Other.PackageName && AssetName == Other.AssetName && AssetClassPath == Other.AssetClassPath;
	}
	bool operator!=(const FAssetData& Other) const { return !(*this == Other); }
};
