// The stand-in editor's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace StandInEditor
{
	struct FOptions
	{
		std::string ProjectFile;
		std::optional<int> Port;
		// Registers the demo namespace, prompt and resource (the core module offers no job-creating action).
		bool bDemoContent = false;
		std::string PluginDir;
		// Leaves out the index module that owns ProjectIndex.db (as an editor without it).
		bool bNoIndexModule = false;
		// Prints every action the plug-in's modules registered as namespace.action, one a line, and exits.
		bool bListActions = false;
		// The model importer names materials and textures after their names inside the file, as the engine's
		// importers do, rather than after the model's base name.
		bool bImportNamesFromFile = false;
		// Extra engine switches passed on to FCommandLine (e.g. -NoDravikMcp).
		std::vector<std::string> EngineSwitches;
	};

	// Parses argv; on a usage error returns false with OutError set.
	bool ParseOptions(int Argc, const char* const* Argv, FOptions& OutOptions, std::string& OutError);

	const char* Usage();
}
