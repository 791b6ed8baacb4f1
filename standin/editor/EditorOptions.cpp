#include "EditorOptions.h"

#include <charconv>
#include <cstring>

namespace StandInEditor
{
	const char* Usage()
	{
		return "usage: dravik_standin_editor --project <path/to/Project.uproject> [--port N] [--demo-content]\n"
			   "                             [--plugin-dir <folder with Dravik.uplugin>] [--no-index-module]\n"
			   "                             [--list-actions] [--import-names-from-file]\n"
			   "                             [-EngineSwitch ...]\n";
	}

	bool ParseOptions(int Argc, const char* const* Argv, FOptions& OutOptions, std::string& OutError)
	{
		for (int Index = 1; Index < Argc; ++Index)
		{
			const std::string Arg = Argv[Index];
			auto NeedValue = [&](const char* Name) -> const char*
			{
				if (Index + 1 >= Argc)
				{
					OutError = std::string(Name) + " needs a value";
					return nullptr;
				}
				return Argv[++Index];
			};
			if (Arg == "--project")
			{
				const char* Value = NeedValue("--project");
				if (!Value)
				{
					return false;
				}
				OutOptions.ProjectFile = Value;
			}
			else if (Arg == "--port")
			{
				const char* Value = NeedValue("--port");
				if (!Value)
				{
					return false;
				}
				int Port = 0;
				const char* End = Value + std::strlen(Value);
				const auto [Ptr, Error] = std::from_chars(Value, End, Port);
				if (Error != std::errc() || Ptr != End || Port < 1 || Port > 65535)
				{
					OutError = std::string("--port must be a number from 1 to 65535, got ") + Value;
					return false;
				}
				OutOptions.Port = Port;
			}
			else if (Arg == "--demo-content")
			{
				OutOptions.bDemoContent = true;
			}
			else if (Arg == "--no-index-module")
			{
				OutOptions.bNoIndexModule = true;
			}
			else if (Arg == "--list-actions")
			{
				OutOptions.bListActions = true;
			}
			else if (Arg == "--import-names-from-file")
			{
				OutOptions.bImportNamesFromFile = true;
			}
			else if (Arg == "--plugin-dir")
			{
				const char* Value = NeedValue("--plugin-dir");
				if (!Value)
				{
					return false;
				}
				OutOptions.PluginDir = Value;
			}
			else if (Arg.size() > 1 && Arg[0] == '-' && Arg[1] != '-')
			{
				OutOptions.EngineSwitches.push_back(Arg);
			}
			else
			{
				OutError = "unknown argument: " + Arg;
				return false;
			}
		}
		if (OutOptions.ProjectFile.empty())
		{
			OutError = "--project is required";
			return false;
		}
		return true;
	}
}
