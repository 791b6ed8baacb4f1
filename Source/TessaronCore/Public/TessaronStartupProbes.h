#pragma once

#include "CoreMinimal.h"

// What core start-up learns about the machine before it registers anything: a Python 3 interpreter and
// the plug-in's agent skills (both cached for the session and read by the instructions text), the build
// kind, sibling modules that failed to load, and plug-in file times that lie in the future.

struct FTessaronPythonProbeResult
{
	// A Python 3 interpreter answered on the command search path.
	bool bHostPythonFound = false;
	// "python", "python3" or "py".
	FString HostPythonCommand;
	// What it printed, trimmed.
	FString HostPythonVersion;
	// The engine's own interpreter: engine folder + Binaries/ThirdParty/Python3/Win64/python.exe, absolute.
	FString EnginePythonPath;
	bool bEnginePythonExists = false;
};

struct FTessaronSkillInstallStatus
{
	bool bUserSkillsFound = false;
	bool bProjectSkillsFound = false;
	// Skills of the plug-in present in the user's or the project's skill folders (each counted once).
	int32 InstalledSkillCount = 0;
};

// Runs "python --version", "python3 --version" and "py -3 --version" until one answers as Python 3.
TESSARONCORE_API FTessaronPythonProbeResult ProbeHostPython();

// Looks for the plug-in's skills (the sub-folders of its Skills folder) under .claude/skills and
// .agents/skills of the user's home and of the project.
TESSARONCORE_API FTessaronSkillInstallStatus DetectInstalledSkills();

// The copies start-up cached (all false and empty before start-up and in a commandlet).
TESSARONCORE_API const FTessaronPythonProbeResult& GetTessaronPythonProbeStatus();
TESSARONCORE_API const FTessaronSkillInstallStatus& GetTessaronSkillInstallStatus();

// Detects the skills again, replaces the cached copy and logs the result (Verbose).
TESSARONCORE_API void RefreshTessaronSkillInstallStatus();

// "release" and its marker "DRAVIK_BUILD_KIND=release".
TESSARONCORE_API const TCHAR* GetTessaronBuildKind();
TESSARONCORE_API const TCHAR* GetTessaronBuildKindMarker();

// The instructions text's hint to use the engine's interpreter when no shell Python exists; empty when a
// host Python was found or the engine has none.
TESSARONCORE_API FString BuildPythonHintBulletIfNeeded();

namespace TessaronStartupProbes
{
	// Start-up steps: run the probe, cache its result and log it.
	TESSARONCORE_API void RunSkillProbeAtStartup();
	TESSARONCORE_API void RunPythonProbeAtStartup();

	// Explains each sibling module that is not loaded because engine plug-ins it links against are missing
	// or disabled: an Error log line and, where the editor can show one, a message box.
	TESSARONCORE_API void DiagnoseSiblingModuleFailures();

	// When the plug-in's descriptor has a modification time later than now, sets every file of the plug-in
	// to now.
	TESSARONCORE_API void NormalizeFutureMtimesIfNeeded();
}
