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
	// it describes, with its module list. False when the file cannot be read, is not a JSON object, or
	// lists a module that is not an object or names an unknown loading phase.
	bool AddPluginFromDescriptor(const FString& UPluginFilePath, bool bEnabled = true,
		EPluginLoadedFrom LoadedFrom = EPluginLoadedFrom::Project);

	// Marks a known plug-in enabled or disabled; false when none has that name.
	bool SetPluginEnabled(const FString& Name, bool bEnabled);

	void RemovePlugin(const FString& Name);

	// Forgets every plug-in and puts the last completed loading phase back to PostEngineInit (what code
	// loaded outside an editor start-up sees). Hooks on the phase event are left alone.
	void ResetPlugins();

	// Sets what GetLastCompletedLoadingPhase reports, without raising the event.
	void SetLastCompletedLoadingPhase(ELoadingPhase::Type Phase);

	// What the engine does once the modules of a phase are loaded: records the phase as the last
	// completed one and raises OnLoadingPhaseComplete (with bSuccess true) on the calling thread.
	void CompleteLoadingPhase(ELoadingPhase::Type Phase);
}
