// Stand-in for the engine's IAssetTools.h: creating assets through their factories.
#pragma once

#include "CoreMinimal.h"
#include "UObject/WeakObjectPtrTemplates.h"

class UAssetImportTask;
class UClass;
class UFactory;
class UObject;

// One asset to move: the loaded asset, its new folder and name.
struct FAssetRenameData
{
	FAssetRenameData() = default;
	FAssetRenameData(const TWeakObjectPtr<UObject>& InAsset, const FString& InNewPackagePath, const FString& InNewName)
		: Asset(InAsset), NewPackagePath(InNewPackagePath), NewName(InNewName)
	{
	}

	TWeakObjectPtr<UObject> Asset;
	FString NewPackagePath;
	FString NewName;
};

class IAssetTools
{
public:
	virtual ~IAssetTools() = default;

	// A new asset PackagePath/AssetName made by the factory, its package dirty and announced to the asset
	// registry. Null when the path is no valid long package name, when an asset of that name exists
	// (loaded or on disk; the stand-in shows no dialog) or when the factory makes nothing.
	virtual UObject* CreateAsset(const FString& AssetName, const FString& PackagePath, UClass* AssetClass, UFactory* Factory,
		FName CallingContext = NAME_None) = 0;

	// Imports each task's file, one after the other, with the task's factory or the highest-priority
	// importing factory for the file's extension. The task gets the objects made (GetObjects,
	// ImportedObjectPaths); a task that imports nothing is left empty, its reason logged. An existing
	// asset of the destination name is replaced only with bReplaceExisting.
	virtual void ImportAssetTasks(const TArray<UAssetImportTask*>& ImportTasks) const = 0;

	// Moves each asset to its new package, saves it there and deletes the old package file. The stand-in
	// leaves no redirector: loaded objects that point at the asset follow it, files of unloaded ones keep
	// the old path. False (that asset left where it was) when the asset is gone or the target exists.
	virtual bool RenameAssets(const TArray<FAssetRenameData>& AssetsAndNames) const = 0;

	static IAssetTools& Get();
};
