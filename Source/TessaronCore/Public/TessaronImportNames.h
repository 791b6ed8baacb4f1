#pragma once

// The names an import gives its assets. A package an import will write is either free or already holds an
// asset that the same source made (a re-generation under the same asset name, a re-import of the same
// address), of the class the import makes; anything else keeps its asset, and the import takes the next free
// name ("_1", "_2" …) and says so in its result. The same source takes the slots it already holds before any
// free name, so it lands where it did though an earlier name has been freed since.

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
	// Where the model's name stands in Name when the importer made Name from it (the mesh "<Base>", the skeleton
	// "<Base>_Skeleton", the default naming's "M_<Base>_…"); INDEX_NONE for a name it took from inside the file,
	// which may hold the model's name only by chance ("Tree_Bark", or an artist's "M_Tree_Bark", beside the model
	// Tree).
	int32 BaseAt = INDEX_NONE;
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

	// One asset: Wanted (made safe by the caller) in Folder, or Wanted_1, Wanted_2 …: the first of them under which
	// Source already holds an asset of Class, else the first for which MayTake holds; never one an earlier choice of
	// the same import (Taken) has. The same source so lands in the slot it got, though a name before it is free again
	// (the other source's asset there was deleted). Without a Class (a model file, whose assets are known only once it
	// is imported, when ChooseBaseName names them all) no slot is preferred. The chosen package is added to Taken.
	TESSARONCORE_API FString ChooseName(const FString& Folder, const FString& Wanted, UClass* Class, const FTessaronImportSource& Source,
		TSet<FString>& Taken);
	// As above; OutReason: what a rename says when the name differs from Wanted because Source holds that slot while
	// Wanted is free; empty otherwise (an asset the import did not make, or an earlier choice in Taken, has Wanted).
	TESSARONCORE_API FString ChooseName(const FString& Folder, const FString& Wanted, UClass* Class, const FTessaronImportSource& Source,
		TSet<FString>& Taken, FString& OutReason);

	// A whole import whose assets the importer names after Base, the model's name, where each asset's BaseAt says
	// (meshes "<Base>" or "<Base>_…", the skeleton and animations "<Base>_…", and, in the stand-in's default naming,
	// materials "M_<Base>_…" and textures "T_<Base>_…"). The base chosen is the first of Base, Base_1, Base_2 … under
	// which Source already holds one of those assets and every one of them may be written, else the first under which
	// every one may be written (each free or Source's own, of its class). A name taken from inside the file (the
	// engine names materials and textures so, and models of other sources share such names) never moves the base,
	// even where it holds Base as a word ("Tree_Bark" beside the model Tree): it keeps its name, or, when another
	// source holds it, it alone takes the first slot Source holds under it, else the next free name of its own. False with a reason only when no free
	// name is found. Unavailable: packages another file of the same import wrote or is given, each with what a rename
	// it causes says (which file has it); they are never taken even when Source made them, and never move the base:
	// an asset whose name (after the base) is in Unavailable moves on alone the same way (the models of one pack share
	// such names, and take the slots Source holds in the order they run). OutNames: each asset's name as given, in
	// the order of Assets; OutRenames lists the packages whose name changed, each with why: a file of the import's,
	// empty when an asset the import did not make had the name, the package that moved the base for a name that moved
	// with it, or that Source got that slot on an earlier import.
	TESSARONCORE_API bool ChooseBaseName(const FString& Folder, const FString& Base, const TArray<FTessaronPlannedAsset>& Assets,
		const FTessaronImportSource& Source, FString& OutBase, TArray<FString>& OutNames, TArray<FTessaronImportRename>& OutRenames, FString& OutError,
		const TMap<FString, FString>& Unavailable = TMap<FString, FString>());

	// Adds "renamed_assets" ([{"wanted", "given", "reason"}]) when Renames is not empty.
	TESSARONCORE_API void WriteRenames(const TArray<FTessaronImportRename>& Renames, const TSharedPtr<FJsonObject>& Object);
}
