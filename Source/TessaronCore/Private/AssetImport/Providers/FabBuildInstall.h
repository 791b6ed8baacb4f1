#pragma once

// Turns a downloaded build manifest of an owned Fab or launcher asset into a download result: resolve-only
// reports the manifest's sizes; otherwise BuildPatchServices installs the build under
// <Intermediate>/TessaronAssetImport/fab/<id>/install and the installed .uasset/.umap files are listed.
// Runs on background workers only: every BuildPatchServices call is posted to the game thread, which the
// worker waits for.

#include "CoreMinimal.h"
#include "Interfaces/IBuildInstaller.h"
#include "TessaronAssetImportTypes.h"

#include <atomic>

namespace FabBuildInstall
{
	// Shared by the worker, the posted game-thread steps and the installer's completion handler. The flags
	// are set last, after the values they publish.
	struct FFabInstallState
	{
		std::atomic<bool> bHandled { false };
		std::atomic<bool> bFinished { false };
		bool bInstallerCreated = false;
		bool bSucceeded = false;
		FString ErrorCode;
		FString ErrorText;
		IBuildInstallerPtr Installer;
	};
	using FFabInstallStateRef = TSharedRef<FFabInstallState, ESPMode::ThreadSafe>;

	// Calls OnDone exactly once, on the calling worker. WorkingFolderId names the asset's work folder and
	// must be a plain id (letters, digits, "_", "-").
	void InstallOrResolve(const FString& JobId, const TArray<uint8>& ManifestBytes, const TArray<FString>& CloudDirectories,
		const FString& WorkingFolderId, const FAssetImportSearchHit& Meta, bool bResolveOnly, FAssetImportDownloadCallback OnDone);

	bool ReadManifestSizes(const TArray<uint8>& ManifestBytes, int64& OutDownloadSize, int64& OutBuildSize, int32& OutNumFiles, FString& OutError);

	bool RunInstaller(const TArray<uint8>& ManifestBytes, const TArray<FString>& CloudDirectories, const FString& InstallDirectory,
		const FString& StagingDirectory, const FString& JobId, FString& OutError);

	// The .uasset files, then the .umap files, under InstallDirectory; Role is the path below the first
	// "/Content/" (any letter case), else the path below InstallDirectory.
	void CollectInstalledContent(const FString& InstallDirectory, TArray<FAssetImportFile>& OutFiles);

	// Game-thread steps.
	void StartInstallerOnGameThread(const FFabInstallStateRef& State, const TArray<uint8>& ManifestBytes, const TArray<FString>& CloudDirectories,
		const FString& InstallDirectory, const FString& StagingDirectory);
	void CancelInstaller(const FFabInstallStateRef& State);
	void ReleaseInstaller(const FFabInstallStateRef& State);
	void OnInstallerComplete(const IBuildInstallerRef& Installer, FFabInstallStateRef State);
}
