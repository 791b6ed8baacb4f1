// Stand-in for the engine's AutoReimport/AutoReimportManager.h: the editor's watcher of source files on disk.
// The stand-in watches nothing; it records the changes it was told to ignore.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

namespace StandIn
{
	// One change that UAutoReimportManager was told to ignore.
	struct FIgnoredFileChange
	{
		// "New", "Modification", "Deleted" or "Moved".
		FString Kind;
		FString Filename;
		// The destination of a move; empty otherwise.
		FString DestinationFilename;
	};
}

UCLASS(config = Editor, transient)
class UNREALED_API UAutoReimportManager : public UObject
{
	GENERATED_BODY()

public:
	UAutoReimportManager() = default;

	// Report an external change to the manager, so that the matching change the OS reports next is ignored.
	void IgnoreNewFile(const FString& Filename);
	void IgnoreFileModification(const FString& Filename);
	void IgnoreMovedFile(const FString& SrcFilename, const FString& DstFilename);
	void IgnoreDeletedFile(const FString& Filename);

	// Stand-in only: every ignore call so far, oldest first, and forgetting them.
	const TArray<StandIn::FIgnoredFileChange>& GetIgnoredChangesForStandIn() const { return IgnoredChanges; }
	void ResetIgnoredChangesForStandIn() { IgnoredChanges.Reset(); }

private:
	TArray<StandIn::FIgnoredFileChange> IgnoredChanges;
};
