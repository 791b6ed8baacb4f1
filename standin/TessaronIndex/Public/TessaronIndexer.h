// Stand-in for the index module's indexer interface: what a deep indexer offers the index module.
#pragma once

#include "CoreMinimal.h"
#include "AssetRegistry/AssetData.h"

#ifndef TESSARONINDEX_API
#define TESSARONINDEX_API
#endif

struct FTessaronIndexDatabase;

class TESSARONINDEX_API ITessaronIndexer
{
public:
	ITessaronIndexer();
	virtual ~ITessaronIndexer();

	// Short class names of the assets this indexer wants ("LevelSequence").
	virtual TArray<FString> GetSupportedClasses() const = 0;
	// Writes the asset's rows; AssetId is the id of its row in `assets`. Asset may be null or of another class.
	virtual bool IndexAsset(const FAssetData& AssetData, UObject* Asset, FTessaronIndexDatabase& Database, int64 AssetId) = 0;
	virtual FString GetName() const = 0;
	virtual bool IsSentinel() const;
	virtual bool SupportsIncrementalIndex() const;
	// Indexes only the named packages (changed, removed); false when the indexer cannot.
	virtual bool IndexScoped(const TSet<FString>& ChangedPackages, const TSet<FString>& RemovedPackages, FTessaronIndexDatabase& Database);
};
