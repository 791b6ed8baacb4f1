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
#include <optional>
#include <unistd.h>
#include <set>

using namespace CoreFilesTest;

namespace
{
	// The plug-ins a case installs unless it lists them as missing. One that the diagnosis looks
	// for but that is absent here would count as not installed and add unexpected messages to the
	// cases below.
	const char* const EnginePlugins[] = {"PythonScriptPlugin", "GeometryScripting", "PCG", "MeshPartition", "GeometryProcessing", "StateTree",
		"SmartObjects", "GameplayAbilities", "GameplayBehaviors", "MassGameplay", "ZoneGraph", "BlendStack", "Chooser", "PoseSearch", "CommonUI",
		"GameplayTagsEditor", "Metasound"};

	// The full expected text, compared character for character with both the log line and the
	// message box. Plugins is the finished list, joined with a comma and a blank.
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

		// Runs after a failed ASSERT as well, so a case that stops halfway cannot leave its
		// plug-ins, command line or silenced log to the next test.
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

// A module is reported when it is not loaded and at least one plug-in of its row is missing or
// disabled; both states lead to the same message. MeshPartition missing and GeometryProcessing
// disabled thus end up in one message for TessaronMeshTerrain, while GameplayAbilities, used by
// two rows, yields one message for TessaronAI and another for TessaronGAS.
TEST_F(SiblingModulesTest, EachUnloadedSiblingIsExplainedByItsMissingOrDisabledPlugins)
{
	struct FCase
	{
		const char* Name;
		std::set<std::string> Missing;  // not installed
		std::set<std::string> Disabled; // installed, disabled
		bool bLoadMesh;                 // TessaronMesh is loaded
		// In the order they must appear; the same list is expected from the log and from the
		// message boxes.
		std::vector<std::string> Messages;
	};
	const std::vector<FCase> Cases = {
		{"everything enabled", {}, {}, false, {}},
		{"PCG disabled", {}, {"PCG"}, false, {Message("TessaronMesh", "PCG")}},
		{"loaded module is never reported", {}, {"PCG"}, true, {}},
		{"several plug-ins and rows, in table order", {"MeshPartition", "GameplayAbilities"}, {"GeometryProcessing", "Metasound"}, false,
			{Message("TessaronMeshTerrain", "MeshPartition, GeometryProcessing"), Message("TessaronAI", "GameplayAbilities"),
				Message("TessaronGAS", "GameplayAbilities"), Message("TessaronAudio", "Metasound")}},
		// The core module runs this check mid start-up, so its own row never reports.
		{"one plug-in shared by three rows, the core's own row silent", {"PythonScriptPlugin"}, {}, false,
			{Message("TessaronEditor", "PythonScriptPlugin"), Message("TessaronToolset", "PythonScriptPlugin")}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		StandIn::ResetPlugins();
		for (const char* Plugin : EnginePlugins)
		{
			// A missing plug-in is not added at all; a disabled one is added with bEnabled false.
			if (Case.Missing.count(Plugin) == 0)
			{
				StandIn::FPluginEntry Entry;
				Entry.Name = Str(Plugin);
				Entry.BaseDir = Str(std::string("/dravik-test/Engine/Plugins/") + Plugin);
				Entry.bEnabled = Case.Disabled.count(Plugin) == 0;
				StandIn::AddPlugin(Entry);
			}
		}
		// An earlier case may have loaded the module, and a loaded module is never reported.
		FModuleManager::Get().UnloadModule(TEXT("TessaronMesh"));
		if (Case.bLoadMesh)
		{
			StandIn::RegisterModuleFactory(TEXT("TessaronMesh"), [] { return new FDefaultModuleImpl(); });
			ASSERT_NE(FModuleManager::Get().LoadModule(TEXT("TessaronMesh")), nullptr);
		}
		StandIn::ResetMessageDialogs();

		// Opened only after the set-up, so that just the lines of the diagnosis are captured. The
		// comparison below is exact, and any extra line would fail it.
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

// Without a user to answer it, a message box would hold up the run, so either condition alone must
// suppress it while the log still gets the errors. Every variant sets one condition and clears the
// other, which shows that neither depends on the other.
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
		// With no plug-in installed, the nine siblings named in the first case of the next test
		// all report; the core module stays silent.
		EXPECT_GE(Log.Count(TEXT("module failed to load")), 9);
		EXPECT_EQ(StandIn::GetMessageDialogs().Num(), 0);
	}
}

// When the plug-in manager knows the Dravik plug-in, only the modules its descriptor lists can have
// failed to load; a plug-in that ships without a sibling module says nothing about that module.
TEST_F(SiblingModulesTest, OnlyModulesThePluginContainsAreReported)
{
	struct FCase
	{
		const char* Name;
		std::optional<std::vector<std::string>> DescriptorModules; // nullopt: the plug-in is unknown
		std::vector<std::string> Reported;
	};
	const std::vector<FCase> Cases = {
		{"plug-in unknown: every sibling but the core", std::nullopt,
			{"TessaronMesh", "TessaronMeshTerrain", "TessaronAI", "TessaronAnimation", "TessaronUI", "TessaronGAS", "TessaronEditor", "TessaronToolset",
				"TessaronAudio"}},
		{"only the core module, as this repository ships", std::vector<std::string>{"TessaronCore"}, {}},
		{"core and two siblings", std::vector<std::string>{"TessaronCore", "TessaronMesh", "TessaronAudio"}, {"TessaronMesh", "TessaronAudio"}},
		{"module names compare without case", std::vector<std::string>{"tessaronui"}, {"TessaronUI"}},
	};
	// The process id keeps test runs going on at the same time out of each other's folder.
	const fs::path Root = fs::temp_directory_path() / ("sibling-modules-" + std::to_string(getpid()));
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		StandIn::ResetPlugins(); // no engine plug-in installed: any reported row names all of its plug-ins
		if (Case.DescriptorModules)
		{
			std::string Modules;
			for (const std::string& Module : *Case.DescriptorModules)
			{
				// The comma goes before every entry but the first, since a trailing one would make
				// the descriptor invalid JSON.
				Modules += std::string(Modules.empty() ? "" : ",") + "{\"Name\":\"" + Module + "\",\"Type\":\"Editor\",\"LoadingPhase\":\"Default\"}";
			}
			WriteBytes(Root / "Dravik" / "Dravik.uplugin", "{\"FileVersion\":3,\"Modules\":[" + Modules + "]}");
			ASSERT_TRUE(StandIn::AddPluginFromDescriptor(Str((Root / "Dravik" / "Dravik.uplugin").string())));
		}
		StandIn::FLogCapture Log;
		TessaronStartupProbes::DiagnoseSiblingModuleFailures();
		std::vector<std::string> Reported;
		for (const StandIn::FLogCapture::FLine& Line : Log.GetLines())
		{
			const std::string Text = Utf8(Line.Message);
			const size_t Open = Text.find('\'');
			// Takes the module name from between the first two quotes. In "Dravik: 'TessaronMesh'
			// module", they stand at 8 and 21, so 21 - 8 - 1 = 12 characters are copied from
			// position 9.
			Reported.push_back(Text.substr(Open + 1, Text.find('\'', Open + 1) - Open - 1));
		}
		EXPECT_EQ(Reported, Case.Reported);
	}
	std::error_code Error;
	// The overload with an error code does not throw on a file system error, so a folder that
	// cannot be removed does not fail the test.
	fs::remove_all(Root, Error);
}
