// Stand-in for the engine's Interfaces/IBuildManifest.h: a parsed build manifest (see StandIn/BuildPatchInstalls.h
// for the stand-in's manifest format).
#pragma once

#include "CoreMinimal.h"
#include "Templates/SharedPointer.h"

class IBuildManifest
{
public:
	virtual ~IBuildManifest() = default;

	virtual FString GetAppName() const = 0;
	virtual FString GetVersionString() const = 0;
	// Bytes of chunk data an install from nothing downloads.
	virtual int64 GetDownloadSize() const = 0;
	// Bytes the installed build takes.
	virtual int64 GetBuildSize() const = 0;
	// Paths of the build's files, relative to the install folder, in manifest order.
	virtual TArray<FString> GetBuildFileList() const = 0;
};

typedef TSharedPtr<IBuildManifest, ESPMode::ThreadSafe> IBuildManifestPtr;
typedef TSharedRef<IBuildManifest, ESPMode::ThreadSafe> IBuildManifestRef;
