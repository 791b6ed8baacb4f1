// Stand-in for the engine's Misc/App.h: FApp, facts about the running application.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

class FApp
{
public:
	// The project's name: the base name of the project file unless SetProjectName set another.
	static const TCHAR* GetProjectName();
	static void SetProjectName(const TCHAR* InProjectName);
	static bool HasProjectName();
	static const TCHAR* GetName() { return TEXT("UnrealEditor"); }

	// The engine's build version text, e.g. "++UE5+Release-5.8-CL-0".
	static const TCHAR* GetBuildVersion();
	static const TCHAR* GetBranchName();
	static int32 GetEngineIsPromotedBuild() { return 0; }
	static const TCHAR* GetBuildDate();
	static const TCHAR* GetBuildConfiguration() { return TEXT("Development"); }
	static bool IsEngineInstalled() { return false; }

	// True with -unattended on the command line.
	static bool IsUnattended();
	static bool IsGame() { return false; }
	static bool IsBenchmarking() { return false; }
	static bool UseFixedTimeStep() { return false; }
	// False with -nullrhi on the command line (no rendering, so no windows or dialogs).
	static bool CanEverRender();
	static bool CanEverRenderAudio() { return CanEverRender(); }
	static bool ShouldUseThreadingForPerformance() { return true; }

	static double GetDeltaTime();
	static void SetDeltaTime(double Seconds);
	static double GetCurrentTime();
	static void SetCurrentTime(double Seconds);
};
