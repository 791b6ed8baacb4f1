// The stand-in's asset registry: package-file records by package, and the assets in memory.
#pragma once

#include "CoreMinimal.h"
#include "AssetRegistry/IAssetRegistry.h"
#include "Delegates/IDelegateInstance.h"

class FStandInAssetRegistry final : public IAssetRegistry
{
public:
	FStandInAssetRegistry();
	~FStandInAssetRegistry() override;

	bool GetAssets(const FARFilter& Filter, TArray<FAssetData>& OutAssetData, bool bSkipARFilteredAssets = true) const override;
	bool GetAssetsByPackageName(FName PackageName, TArray<FAssetData>& OutAssetData, bool bIncludeOnlyOnDiskAssets = false,
		bool bSkipARFilteredAssets = true) const override;
	bool GetAssetsByPath(FName PackagePath, TArray<FAssetData>& OutAssetData, bool bRecursive = false, bool bIncludeOnlyOnDiskAssets = false) const override;
	bool GetAssetsByClass(FTopLevelAssetPath ClassPathName, TArray<FAssetData>& OutAssetData, bool bSearchSubClasses = false) const override;
	bool GetAssetsByTags(const TArray<FName>& AssetTags, TArray<FAssetData>& OutAssetData) const override;
	bool GetAssetsByTagValues(const TMultiMap<FName, FString>& AssetTagsAndValues, TArray<FAssetData>& OutAssetData) const override;
	bool GetAllAssets(TArray<FAssetData>& OutAssetData, bool bIncludeOnlyOnDiskAssets = false) const override;
	FAssetData GetAssetByObjectPath(const FSoftObjectPath& ObjectPath, bool bIncludeOnlyOnDiskAssets = false, bool bSkipARFilteredAssets = true) const override;
	bool HasAssets(const FName PackagePath, const bool bRecursive = false) const override;
	void GetSubPaths(const FString& InBasePath, TArray<FString>& OutPathList, bool bInRecurse) const override;

	void ScanPathsSynchronous(const TArray<FString>& InPaths, bool bForceRescan = false, bool bIgnoreDenyListScanFilters = false) override;
	void ScanFilesSynchronous(const TArray<FString>& InFilePaths, bool bForceRescan = false) override;
	void SearchAllAssets(bool bSynchronousSearch) override;
	bool IsLoadingAssets() const override { return false; }
	void WaitForCompletion() override {}

	void AssetCreated(UObject* NewAsset) override;
	void AssetDeleted(UObject* DeletedAsset) override;
	void AssetRenamed(const UObject* RenamedAsset, const FString& OldObjectPath) override;

	FAssetAddedEvent& OnAssetAdded() override { return AssetAddedEvent; }
	FAssetRemovedEvent& OnAssetRemoved() override { return AssetRemovedEvent; }
	FAssetRenamedEvent& OnAssetRenamed() override { return AssetRenamedEvent; }

private:
	struct FPackageRecord
	{
		// Empty for assets announced in memory and not saved yet.
		FString Filename;
		TArray<FAssetData> Assets;
	};

	// The content folders and their files are read again when the mounted roots point elsewhere (another
	// project) than at the last full scan.
	void EnsureScanned() const;
	void ScanAll() const;
	void ScanFolder(const FString& Root, const FString& ContentDir) const;
	void ReadPackageFile(const FString& Filename) const;
	// The candidates of a query: memory first, then the records of packages not in memory.
	TArray<FAssetData> Candidates(bool bIncludeOnlyOnDiskAssets) const;
	void OnPackageSaved(const FString& Filename, class UPackage* Package, class FObjectPostSaveContext Context);

	mutable TMap<FString, FPackageRecord> Records;
	// Folders seen on disk ("/Game/Props"), empty ones too.
	mutable TSet<FString> Folders;
	mutable FString ScannedMounts;
	mutable bool bScanned = false;

	FAssetAddedEvent AssetAddedEvent;
	FAssetRemovedEvent AssetRemovedEvent;
	FAssetRenamedEvent AssetRenamedEvent;
	FDelegateHandle SavedHandle;
};
