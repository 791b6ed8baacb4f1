// Stand-in for the engine's IAssetTools.h: creating assets through their factories.
#pragma once

#include "CoreMinimal.h"

class UAssetImportTask;
class UClass;
class UFactory;
class UObject;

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

	static IAssetTools& Get();
};
