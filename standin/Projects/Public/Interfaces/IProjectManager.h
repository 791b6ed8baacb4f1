// Stand-in for the engine's Interfaces/IProjectManager.h: the descriptor of the open project.
#pragma once

#include "CoreMinimal.h"
#include "ProjectDescriptor.h"

class IProjectManager
{
public:
	virtual ~IProjectManager() = default;

	static IProjectManager& Get();

	// The open project's descriptor; null when none was loaded.
	virtual const FProjectDescriptor* GetCurrentProject() const = 0;
	// Reads ProjectFile and makes it the current project.
	virtual bool LoadProjectFile(const FString& ProjectFile) = 0;
	// Enables or disables a plug-in in the current descriptor (in memory; SaveCurrentProjectToDisk writes
	// it). A plug-in without an entry gets one.
	virtual bool SetPluginEnabled(const FString& PluginName, bool bEnabled, FText& OutFailReason) = 0;
	// Writes the current descriptor to the project file (FPaths::GetProjectFilePath).
	virtual bool SaveCurrentProjectToDisk(FText& OutFailReason) = 0;
	virtual bool IsCurrentProjectDirty() const = 0;
};
