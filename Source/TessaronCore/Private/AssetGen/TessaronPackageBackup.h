#pragma once

// The files of packages an import is about to replace, kept so that an import that fails after it began
// writing puts the earlier assets back byte for byte: the engine's import replaces its packages one by one,
// and a save that fails half way would leave an earlier model half replaced.

#include "CoreMinimal.h"

class FTessaronPackageBackup
{
public:
	// Keeps the file of the package, when it has one.
	void Keep(const FString& PackageName);
	// Writes every kept file back where it now differs (through a temporary file renamed into place) and
	// reloads the kept packages, so the editor holds what the files say. False with the reasons when a file
	// could not be written or a package did not reload.
	bool Restore(FString& OutError) const;

private:
	struct FKept
	{
		FString PackageName;
		FString Filename;
		TArray<uint8> Bytes;
	};
	TArray<FKept> Kept;
};
