#pragma once

// Import of generated models and animations through the engine's asset tools, sorted into what the jobs
// report; deferral of work to the next tick of the core ticker.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Templates/Function.h"
#include "TessaronImportNames.h"
#include "UObject/SoftObjectPath.h"

class IAssetRegistry;
class USkeleton;

struct FTessaronModelImportResult
{
	bool bSuccess = false;
	FString Error;
	FString StaticMeshPath;
	FString SkeletalMeshPath;
	FString SkeletonPath;
	TArray<FString> AnimationPaths;
	TArray<FString> OtherAssetPaths;
	// The assets this import made that were not in the destination before (replaced ones are not listed):
	// what a caller that fails the import takes away again.
	TArray<FString> NewAssetPaths;
	// Why the import's packages could not be saved (empty when they were or the import made no model).
	FString SaveError;
	// The base name the assets were imported under: the one asked for, or the next free one when another
	// source's asset held one of the names the import makes (Renames lists those).
	FString AssetName;
	TArray<FTessaronImportRename> Renames;
	// Every object the import made, in the order the importer gave them.
	TArray<FString> ImportedPaths;
};

// What a model import ends with, on the game thread.
using FTessaronModelImportDone = TFunction<void(const FTessaronModelImportResult&)>;
// What an animation import ends with: the created sequences' object paths, or none and why; and, as a model's
// import has them, the packages that took another name than the one wanted, each with why.
using FTessaronAnimationImportDone = TFunction<void(const TArray<FString>& Paths, const FString& Error, const TArray<FTessaronImportRename>& Renames)>;

namespace TessaronAssetGen
{
	// The skeletal switch takes effect for .fbx files only; a GLB goes to the engine's glTF import.
	// Provenance: the generation's own (the asset name) unless given. An asset of another source is never
	// replaced: the import takes the base under which the same source holds its assets, else the next free one; a
	// failed import puts replaced files back.
	// The file is imported once, into a staging folder, and what it made moves to its chosen names; earlier
	// files are copied aside off the game thread. OnDone runs on the game thread: at once when nothing had to
	// be copied and no other import was under way, else on a later tick.
	void ImportModelFile(const FString& SourcePath, const FString& DestinationPath, const FString& DestinationName,
		bool bSkeletalFbx, bool bImportAnimations, FTessaronModelImportDone OnDone);
	void ImportModelFile(const FString& SourcePath, const FString& DestinationPath, const FString& DestinationName,
		bool bSkeletalFbx, bool bImportAnimations, const FTessaronImportSource& Provenance, FTessaronModelImportDone OnDone);
	// As above, for one file of an import of several: Unavailable names the packages the import's other files
	// wrote or are given, each with what a rename it causes says, which this file never takes (each such asset
	// moves on alone to the next free name of its own).
	void ImportModelFile(const FString& SourcePath, const FString& DestinationPath, const FString& DestinationName,
		bool bSkeletalFbx, bool bImportAnimations, const FTessaronImportSource& Provenance, const TMap<FString, FString>& Unavailable,
		FTessaronModelImportDone OnDone);
	// The file's animations bound to Skeleton, as a model is imported. Takes the next free destination name
	// when another source's asset holds a name the import would make.
	void ImportAnimationOntoSkeleton(const FString& SourcePath, const FString& DestinationPath, const FString& DestinationName,
		USkeleton* Skeleton, FTessaronAnimationImportDone OnDone);
	void WriteImportResult(const FTessaronModelImportResult& Result, const TSharedPtr<FJsonObject>& Object);
	// Runs Work once, on the game thread, during the next tick of the core ticker.
	void RunOnNextTick(TFunction<void()> Work);
	// Deletes the assets the import made new, packages and files: a failed import leaves nothing behind.
	void RemoveNewAssets(const FTessaronModelImportResult& Result);
	TSet<FSoftObjectPath> CollectAssetsUnder(IAssetRegistry& Registry, const FString& PackagePath);
}
