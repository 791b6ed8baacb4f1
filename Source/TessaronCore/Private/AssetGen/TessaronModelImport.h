#pragma once

// Import of generated models and animations through the engine's asset tools, sorted into what the jobs
// report; deferral of work to the next tick of the core ticker.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Templates/Function.h"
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
};

namespace TessaronAssetGen
{
	// The skeletal switch takes effect for .fbx files only; a GLB goes to the engine's glTF import.
	FTessaronModelImportResult ImportModelFile(const FString& SourcePath, const FString& DestinationPath, const FString& DestinationName,
		bool bSkeletalFbx, bool bImportAnimations);
	// The file's animations bound to Skeleton; the created sequences' object paths, empty on failure.
	TArray<FString> ImportAnimationOntoSkeleton(const FString& SourcePath, const FString& DestinationPath, const FString& DestinationName,
		USkeleton* Skeleton, FString& OutError);
	void WriteImportResult(const FTessaronModelImportResult& Result, const TSharedPtr<FJsonObject>& Object);
	// Runs Work once, on the game thread, during the next tick of the core ticker.
	void RunOnNextTick(TFunction<void()> Work);
	void SaveImportedPackages(const FString& PackagePath);
	TSet<FSoftObjectPath> CollectAssetsUnder(IAssetRegistry& Registry, const FString& PackagePath);
}
