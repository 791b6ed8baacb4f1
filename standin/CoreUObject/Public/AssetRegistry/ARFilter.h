// Stand-in for the engine's AssetRegistry/ARFilter.h: FARFilter, what an asset registry query matches.
// Every non-empty list narrows the result; within a list any entry may match.
#pragma once

#include "CoreMinimal.h"
#include "UObject/SoftObjectPath.h"
#include "UObject/TopLevelAssetPath.h"

struct FARFilter
{
	TArray<FName> PackageNames;
	// Folders ("/Game/Props"); with bRecursivePaths their sub-folders too.
	TArray<FName> PackagePaths;
	TArray<FSoftObjectPath> SoftObjectPaths;
	// With bRecursiveClasses subclasses too (minus RecursiveClassPathsExclusionSet and its subclasses).
	TArray<FTopLevelAssetPath> ClassPaths;
	// A tag alone matches any value; with a value it must equal it.
	TMultiMap<FName, TOptional<FString>> TagsAndValues;
	TSet<FTopLevelAssetPath> RecursiveClassPathsExclusionSet;
	bool bRecursivePaths = false;
	bool bRecursiveClasses = false;
	bool bIncludeOnlyOnDiskAssets = false;
	uint32 WithoutPackageFlags = 0;
	uint32 WithPackageFlags = 0;

	bool IsEmpty() const
	{
		return PackageNames.Num() == 0 && PackagePaths.Num() == 0 && SoftObjectPaths.Num() == 0 && ClassPaths.Num() == 0
			&& TagsAndValues.Num() == 0 && WithoutPackageFlags == 0 && WithPackageFlags == 0;
	}
	void Clear() { *this = FARFilter(); }
};
