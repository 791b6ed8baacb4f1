// dravik_standin_editor: opens a project the way the editor does, loads the plug-in's modules phase by
// phase as its descriptor assigns them (the core module starts the MCP server) and runs the game-thread
// loop until SIGINT or SIGTERM, then unloads every module and exits 0.

#include "DemoContent.h"
#include "EditorOptions.h"
#include "PieSession.h"
#include "ContentActions.h"
#include "ImportActions.h"

#include "CoreGlobals.h"
#include "HAL/PlatformProcess.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/CommandLine.h"
#include "Misc/CoreDelegates.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/GameThread.h"
#include "StandIn/HttpClientTesting.h"
#include "StandIn/MeshImportAction.h"
#include "StandIn/ModelImport.h"
#include "StandIn/Modules.h"
#include "StandIn/Plugins.h"
#include "StandIn/Project.h"
#include "StandIn/StringInterop.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
	volatile std::sig_atomic_t GStopSignal = 0;

	void OnStopSignal(int Signal)
	{
		GStopSignal = Signal;
	}

	void InstallSignalHandlers()
	{
		struct sigaction Action = {};
		Action.sa_handler = &OnStopSignal;
		sigemptyset(&Action.sa_mask);
		sigaction(SIGINT, &Action, nullptr);
		sigaction(SIGTERM, &Action, nullptr);
		std::signal(SIGPIPE, SIG_IGN);
	}

	// The engine's command line begins with the project file, then its switches.
	std::string BuildCommandLine(const StandInEditor::FOptions& Options, const std::string& ProjectFile)
	{
		std::string Line = "\"" + ProjectFile + "\"";
		for (const std::string& Switch : Options.EngineSwitches)
		{
			Line += " " + Switch;
		}
		return Line;
	}

	// What the engine does with "-ini:<Branch>:[<Section>]:<Key>=<Value>" switches: the value replaces the
	// branch's own in memory, for this run only. --port N is short for the server port's switch.
	bool ApplyConfigOverrides(const StandInEditor::FOptions& Options, std::string& OutError)
	{
		std::vector<std::string> Overrides;
		for (const std::string& Switch : Options.EngineSwitches)
		{
			if (Switch.rfind("-ini:", 0) == 0)
			{
				Overrides.push_back(Switch.substr(5));
			}
		}
		if (Options.Port)
		{
			Overrides.push_back("Dravik:[/Script/TessaronCore.TessaronSettings]:ServerPort=" + std::to_string(*Options.Port));
		}
		for (const std::string& Override : Overrides)
		{
			const size_t SectionStart = Override.find(":[");
			const size_t SectionEnd = Override.find("]:", SectionStart == std::string::npos ? 0 : SectionStart);
			const size_t Equals = Override.find('=', SectionEnd == std::string::npos ? 0 : SectionEnd);
			if (SectionStart == std::string::npos || SectionEnd == std::string::npos || Equals == std::string::npos || SectionStart == 0)
			{
				OutError = "malformed -ini: switch (want -ini:Branch:[Section]:Key=Value): -ini:" + Override;
				return false;
			}
			const FString Branch = StandIn::FromUtf8(Override.substr(0, SectionStart));
			const FString Section = StandIn::FromUtf8(Override.substr(SectionStart + 2, SectionEnd - SectionStart - 2));
			const FString Key = StandIn::FromUtf8(Override.substr(SectionEnd + 2, Equals - SectionEnd - 2));
			const FString Value = StandIn::FromUtf8(Override.substr(Equals + 1));
			GConfig->SetString(*Section, *Key, *Value, Branch);
		}
		return true;
	}

	// The engine plug-ins that the descriptor enables and the stand-in provides (their modules are linked
	// in) load with the engine, before the plug-in's own modules.
	void LoadReferencedEnginePlugins()
	{
		for (const TSharedRef<IPlugin>& Plugin : IPluginManager::Get().GetEnabledPlugins())
		{
			for (const FPluginReferenceDescriptor& Reference : Plugin->GetDescriptor().Plugins)
			{
				if (Reference.bEnabled && Reference.Name == TEXT("PythonScriptPlugin"))
				{
					FModuleManager::Get().LoadModule(TEXT("PythonScriptPlugin"));
				}
			}
		}
	}

	// What the engine's start-up does with enabled plug-ins: phase by phase, load the modules the
	// descriptors assign to the phase, then announce the phase as complete. Code that starts early (the
	// bridge loader) waits for a later phase through that announcement. The descriptors' platform lists
	// are not applied: this program stands in for the Win64 editor. The editor engine starts, and opens
	// the project's startup map, between the default phases and PostEngineInit, as in the engine.
	bool LoadPluginModulesPhaseByPhase(bool bLoadIndexModule)
	{
		StandIn::SetLastCompletedLoadingPhase(ELoadingPhase::None);
		for (int32 Phase = ELoadingPhase::EarliestPossible; Phase <= ELoadingPhase::PostEngineInit; ++Phase)
		{
			const ELoadingPhase::Type LoadingPhase = static_cast<ELoadingPhase::Type>(Phase);
			if (LoadingPhase == ELoadingPhase::PostEngineInit)
			{
				StandIn::StartEditorEngine();
				StandIn::OpenEditorStartupMap();
				// The editor's menu system is up before the plug-in's late modules extend its menus.
				FModuleManager::Get().LoadModule(TEXT("ToolMenus"));
				// The index module (outside this plug-in's code) comes up with the editor, before our modules.
				if (bLoadIndexModule)
				{
					FModuleManager::Get().LoadModule(TEXT("TessaronIndex"));
				}
			}
			for (const TSharedRef<IPlugin>& Plugin : IPluginManager::Get().GetEnabledPlugins())
			{
				for (const FModuleDescriptor& Module : Plugin->GetDescriptor().Modules)
				{
					if (Module.LoadingPhase == LoadingPhase && !FModuleManager::Get().LoadModule(Module.Name))
					{
						std::fprintf(stderr, "dravik_standin_editor: the %s module of the %s plug-in could not be loaded\n",
							StandIn::ToUtf8(Module.Name.ToString()).c_str(), StandIn::ToUtf8(Plugin->GetName()).c_str());
						return false;
					}
				}
			}
			StandIn::CompleteLoadingPhase(LoadingPhase);
		}
		if (!FModuleManager::Get().IsModuleLoaded(TEXT("TessaronCore")))
		{
			std::fprintf(stderr, "dravik_standin_editor: the plug-in's descriptor does not list the TessaronCore module\n");
			return false;
		}
		return true;
	}
}

