// The stand-in's build installer (behaviour in StandIn/BuildPatchInstalls.h).
#pragma once

#include "CoreMinimal.h"
#include "BuildPatchSettings.h"
#include "Interfaces/IBuildInstaller.h"

namespace StandIn::BuildPatch
{
	IBuildInstallerRef MakeInstaller(BuildPatchServices::FBuildInstallerConfiguration Configuration, FBuildPatchInstallerDelegate OnComplete);
	void NoteSharedContext(const FString& DebugName);
}
