#pragma once

// The names an import gives its assets. A package an import will write is either free or already holds an
// asset that the same source made (a re-generation under the same asset name, a re-import of the same
// address), of the class the import makes; anything else keeps its asset, and the import takes the next free
// name ("_1", "_2" …) and says so in its result.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"

class UClass;
class UObject;

// Who made an asset, as stamped in its package's metadata.
struct FTessaronImportSource
{
	// A library's vendor id, or GeneratedSource for what a generation job made.
	FString Source;
	// The library's id of the model, or the asset name a generation asked for.
	FString OriginalId;
	FString OriginalUrl;
	FString License;
	FString Author;
};

// One package an import will write: the name it wanted and the one it got, both long package names, and why
// (empty: an asset the import did not make had the name).
struct FTessaronImportRename
{
	FString Wanted;
	FString Given;
	FString Reason;
	// The import's file whose own name this is (a pack gives each file its name before any runs), so that it is
	// taken back or replaced for that file alone; empty for the assets a file makes. Not part of the result.
	FString File;
};

// One asset an import will make: its name relative to the import's folder and its class.
struct FTessaronPlannedAsset
{
	FString Name;
	UClass* Class = nullptr;
};

namespace TessaronImportNames
{
	// The Source of what generation jobs import: their provenance is the asset name they asked for.
	TESSARONCORE_API extern const TCHAR* const GeneratedSource;

	// The provenance of a model a generation job imports under AssetName.
	TESSARONCORE_API FTessaronImportSource ForGeneration(const FString& AssetName);

	// Records Source in the metadata of Object's package (saved with the package).
	TESSARONCORE_API void Stamp(UObject* Object, const FTessaronImportSource& Source);

	// Whether two recorded source addresses name the same source: a URL's scheme and host ignore case, its
	// path and query do not; a local path compares without case.
	TESSARONCORE_API bool IsSameSourceAddress(const FString& Recorded, const FString& Address);

	// Whether the asset's recorded provenance is Source (vendor, id and address).
	TESSARONCORE_API bool IsMadeBy(const UObject* Existing, const FTessaronImportSource& Source);

	// Whether PackageName may take an asset of Class that Source makes: no package holds the name, or it
	// holds an asset of Class that Source made.
	TESSARONCORE_API bool MayTake(const FString& PackageName, UClass* Class, const FTessaronImportSource& Source);

	// One asset: Wanted (made safe by the caller) in Folder, or Wanted_1, Wanted_2 … until MayTake holds
	// and no earlier choice of the same import (Taken) has it. The chosen package is added to Taken.
	TESSARONCORE_API FString ChooseName(const FString& Folder, const FString& Wanted, UClass* Class, const FTessaronImportSource& Source,
		TSet<FString>& Taken);

	// A whole import whose assets are named after Base (the importer names materials and textures
	// "M_<Base>_…", "T_<Base>_…"): the first of Base, Base_1, Base_2 … for which every asset of Assets with Base
	// in its name, Base put in its place (as RenameAfterBase finds it), may be written. An asset whose name does not
	// hold Base (the engine names a material or texture after the name inside the file, which models of other
	// sources share) never moves the base: when another source holds that name, it alone takes the next free name
	// of its own. False with a reason only when no free name is found. Unavailable: packages another file of the
	// same import wrote or is given, each with what a rename it causes says (which file has it); they are never
	// taken even when Source made them, and never move the base: an asset whose name (after the base) is in
	// Unavailable takes the next free name of its own, whether the name holds Base or not (the models of one pack
	// share such names). OutNames: each asset's name as given, in the order of Assets; OutRenames lists the packages
	// whose name changed, each with why (empty: an asset the import did not make had the name).
	TESSARONCORE_API bool ChooseBaseName(const FString& Folder, const FString& Base, const TArray<FTessaronPlannedAsset>& Assets,
		const FTessaronImportSource& Source, FString& OutBase, TArray<FString>& OutNames, TArray<FTessaronImportRename>& OutRenames, FString& OutError,
		const TMap<FString, FString>& Unavailable = TMap<FString, FString>());

	// Assets' names with the first Base in each put as NewBase: Base as the importer puts it in a name, a word between
	// "_"s or the name's ends ("M_Tree_Bark"), letter case ignored. A name that merely holds its letters ("Bark"
	// beside the base "A") is not made from the base and stays as it is.
	TESSARONCORE_API FString RenameAfterBase(const FString& Name, const FString& Base, const FString& NewBase);

	// Adds "renamed_assets" ([{"wanted", "given", "reason"}]) when Renames is not empty.
	TESSARONCORE_API void WriteRenames(const TArray<FTessaronImportRename>& Renames, const TSharedPtr<FJsonObject>& Object);
}