int main(int Argc, char** Argv)
{
	StandInEditor::FOptions Options;
	std::string Error;
	if (!StandInEditor::ParseOptions(Argc, Argv, Options, Error))
	{
		std::fprintf(stderr, "dravik_standin_editor: %s\n%s", Error.c_str(), StandInEditor::Usage());
		return 2;
	}

	const FString ProjectFile = FPaths::ConvertRelativePathToFull(StandIn::FromUtf8(Options.ProjectFile));
	if (!FPaths::FileExists(ProjectFile))
	{
		std::fprintf(stderr, "dravik_standin_editor: no project file at %s\n", StandIn::ToUtf8(ProjectFile).c_str());
		return 2;
	}
	StandIn::SetProjectFile(ProjectFile);
	StandIn::SetModelAssetNamesFromFile(Options.bImportNamesFromFile);
	FCommandLine::Set(*StandIn::FromUtf8(BuildCommandLine(Options, StandIn::ToUtf8(ProjectFile))));
	if (!ApplyConfigOverrides(Options, Error))
	{
		std::fprintf(stderr, "dravik_standin_editor: %s\n", Error.c_str());
		return 2;
	}

	const FString PluginDir = StandIn::FromUtf8(Options.PluginDir.empty() ? std::string(DRAVIK_PLUGIN_DIR) : Options.PluginDir);
	if (!StandIn::AddPluginFromDescriptor(FPaths::Combine(PluginDir, TEXT("Dravik.uplugin"))))
	{
		std::fprintf(stderr, "dravik_standin_editor: cannot read Dravik.uplugin in %s\n", StandIn::ToUtf8(PluginDir).c_str());
		return 2;
	}

	InstallSignalHandlers();

	// The engine modules the plug-in links against load before any plug-in module.
	FModuleManager::Get().LoadModule(TEXT("HTTPServer"));
	LoadReferencedEnginePlugins();
	if (!LoadPluginModulesPhaseByPhase(!Options.bNoIndexModule))
	{
		StandIn::UnloadAllModules();
		return 1;
	}
	if (Options.bListActions)
	{
		// What the plug-in's modules registered, whatever the tool-list preset shows; the stand-in's own
		// stand-ins for other plug-ins' actions come after. Then the usual shut-down.
		for (const FTessaronActionInfo& Info : FTessaronToolRegistry::Get().GetAllActions())
		{
			std::printf("%s.%s\n", StandIn::ToUtf8(Info.Namespace).c_str(), StandIn::ToUtf8(Info.Action).c_str());
		}
		std::fflush(stdout);
	}
	StandInEditor::RegisterImportActions();
	StandIn::MeshImport::Register();
	StandInEditor::RegisterContentActions();
	if (Options.bDemoContent)
	{
		StandInEditor::RegisterDemoContent();
	}
	StandInEditor::RegisterPieSession();

	// The engine's editor collects garbage about once a minute, between frames; so does this one.
	constexpr std::chrono::seconds CollectionInterval(60);
	std::chrono::steady_clock::time_point NextCollection = std::chrono::steady_clock::now() + CollectionInterval;
	while (!Options.bListActions && GStopSignal == 0 && !IsEngineExitRequested())
	{
		StandIn::WaitForGameThreadWork(0.05);
		StandIn::PumpGameThread();
		if (std::chrono::steady_clock::now() >= NextCollection)
		{
			CollectGarbage(GARBAGE_COLLECTION_KEEPFLAGS);
			NextCollection = std::chrono::steady_clock::now() + CollectionInterval;
		}
	}

	if (Options.bDemoContent)
	{
		StandInEditor::UnregisterDemoContent();
	}
	StandInEditor::UnregisterPieSession();
	StandIn::MeshImport::Unregister();
	StandInEditor::UnregisterContentActions();
	StandInEditor::UnregisterImportActions();
	// The engine's shut-down order: the pre-exit event, the editor subsystems, then the HTTP manager sends
	// what is still pending, and only then do modules unload.
	FCoreDelegates::OnPreExit.Broadcast();
	StandIn::DeinitializeEditorSubsystems();
	StandIn::HttpClient::FlushAtShutdown(10.0);
	StandIn::UnloadAllModules();
	StandIn::StopEditorEngine();
	return 0;
}
