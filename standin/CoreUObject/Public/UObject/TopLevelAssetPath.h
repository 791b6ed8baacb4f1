// Stand-in for the engine's UObject/TopLevelAssetPath.h: a package name and the name of an object directly
// inside it ("/Script/Engine.StaticMesh", "/Game/Props/Crate.Crate").
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

class UObject;

struct COREUOBJECT_API FTopLevelAssetPath
{
	FTopLevelAssetPath() = default;
	FTopLevelAssetPath(FName InPackageName, FName InAssetName)
		: PackageName(InPackageName)
		, AssetName(InAssetName)
	{
	}
	// Parses "/Package/Path.Asset"; anything else gives the null path.
	explicit FTopLevelAssetPath(const FString& Path) { TrySetPath(Path); }
	explicit FTopLevelAssetPath(const TCHAR* Path) { TrySetPath(FString(Path)); }
	// The path of an object whose outer is a package (a class, an asset); null for others.
	explicit FTopLevelAssetPath(const UObject* InObject);

	bool TrySetPath(const FString& Path);

	FName GetPackageName() const { return PackageName; }
	FName GetAssetName() const { return AssetName; }
	bool IsValid() const { return !PackageName.IsNone(); }
	bool IsNull() const { return PackageName.IsNone(); }
	void Reset() { *this = FTopLevelAssetPath(); }

	// "/Package/Path.Asset" ("/Package/Path" without an asset name; empty when null).
	FString ToString() const;

	bool operator==(const FTopLevelAssetPath& Other) const { return PackageName == Other.PackageName && AssetName == Other.AssetName; }
	bool operator!=(const FTopLevelAssetPath& Other) const { return !(*this == Other); }

private:
	FName PackageName;
	FName AssetName;
};

inline uint32 GetTypeHash(const FTopLevelAssetPath& Path)
{
	return HashCombine(GetTypeHash(Path.GetPackageName()), GetTypeHash(Path.GetAssetName()));
}
