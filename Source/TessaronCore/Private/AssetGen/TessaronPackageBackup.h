#pragma once

// The packages an import is about to write, kept so that an import that fails after it began writing puts
// every earlier asset back: the engine's import replaces its packages one by one, and a save that fails half
// way would leave an earlier model or texture set half replaced on disk and the new one half in memory.
// Every route that may replace assets goes through it.

#include "CoreMinimal.h"
#include "Templates/Function.h"
#include "TessaronActionTypes.h"

class FTessaronPackageBackup
{
public:
	FTessaronPackageBackup();

	// Keeps the package as it is now: its file (copied aside, not held in memory: a texture can be hundreds of
	// MB), or that there is none. A package kept twice keeps its first state.
	void Keep(const FString& PackageName);
	// Every kept package as it was: an earlier file written back where it now differs (through a temporary
	// file renamed into place) and its package reloaded, so the editor holds what the file says; a package
	// that did not exist removed. A package the user had left unsaved before the import is reloaded only when
	// its file had to be written back: otherwise the reload would throw their edit away. False with the
	// reasons when something could not be put back.
	bool Restore(FString& OutError) const;
	// Restore, for an import that failed with InOutError: what could not be put back is added to it.
	void PutBack(FString& InOutError) const;
	// The kept packages, in the order kept: what the import writes, and so what it saves.
	TArray<FString> PackageNames() const;

	// Runs Import, an import that may write PackageName (a sound asked to replace what is there), and puts the
	// package back as it was when the import fails.
	static FTessaronActionResult ImportPuttingBack(const FString& PackageName, TFunctionRef<FTessaronActionResult()> Import);

private:
	struct FKept
	{
		FString PackageName;
		// The package's file, absolute; empty when it had none.
		FString Filename;
		// Where the earlier file was copied.
		FString Copy;
		// The package was in memory with unsaved changes (the user's) when it was kept.
		bool bWasDirty = false;
		// Neither a file nor a package in memory: the import makes it new.
		bool bNew = false;
	};
	// Shared by copies of the backup; the last one deletes the copied files.
	struct FState
	{
		~FState();
		FString Folder;
		TArray<FKept> Kept;
	};
	TSharedRef<FState> State;
};
