// Stand-in for the engine's EditorAssetLibrary.h: UEditorAssetLibrary, asset operations by path without
// dialogs. Paths may be package paths ("/Game/Props/Crate"), object paths ("/Game/Props/Crate.Crate") or
// export text ("StaticMesh'/Game/Props/Crate.Crate'"); a bad path is an error in the log and a false or
// null result.
#pragma once

#include "CoreMinimal.h"
#include "AssetRegistry/AssetData.h"
#include "Kismet/BlueprintFunctionLibrary.h"

#ifndef EDITORSCRIPTINGUTILITIES_API
#define EDITORSCRIPTINGUTILITIES_API
#endif

UCLASS()
class EDITORSCRIPTINGUTILITIES_API UEditorAssetLibrary : public UBlueprintFunctionLibrary
{
	GENERATED_BODY()

public:
	// Whether the asset registry has a record of the asset (loaded or not).
	static bool DoesAssetExist(const FString& AssetPath);
	static FAssetData FindAssetData(const FString& AssetPath);
	// Loads the asset (its package from disk when needed).
	static UObject* LoadAsset(const FString& AssetPath);

	// Saves the asset's package to its file; with bOnlyIfIsDirty a clean package counts as saved. False when
	// the asset cannot be loaded or the file cannot be written (read-only: nothing is checked out).
	static bool SaveAsset(const FString& AssetToSave, bool bOnlyIfIsDirty = true);
	static bool SaveLoadedAsset(UObject* AssetToSave, bool bOnlyIfIsDirty = true);

	// Deletes the asset's package file and forgets the loaded package. False when there is no such asset or
	// the file cannot be deleted (read-only).
	static bool DeleteAsset(const FString& AssetPathToDelete);
	static bool DeleteLoadedAsset(UObject* AssetToDelete);

	// Object paths of the assets in a folder ("/Game/Props"); with bIncludeFolder, its sub-folders too
	// (with a trailing '/').
	static TArray<FString> ListAssets(const FString& DirectoryPath, bool bRecursive = true, bool bIncludeFolder = false);
	static bool DoesDirectoryExist(const FString& DirectoryPath);
	static bool MakeDirectory(const FString& DirectoryPath);
};
