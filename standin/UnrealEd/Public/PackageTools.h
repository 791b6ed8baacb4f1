// Stand-in for the engine's PackageTools.h: reloading packages from their files.
#pragma once

#include "CoreMinimal.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

class UPackage;

enum class EReloadPackagesInteractionMode : uint8
{
	Interactive,
	AssumePositive,
	AssumeNegative,
};

class UNREALED_API UPackageTools
{
public:
	// Reads each package's file again: its objects are what the file says, its dirty flag is cleared. False
	// with a reason when a package has no file or the file will not load (the package is gone from memory
	// then). Only AssumePositive is honoured: there are no dialogs.
	static bool ReloadPackages(const TArray<UPackage*>& PackagesToReload, FText& OutErrorMessage,
		const EReloadPackagesInteractionMode InteractionMode = EReloadPackagesInteractionMode::Interactive);
};
