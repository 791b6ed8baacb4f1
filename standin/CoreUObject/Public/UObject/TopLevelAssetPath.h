// Stand-in for the engine's UObject/TopLevelAssetPath.h: the path of an asset (or package) as package and asset names.
#pragma once

#include "CoreMinimal.h"

class UObject;

struct COREUOBJECT_API FTopLevelAssetPath
{
	FTopLevelAssetPath() = default;
	FTopLevelAssetPath(FName InPackageName, FName InAssetName) : PackageName(InPackageName), AssetName(InAssetName) {}
	explicit FTopLevelAssetPath(const FString& Path) { TrySetPath(Path); }
	explicit FTopLevelAssetPath(const TCHAR* Path) { TrySetPath(FString(Path)); }
	// The path of an object whose outer is a package (a class, an asset); null for others.
	explicit FTopLevelAssetPath(const UObject* InObject);

	// "/Game/A/B.B" or a package path "/Game/A/B"; anything else (no leading '/', a sub-object) resets
	// the path and gives false.
	bool TrySetPath(const FString& Path);

	FName GetPackageName() const { return PackageName; }
	FName GetAssetName() const { return AssetName; }
	// "/Game/A/B.B", "/Game/A/B" for a package, "" when null.
	FString ToString() const;
	void AppendString(FString& Builder) const { Builder += ToString(); }

	bool IsValid() const { return !PackageName.IsNone(); }
	bool IsNull() const { return PackageName.IsNone(); }
	void Reset()
	{
		PackageName = NAME_None;
		AssetName = NAME_None;
	}

	bool operator==(const FTopLevelAssetPath& Other) const { return PackageName == Other.PackageName && AssetName == Other.AssetName; }
	bool operator!=(const FTopLevelAssetPath& Other) const { return !(*this == Other); }
	friend uint32 GetTypeHash(const FTopLevelAssetPath& Path) { return HashCombine(GetTypeHash(Path.PackageName), GetTypeHash(Path.AssetName)); }

private:
	template <typename> friend struct StandIn::Reflection::TTypeRegistrar;

	FName PackageName;
	FName AssetName;
};
