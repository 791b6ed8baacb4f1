// Stand-in only: what the plug-in manager knows, set by tests and the stand-in editor.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Interfaces/IPluginManager.h"

namespace StandIn
{
	struct FPluginEntry
	{
		FString Name;
		// The folder that holds the .uplugin file; made absolute when added.
		FString BaseDir;
		bool bEnabled = true;
		bool bMounted = true;
		EPluginType Type = EPluginType::Project;
		EPluginLoadedFrom LoadedFrom = EPluginLoadedFrom::Project;
		FPluginDescriptor Descriptor;
	};

	// Adds a plug-in, or replaces the one of the same name (letter case ignored).
	void AddPlugin(const FPluginEntry& Entry);

	// Reads a .uplugin file (its name, less the extension, is the plug-in's name) and adds the plug-in
	// it describes. False when the file cannot be read or is not a JSON object.
	bool AddPluginFromDescriptor(const FString& UPluginFilePath, bool bEnabled = true,
		EPluginLoadedFrom LoadedFrom = EPluginLoadedFrom::Project);

	// Marks a known plug-in enabled or disabled; false when none has that name.
	bool SetPluginEnabled(const FString& Name, bool bEnabled);

	void RemovePlugin(const FString& Name);

	// Forgets every plug-in.
	void ResetPlugins();
}
