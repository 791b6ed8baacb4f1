#pragma once

#include "CoreMinimal.h"
#include "AssetRegistry/AssetData.h"
#include "UObject/TopLevelAssetPath.h"

class UClass;
class UObject;
class UPackage;

// Finds, lists and loads assets named loosely by agents ("Hero", "/Content/Maps/Arena.umap", "Props\\Crate").
// Names are normalised to package paths first; a name that is then no valid long package name under a
// mounted root is refused without any lookup. Game thread only.
class TESSARONCORE_API FTessaronAssetUtils
{
public:
	// Trimmed, "\" made "/", a leading "/Content/" made "/Game/", "/Game/" put before a name without a
	// leading "/", and a ".uasset" or ".umap" extension removed.
	static FString ResolveAssetPath(const FString& Path);

	// Whether the registry has an asset record at the resolved path taken as an object path.
	static bool AssetExists(const FString& Path);

	// The short name of Path as passed in ("/Game/Props/Crate" gives "Crate").
	static FString GetAssetName(const FString& Path);

	// Assets of exactly that class (subclasses are not listed), under PackagePath and its sub-folders when
	// it is not empty.
	static TArray<FAssetData> GetAssetsByClass(const FTopLevelAssetPath& ClassPath, const FString& PackagePath);

	// The asset from the registry, then memory, then the loader; null (and one warning) when it is found
	// nowhere, null without a warning when it is found but is not of Class. A null Class accepts any object.
	static UObject* LoadAssetByPath(UClass* Class, const FString& Path);
	static UObject* LoadAssetByPath(const FString& Path);

	// The package of the resolved path, loaded when needed; null with a warning when it cannot be loaded.
	static UPackage* LoadPackageByPath(const FString& Path);
};
