// Stand-in for the engine's BuildPatchSettings.h: what an installer is asked to do.
#pragma once

#include "CoreMinimal.h"
#include "Containers/Set.h"
#include "Interfaces/IBuildInstallerSharedContext.h"
#include "Interfaces/IBuildManifest.h"

namespace BuildPatchServices
{
	enum class EInstallMode : uint32
	{
		NonDestructiveInstall,
		DestructiveInstall,
		PrereqOnly,
	};

	enum class EVerifyMode : uint32
	{
		FileSizeCheckAllFiles,
		FileSizeCheckTouchedFiles,
		ShaVerifyAllFiles,
		ShaVerifyTouchedFiles,
	};

	enum class EDeltaPolicy : uint32
	{
		TryFetchContinueWithout,
		Expect,
		InvertedExpect,
		Skip,
	};

	// One thing an installer does: the stand-in knows only fresh installs of a manifest.
	struct FInstallerAction
	{
		static FInstallerAction MakeInstall(const IBuildManifestRef& Manifest, TSet<FString> InstallTags = TSet<FString>(),
			FString InstallSubdirectory = FString(), FString CloudSubdirectory = FString());

		bool IsInstall() const { return true; }
		const IBuildManifestRef& GetInstallManifest() const { return InstallManifest; }
		const FString& GetInstallSubdirectory() const { return InstallSubdirectory; }
		const FString& GetCloudSubdirectory() const { return CloudSubdirectory; }
		const TSet<FString>& GetInstallTags() const { return InstallTags; }

	private:
		FInstallerAction(const IBuildManifestRef& InManifest) : InstallManifest(InManifest) {}

		IBuildManifestRef InstallManifest;
		TSet<FString> InstallTags;
		FString InstallSubdirectory;
		FString CloudSubdirectory;
	};

	struct FBuildInstallerConfiguration
	{
		explicit FBuildInstallerConfiguration(TArray<FInstallerAction> InInstallerActions) : InstallerActions(MoveTemp(InInstallerActions)) {}

		TArray<FInstallerAction> InstallerActions;
		FString InstallDirectory;
		// Chunks and files being assembled land here before they are moved into the install folder.
		FString StagingDirectory;
		FString BackupDirectory;
		TArray<FString> ChunkDatabaseFiles;
		// Base URLs (or folders) chunks are fetched from, tried in order.
		TArray<FString> CloudDirectories;
		EInstallMode InstallMode = EInstallMode::NonDestructiveInstall;
		EVerifyMode VerifyMode = EVerifyMode::ShaVerifyAllFiles;
		EDeltaPolicy DeltaPolicy = EDeltaPolicy::Skip;
		bool bRunRequiredPrereqs = true;
		bool bAllowConcurrentExecution = false;
		IBuildInstallerSharedContextPtr SharedContext;
	};
}
