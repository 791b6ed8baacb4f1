#pragma once

// The packages an import is about to write, kept so that an import that fails after it began writing puts
// every earlier asset back: the engine's import replaces its packages one by one, and a save that fails half
// way would leave an earlier model or texture set half replaced on disk and the new one half in memory.
// Every route that may replace assets goes through it.
//
// An earlier package can be hundreds of MB (a texture, an HDRI, a long sound): its file is copied aside, and
// put back, on a worker, and the game thread goes on meanwhile. One import that keeps packages runs at a time,
// from choosing its names to its save or put-back, as when the whole import held the game thread: a second
// import into the same folder chooses its names once the first has written its own.

#include "CoreMinimal.h"
#include "Templates/Function.h"

class FTessaronPackageBackup
{
public:
	// Runs Unit on the game thread with a backup of its own once no other import is under way: at once when
	// none is, else after the last one ends. The import ends when its last copy of the backup is gone.
	static void Begin(TFunction<void(FTessaronPackageBackup)> Unit);

	// Keeps each package as it is now: its file (copied aside, not held in memory), or that there is none. A
	// package kept twice keeps its first state. Then runs on the game thread once every copy is made: at once
	// when there is no file to copy.
	void Keep(const TArray<FString>& PackageNames, TFunction<void()> Then) const;
	// Every kept package as it was: an earlier file written back where it now differs (through a temporary
	// file renamed into place) and its package reloaded, so the editor holds what the file says; a package
	// that did not exist removed. A package the user had left unsaved before the import is reloaded only when
	// its file had to be written back: otherwise the reload would throw their edit away. For an import that
	// failed with Error: Then gets Error, with what could not be put back added. HeldAgain: packages whose earlier
	// objects the caller already gave back in memory, as they were: their files are written back but they are
	// not reloaded, which would replace those objects and lose the user's unsaved edit.
	void PutBack(const FString& Error, TFunction<void(const FString&)> Then, const TArray<FString>& HeldAgain = TArray<FString>()) const;
	// The kept packages, in the order kept: what the import writes, and so what it saves.
	TArray<FString> PackageNames() const;
	// Keeps PackageName no more: the import will not write it after all (another asset took the name while its
	// earlier file was copied aside), so neither the import's save nor a put-back touches what is there now. Only
	// once Keep's Then has run.
	void Forget(const FString& PackageName) const;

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
		// Put back: the earlier file had to be written back.
		bool bRewritten = false;
		// Put back: the package was dirty when the put-back began.
		bool bDirtyAtPutBack = false;
		// Put back: the caller gave its earlier objects back in memory; its file only is written back.
		bool bHeldAgain = false;
		// The import will not write it after all: neither saved nor put back.
		bool bForgotten = false;
		FString PutBackError;
	};
	// Shared by copies of the backup; the last one deletes the copied files and ends the import's turn.
	struct FState
	{
		~FState();
		FString Folder;
		TArray<FKept> Kept;
	};

	FTessaronPackageBackup();

	TSharedRef<FState> State;
};
