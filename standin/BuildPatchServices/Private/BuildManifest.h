// The stand-in's parsed manifest (format in StandIn/BuildPatchInstalls.h).
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/IBuildManifest.h"

namespace StandIn::BuildPatch
{
	struct FManifestChunk
	{
		FString Guid;
		int64 Size = 0;
	};

	struct FManifestFile
	{
		FString Path;
		// Indices into the manifest's chunks.
		TArray<int32> Chunks;
		int64 Size = 0;
	};

	class FStandInBuildManifest : public IBuildManifest
	{
	public:
		// Null when the bytes are not a manifest of the stand-in's format.
		static TSharedPtr<FStandInBuildManifest, ESPMode::ThreadSafe> Parse(const TArray<uint8>& Bytes);

		virtual FString GetAppName() const override { return AppName; }
		virtual FString GetVersionString() const override { return BuildVersion; }
		virtual int64 GetDownloadSize() const override;
		virtual int64 GetBuildSize() const override;
		virtual TArray<FString> GetBuildFileList() const override;

		FString AppName;
		FString BuildVersion;
		TArray<FManifestChunk> Chunks;
		TArray<FManifestFile> Files;
	};
}
