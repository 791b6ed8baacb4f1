// Stand-in only: which project and engine folder FPaths and FApp describe.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

namespace StandIn
{
	// Points FPaths::ProjectDir/GetProjectFilePath and FApp::GetProjectName at this .uproject file
	// (a relative path is made full against the working directory). The file need not exist.
	void SetProjectFile(const FString& UProjectPath);

	// Points FPaths::EngineDir at this folder; RootDir becomes its parent.
	void SetEngineDir(const FString& EngineDir);

	// Back to the defaults: a project and an engine folder under a per-process folder in the system temp
	// directory, created on first use and removed when the process exits.
	void ResetProjectAndEngineDirs();

	// The per-process temp folder behind the defaults (with a trailing '/'); created on demand.
	FString GetDefaultStandInRoot();
}
