#include "CoreFilesTestUtils.h"

#include "Misc/CommandLine.h"
#include "Misc/MessageDialog.h"
#include "Modules/ModuleManager.h"
#include "StandIn/Globals.h"
#include "StandIn/MessageDialogs.h"
#include "StandIn/LogCapture.h"
#include "StandIn/Modules.h"
#include "StandIn/Plugins.h"
#include "TessaronStartupProbes.h"

#include <map>
#include <set>

using namespace CoreFilesTest;

namespace
{
	const char* const EnginePlugins[] = {"PythonScriptPlugin", "GeometryScripting", "PCG", "MeshPartition", "GeometryProcessing", "StateTree",
		"SmartObjects", "GameplayAbilities", "GameplayBehaviors", "MassGameplay", "ZoneGraph", "BlendStack", "Chooser", "PoseSearch", "CommonUI",
		"GameplayTagsEditor", "Metasound"};

	std::string Message(const std::string& Module, const std::string& Plugins)
	{
		return "Dravik: '" + Module + "' module failed to load.\n\nLikely cause: this build hard-links optional plugin(s) that are disabled in this project:\n  " +
			Plugins + "\n\nFix A: Edit > Plugins, enable the listed plugin(s), then restart the editor.\nFix B: rebuild Dravik with DRAVIK_RELEASE_BUILD=1 to drop these optional deps.";
	}

	class SiblingModulesTest : public testing::Test
	{
	protected:
		// The messages are long; the capture checks them, the console need not show them.
		void SetUp() override { StandIn::SetLogToStderr(false); }

		void TearDown() override
		{
			StandIn::SetLogToStderr(true);
			StandIn::ResetPlugins();
			StandIn::SetRunningCommandlet(false);
			FCommandLine::Set(TEXT(""));
			FModuleManager::Get().UnloadModule(TEXT("TessaronMesh"));
			StandIn::UnregisterModuleFactory(TEXT("TessaronMesh"));
			StandIn::ResetMessageDialogs();
		}
	};
}

TEST_F(SiblingModulesTest, EachUnloadedSiblingIsExplainedByItsMissingOrDisabledPlugins)
{
	struct FCase
	{
		const char* Name;
		std::set<std::string> Missing;  // not installed
		std::set<std::string> Disabled; // installed, disabled
		bool bLoadMesh;                 // TessaronMesh is loaded
		std::vector<std::string> Messages;
	};
	const std::vector<FCase> Cases = {
		{"everything enabled", {}, {}, false, {}},
		{"PCG disabled", {}, {"PCG"}, false, {Message("TessaronMesh", "PCG")}},
		{"loaded module is never reported", {}, {"PCG"}, true, {}},
		{"several plug-ins and rows, in table order", {"MeshPartition", "GameplayAbilities"}, {"GeometryProcessing", "Metasound"}, false,
			{Message("TessaronMeshTerrain", "MeshPartition, GeometryProcessing"), Message("TessaronAI", "GameplayAbilities"),
				Message("TessaronGAS", "GameplayAbilities"), Message("TessaronAudio", "Metasound")}},
		{"one plug-in shared by three rows", {"PythonScriptPlugin"}, {}, false,
			{Message("TessaronCore", "PythonScriptPlugin"), Message("TessaronEditor", "PythonScriptPlugin"), Message("TessaronToolset", "PythonScriptPlugin")}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		StandIn::ResetPlugins();
		for (const char* Plugin : EnginePlugins)
		{
			if (Case.Missing.count(Plugin) == 0)
			{
				StandIn::FPluginEntry Entry;
				Entry.Name = Str(Plugin);
				Entry.BaseDir = Str(std::string("/dravik-test/Engine/Plugins/") + Plugin);
				Entry.bEnabled = Case.Disabled.count(Plugin) == 0;
				StandIn::AddPlugin(Entry);
			}
		}
		FModuleManager::Get().UnloadModule(TEXT("TessaronMesh"));
		if (Case.bLoadMesh)
		{
			StandIn::RegisterModuleFactory(TEXT("TessaronMesh"), [] { return new FDefaultModuleImpl(); });
			ASSERT_NE(FModuleManager::Get().LoadModule(TEXT("TessaronMesh")), nullptr);
		}
		StandIn::ResetMessageDialogs();

		StandIn::FLogCapture Log;
		TessaronStartupProbes::DiagnoseSiblingModuleFailures();
		std::vector<std::string> Logged;
		for (const StandIn::FLogCapture::FLine& Line : Log.GetLines())
		{
			EXPECT_EQ(Line.Verbosity, ELogVerbosity::Error);
			Logged.push_back(Utf8(Line.Message));
		}
		EXPECT_EQ(Logged, Case.Messages);
		std::vector<std::string> Shown;
		for (const StandIn::FMessageDialogRecord& Dialog : StandIn::GetMessageDialogs())
		{
			EXPECT_EQ(Dialog.Type, EAppMsgType::Ok);
			Shown.push_back(Utf8(Dialog.Message));
		}
		EXPECT_EQ(Shown, Case.Messages) << "one message box per failing module";
	}
}

TEST_F(SiblingModulesTest, CommandletsAndNullRhiLogButShowNoDialog)
{
	StandIn::ResetPlugins(); // nothing installed: every unloaded sibling reports
	for (int Variant = 0; Variant < 2; ++Variant)
	{
		SCOPED_TRACE(Variant == 0 ? "commandlet" : "-nullrhi");
		StandIn::SetRunningCommandlet(Variant == 0);
		FCommandLine::Set(Variant == 1 ? TEXT("-nullrhi") : TEXT(""));
		StandIn::ResetMessageDialogs();
		StandIn::FLogCapture Log;
		TessaronStartupProbes::DiagnoseSiblingModuleFailures();
		EXPECT_GE(Log.Count(TEXT("module failed to load")), 9);
		EXPECT_EQ(StandIn::GetMessageDialogs().Num(), 0);
	}
}
