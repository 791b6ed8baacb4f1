// Every action the plug-in registers is called by name from some test. The stand-in editor starts on a copy of
// the example project with every module switch of the settings on, lists what the plug-in's modules registered
// (not the stand-in's own stand-ins for other plug-ins' actions) and stops; the test sources of the checkout
// are then searched for each action (the rule is in ActionCallScan.h).
#include "ActionCallScan.h"
#include "child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace action_coverage;

namespace
{
	const fs::path SourceDir = DRAVIK_SOURCE_DIR;

	std::string ReadAll(const fs::path& Path)
	{
		std::ifstream In(Path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
	}

	// Every "bool bEnable…;" of the settings class: the switches that keep a module's actions out.
	std::vector<std::string> ModuleSwitches()
	{
		const std::string Header = ReadAll(SourceDir / "Source" / "TessaronCore" / "Public" / "TessaronSettings.h");
		const std::regex Switch(R"(\bbool\s+(bEnable\w+)\s*;)");
		std::vector<std::string> Out;
		for (auto It = std::sregex_iterator(Header.begin(), Header.end(), Switch); It != std::sregex_iterator(); ++It)
		{
			Out.push_back((*It)[1].str());
		}
		return Out;
	}

	// "namespace.action" for everything the plug-in's modules register with every module switched on.
	std::vector<std::string> RegisteredActions(std::string& OutLog)
	{
		const e2e::temp_folder Root("action-coverage");
		const fs::path Project = Root.path() / "DemoProject";
		fs::copy(SourceDir / "examples" / "DemoProject", Project, fs::copy_options::recursive);
		std::vector<std::string> Args = {"--project", (Project / "DemoProject.uproject").string(), "--demo-content", "--list-actions", "-NoDravikMcp"};
		for (const std::string& Switch : ModuleSwitches())
		{
			Args.push_back("-ini:Dravik:[/Script/TessaronCore.TessaronSettings]:" + Switch + "=True");
		}
		e2e::child_process Editor({STANDIN_EDITOR_PATH, Args,
			e2e::current_environment({{"LOCALAPPDATA", (Root.path() / "localappdata").string()}, {"HOME", Root.path().string()}}), {}});
		std::vector<std::string> Actions;
		while (std::optional<std::string> Line = Editor.read_line(std::chrono::seconds(600)))
		{
			Actions.push_back(*Line);
		}
		const std::optional<int> Status = Editor.wait_exit(std::chrono::seconds(600));
		OutLog = Editor.stderr_text();
		EXPECT_EQ(Status, std::optional<int>(0)) << OutLog;
		return Actions;
	}
}

TEST(ActionCoverage, TheScanFindsCallsAndOnlyCalls)
{
	struct FCase
	{
		const char* Name;
		std::vector<test_source> Sources;
		bool bCalled;
	};
	const fs::path Dir = "/t/audio";
	const FCase Cases[] = {
		{"a registry call", {{Dir / "a_test.cpp", R"(Registry.ExecuteAction(TEXT("asset"), TEXT("delete_voice"), Params);)"}}, true},
		{"JSON parameters to a helper that names the namespace",
			{{Dir / "b_test.cpp", "#include \"Fixture.h\"\nCall(TEXT(\"delete_voice\"), R\"({\"voice_id\":\"x\"})\");"},
				{Dir / "Fixture.h", "#include \"Other.h\"\nExecuteAction(TEXT(\"asset\"), Action, Params)"}, {Dir / "Other.h", ""}},
			true},
		{"an MCP call through a session module", {{Dir / "c.test.mjs", "import { q } from './s.mjs';\nawait q(client, 'delete_voice', {});"},
			{Dir / "s.mjs", "client.callTool({ name: 'asset_query', arguments: { action, params } })"}}, true},
		{"the qualified name", {{Dir / "d.py", "call('asset.delete_voice')"}}, true},
		{"the name only as an object key", {{Dir / "e_test.cpp", R"x(TEXT("asset"); R"({"delete_voice":1})")x"}}, false},
		{"the name without its namespace", {{Dir / "f_test.cpp", R"(TEXT("delete_voice"))"}}, false},
		{"the name inside a longer text", {{Dir / "g_test.cpp", R"(TEXT("asset"); TEXT("asset.delete_voice failed"))"}}, false},
		{"a helper the test does not include", {{Dir / "h_test.cpp", R"(TEXT("delete_voice"))"}, {Dir / "Fixture.h", R"(TEXT("asset"))"}}, false},
		// A name in a comment is not called; quotes and slashes inside strings do not start or end one.
		{"a line comment", {{Dir / "j_test.cpp", "// Registry.ExecuteAction(TEXT(\"asset\"), TEXT(\"delete_voice\"))\nTEST(A, B) {}"}}, false},
		{"a block comment", {{Dir / "k_test.cpp", "/* still to test:\n \"asset.delete_voice\" */ int x = 1'000;"}}, false},
		{"a Python comment", {{Dir / "l.py", "# call('asset.delete_voice')\nprint('#')"}}, false},
		{"a JavaScript comment", {{Dir / "m.test.mjs", "await q(client, 'asset_query'); // 'delete_voice' later"}}, false},
		{"a comment-like text inside a string", {{Dir / "n_test.cpp",
			"Get(\"http://x/*\"); Run(R\"x(\"// \")x\", 1'0); Call(TEXT(\"asset.delete_voice\")); // */"}}, true},
		{"a hash inside a Python string", {{Dir / "o.py", "url = 'x#y'; call(\"asset.delete_voice\")"}}, true},
		{"an include in a comment", {{Dir / "p_test.cpp", "// #include \"Fixture.h\"\nCall(TEXT(\"delete_voice\"));"},
			{Dir / "Fixture.h", R"(TEXT("asset"))"}}, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const call_index Index(Case.Sources);
		EXPECT_EQ(!Index.callers("asset", "delete_voice").empty(), Case.bCalled);
	}
	// The core namespace's actions are tools of their own.
	EXPECT_FALSE(call_index({{Dir / "i.test.mjs", "client.callTool({ name: 'dravik_get_async_job' })"}}).callers("dravik", "get_async_job").empty());
}

TEST(ActionCoverage, TheSourcesAreWhatCIRunsAsTests)
{
	const e2e::temp_folder Root("action-coverage-sources");
	const fs::path Tests = Root.path() / "tests";
	const std::pair<const char*, bool> Files[] = {
		{"audio/actions_test.cpp", true},
		{"audio/Fixture.h", true},
		{"mcp-client/audio_http.test.mjs", true},
		{"toolset/test_toolsets.py", true},
		{"mcp-client/demo_audio_http.mjs", false},
		{"mcp-client/node_modules/sdk/index.js", false},
		{"fakes/elevenlabs/FakeElevenLabs.cpp", false},
		{"coverage/action_coverage_test.cpp", false},
		{"audio/CMakeLists.txt", false},
		{"audio/fixtures/voices.json", false},
	};
	for (const auto& [Relative, bRead] : Files)
	{
		fs::create_directories((Tests / Relative).parent_path());
		std::ofstream(Tests / Relative) << "x";
	}
	std::set<std::string> Read;
	for (const test_source& Source : read_test_sources(Tests))
	{
		Read.insert(fs::relative(Source.path, Tests).generic_string());
	}
	for (const auto& [Relative, bRead] : Files)
	{
		EXPECT_EQ(Read.count(Relative) == 1, bRead) << Relative;
	}
}

TEST(ActionCoverage, EveryRegisteredActionIsCalledByNameFromATest)
{
	ASSERT_TRUE(fs::exists(STANDIN_EDITOR_PATH)) << STANDIN_EDITOR_PATH;
	std::string Log;
	const std::vector<std::string> Actions = RegisteredActions(Log);
	// The listing itself worked: the core namespace and a feature module are there.
	ASSERT_TRUE(std::count(Actions.begin(), Actions.end(), "dravik.status") == 1) << Log;
	ASSERT_TRUE(std::count(Actions.begin(), Actions.end(), "asset.delete_voice") == 1) << Log;

	const call_index Index(read_test_sources(SourceDir / "tests"));
	std::vector<std::string> Uncalled;
	for (const std::string& Key : Actions)
	{
		const size_t Dot = Key.find('.');
		ASSERT_NE(Dot, std::string::npos) << Key;
		if (Index.callers(Key.substr(0, Dot), Key.substr(Dot + 1)).empty())
		{
			Uncalled.push_back(Key);
		}
	}
	std::ostringstream Listed;
	for (const std::string& Key : Uncalled)
	{
		Listed << "\n  " << Key;
	}
	EXPECT_TRUE(Uncalled.empty()) << Uncalled.size() << " of " << Actions.size() << " registered actions are called by no test:" << Listed.str();
}
