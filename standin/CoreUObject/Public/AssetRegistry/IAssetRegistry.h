// Stand-in for the engine's AssetRegistry/IAssetRegistry.h: the asset registry, which knows every asset of
// the mounted content folders (from their package files) and the assets in memory, without loading them.
// The AssetRegistry module provides it; queries run on the game thread.
#pragma once

#include "CoreMinimal.h"
#include "AssetRegistry/ARFilter.h"
#include "AssetRegistry/AssetData.h"

class UObject;

class COREUOBJECT_API IAssetRegistry
{
public:
	// The registry once the AssetRegistry module is loaded, else null.
	static IAssetRegistry* Get();
	static IAssetRegistry& GetChecked();

	virtual ~IAssetRegistry() = default;

	// A loaded package's assets come from memory (current tags); the rest from the package files.
	// bIncludeOnlyOnDiskAssets leaves memory out (assets announced through AssetCreated still count).
	// Results are sorted by object path.
	virtual bool GetAssets(const FARFilter& Filter, TArray<FAssetData>& OutAssetData, bool bSkipARFilteredAssets = true) const = 0;
	virtual bool GetAssetsByPackageName(FName PackageName, TArray<FAssetData>& OutAssetData, bool bIncludeOnlyOnDiskAssets = false,
		bool bSkipARFilteredAssets = true) const = 0;
	virtual bool GetAssetsByPath(FName PackagePath, TArray<FAssetData>& OutAssetData, bool bRecursive = false, bool bIncludeOnlyOnDiskAssets = false) const = 0;
	virtual bool GetAssetsByClass(FTopLevelAssetPath ClassPathName, TArray<FAssetData>& OutAssetData, bool bSearchSubClasses = false) const = 0;
	virtual bool GetAssetsByTags(const TArray<FName>& AssetTags, TArray<FAssetData>& OutAssetData) const = 0;
	virtual bool GetAssetsByTagValues(const TMultiMap<FName, FString>& AssetTagsAndValues, TArray<FAssetData>& OutAssetData) const = 0;
	virtual bool GetAllAssets(TArray<FAssetData>& OutAssetData, bool bIncludeOnlyOnDiskAssets = false) const = 0;
	// The record of exactly that object path ("/Game/Props/Crate.Crate"); an invalid record when there is none.
	virtual FAssetData GetAssetByObjectPath(const FSoftObjectPath& ObjectPath, bool bIncludeOnlyOnDiskAssets = false,
		bool bSkipARFilteredAssets = true) const = 0;
	virtual bool HasAssets(const FName PackagePath, const bool bRecursive = false) const = 0;
	// Folders under InBasePath ("/Game/Props/Wood"), from package files, loaded packages and the folders on disk.
	virtual void GetSubPaths(const FString& InBasePath, TArray<FString>& OutPathList, bool bInRecurse) const = 0;

	// Reads package files again (content folders or package names; files added, changed or removed).
	virtual void ScanPathsSynchronous(const TArray<FString>& InPaths, bool bForceRescan = false, bool bIgnoreDenyListScanFilters = false) = 0;
	virtual void ScanFilesSynchronous(const TArray<FString>& InFilePaths, bool bForceRescan = false) = 0;
	virtual void SearchAllAssets(bool bSynchronousSearch) = 0;
	// Scans finish before they return here.
	virtual bool IsLoadingAssets() const = 0;
	virtual void WaitForCompletion() = 0;

	// Announce assets made, deleted or renamed in memory.
	virtual void AssetCreated(UObject* NewAsset) = 0;
	virtual void AssetDeleted(UObject* DeletedAsset) = 0;
	virtual void AssetRenamed(const UObject* RenamedAsset, const FString& OldObjectPath) = 0;

	DECLARE_EVENT_OneParam(IAssetRegistry, FAssetAddedEvent, const FAssetData&);
	DECLARE_EVENT_OneParam(IAssetRegistry, FAssetRemovedEvent, const FAssetData&);
	DECLARE_EVENT_TwoParams(IAssetRegistry, FAssetRenamedEvent, const FAssetData&, const FString&);
	virtual FAssetAddedEvent& OnAssetAdded() = 0;
	virtual FAssetRemovedEvent& OnAssetRemoved() = 0;
	virtual FAssetRenamedEvent& OnAssetRenamed() = 0;
};

namespace StandIn
{
	// Set by the AssetRegistry module while it is loaded.
	COREUOBJECT_API void SetAssetRegistrySingleton(IAssetRegistry* Registry);
}
