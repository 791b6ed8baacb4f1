// Stand-in for the engine's Interfaces/IBuildPatchServicesModule.h, the module loaded by name as
// "BuildPatchServices". Its methods are called on the game thread.
#pragma once

#include "CoreMinimal.h"
#include "BuildPatchSettings.h"
#include "Interfaces/IBuildInstaller.h"
#include "Interfaces/IBuildInstallerSharedContext.h"
#include "Interfaces/IBuildManifest.h"
#include "Modules/ModuleInterface.h"

class IBuildPatchServicesModule : public IModuleInterface
{
public:
	virtual ~IBuildPatchServicesModule() = default;

	// Null when the bytes are not a manifest.
	virtual IBuildManifestPtr MakeManifestFromData(const TArray<uint8>& ManifestData) = 0;
	virtual IBuildInstallerSharedContextRef CreateBuildInstallerSharedContext(const TCHAR* DebugName) const = 0;
	// The installer waits for StartInstallation; OnComplete runs once, on the game thread.
	virtual IBuildInstallerRef CreateBuildInstaller(BuildPatchServices::FBuildInstallerConfiguration Configuration,
		FBuildPatchInstallerDelegate OnComplete) const = 0;
};
