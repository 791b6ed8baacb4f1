// Stand-in project and engine folder state shared by FPaths, FApp and StandIn/Project.h (private to Core).
#pragma once

#include "CoreTypes.h"

#include <string>

class FString;

namespace StandIn::Os::Project
{
	// Full path of the .uproject file (the default one when none was set).
	const FString& ProjectFilePath();
	bool IsProjectFileSet();
	// Folder of the project file, with a trailing '/'; the default one is created on demand.
	std::u16string ProjectDir();
	// Engine folder with a trailing '/'; the default one is created on demand.
	std::u16string EngineDir();
	// Name override from FApp::SetProjectName; empty when none.
	std::u16string ProjectNameOverride();
	void SetProjectNameOverride(std::u16string Name);
}
