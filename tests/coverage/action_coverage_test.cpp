// Every action the plug-in registers is run by some test. The stand-in editor starts on a copy of the example
// project with every module switch of the settings on and lists what the plug-in's modules registered (not the
// stand-in's own stand-ins for other plug-ins' actions); the tool registry of every test process of this ctest
// run has noted the actions it ran in DRAVIK_ACTION_CALLS_DIR (cmake/ActionCoverage.cmake), and this entry runs
// after all the others and reads those notes. A name in a test that never runs (a disabled test, a skipped
// one, a file left out of the build, a list of names) runs nothing and counts for nothing.
//
// Run with --run-actions, the program is the child of the case that checks the notes themselves.
#include "child_process.h"

#include "TessaronParamSchema.h"
#include "TessaronToolRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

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
		// Whatever this listing editor might run at start is no test's doing.
		e2e::child_process Editor({STANDIN_EDITOR_PATH, Args,
			e2e::current_environment({{"LOCALAPPDATA", (Root.path() / "localappdata").string()}, {"HOME", Root.path().string()},
				{"DRAVIK_ACTION_CALLS_DIR", ""}}),
			{}});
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

	std::string Lower(std::string Text)
	{
		std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
		return Text;
	}

	// The notes in Folder: one file per process, one "namespace.action" a line.
	struct FNotes
	{
		size_t Files = 0;
		std::multiset<std::string> Lines;
		std::set<std::string> Actions() const { return std::set<std::string>(Lines.begin(), Lines.end()); }
	};

	FNotes ReadNotes(const fs::path& Folder)
	{
		FNotes Notes;
		std::error_code Error;
		for (const fs::directory_entry& Entry : fs::directory_iterator(Folder, Error))
		{
			++Notes.Files;
			std::istringstream Text(ReadAll(Entry.path()));
			for (std::string Line; std::getline(Text, Line);)
			{
				Notes.Lines.insert(Line);
			}
		}
		return Notes;
	}

	// The child's part: a ran action (twice), one whose handler fails (it ran), and calls the registry refuses
	// before any handler runs (unknown action, missing required parameter).
	int RunActionsForTheNotes()
	{
		FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddSchemaParam(Schema, TEXT("text"), TEXT("string"), TEXT("Needed"), true);
		Registry.RegisterAction(TEXT("Notes"), TEXT("Ran"), TEXT("Succeeds."),
			FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>& Params) { return FTessaronActionResult::Success(Params); }), nullptr, FString());
		Registry.RegisterAction(TEXT("notes"), TEXT("failed"), TEXT("Fails."),
			FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>&) { return FTessaronActionResult::Error(TEXT("no"), -32000); }), nullptr, FString());
		Registry.RegisterAction(TEXT("notes"), TEXT("needs_text"), TEXT("Needs text."),
			FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>& Params) { return FTessaronActionResult::Success(Params); }), Schema, FString());
		const bool bAsExpected = Registry.ExecuteAction(TEXT("notes"), TEXT("ran"), MakeShared<FJsonObject>()).bSuccess
			&& Registry.ExecuteAction(TEXT("NOTES"), TEXT("RAN"), MakeShared<FJsonObject>()).bSuccess
			&& !Registry.ExecuteAction(TEXT("notes"), TEXT("failed"), MakeShared<FJsonObject>()).bSuccess
			&& !Registry.ExecuteAction(TEXT("notes"), TEXT("unknown"), MakeShared<FJsonObject>()).bSuccess
			&& !Registry.ExecuteAction(TEXT("notes"), TEXT("needs_text"), MakeShared<FJsonObject>()).bSuccess;
		return bAsExpected ? 0 : 1;
	}

	// This program, for the child of the notes case (started in a folder of its own).
	const fs::path ProgramPath = fs::read_symlink("/proc/self/exe");
}

// Only what reached its handler is noted, each action once per process, in a file of that process, and only
// when the variable names a folder.
TEST(ActionCoverage, TheRegistryNotesTheActionsThatRan)
{
	const e2e::temp_folder Root("action-notes");
	struct FCase
	{
		const char* Name;
		std::string Folder;
		size_t Files;
		std::multiset<std::string> Lines;
	};
	const FCase Cases[] = {
		{"noted", (Root.path() / "calls").string(), 1, {"notes.failed", "notes.ran"}},
		{"no folder named", "", 0, {}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		for (int Run = 0; Run < 2; ++Run)
		{
			e2e::child_process Child({ProgramPath, {"--run-actions"}, e2e::current_environment({{"DRAVIK_ACTION_CALLS_DIR", Case.Folder}}), Root.path()});
			ASSERT_EQ(Child.wait_exit(std::chrono::seconds(120)), std::optional<int>(0)) << Child.stderr_text();
		}
		const FNotes Notes = ReadNotes(Root.path() / "calls");
		EXPECT_EQ(Notes.Files, 2 * Case.Files) << "one file per process";
		std::multiset<std::string> Expected;
		for (int Run = 0; Run < 2; ++Run)
		{
			Expected.insert(Case.Lines.begin(), Case.Lines.end());
		}
		EXPECT_EQ(Notes.Lines, Expected);
		EXPECT_EQ(std::distance(fs::directory_iterator(Root.path()), fs::directory_iterator()), Case.Files ? 1 : 0) << "nothing written elsewhere";
		fs::remove_all(Root.path() / "calls");
	}
}

TEST(ActionCoverage, EveryRegisteredActionRanInSomeTest)
{
	ASSERT_TRUE(fs::exists(STANDIN_EDITOR_PATH)) << STANDIN_EDITOR_PATH;
	std::string Log;
	const std::vector<std::string> Actions = RegisteredActions(Log);
	// The listing itself worked: the core namespace and a feature module are there.
	ASSERT_TRUE(std::count(Actions.begin(), Actions.end(), "dravik.status") == 1) << Log;
	ASSERT_TRUE(std::count(Actions.begin(), Actions.end(), "asset.delete_voice") == 1) << Log;

	const FNotes Notes = ReadNotes(DRAVIK_ACTION_CALLS_DIR);
	ASSERT_GT(Notes.Files, 0u) << "No test process noted an action in " << DRAVIK_ACTION_CALLS_DIR
		<< ". This entry reads what the other entries of the same ctest run ran: run it with them (ctest --preset asan), "
		   "whose test preset sets DRAVIK_ACTION_CALLS_DIR; every ctest run empties the folder first.";
	const std::set<std::string> Ran = Notes.Actions();
	std::vector<std::string> NotRun;
	for (const std::string& Key : Actions)
	{
		if (!Ran.count(Lower(Key)))
		{
			NotRun.push_back(Key);
		}
	}
	std::ostringstream Listed;
	for (const std::string& Key : NotRun)
	{
		Listed << "\n  " << Key;
	}
	EXPECT_TRUE(NotRun.empty()) << NotRun.size() << " of " << Actions.size() << " registered actions ran in no test of this ctest run ("
								<< Notes.Files << " processes noted what they ran):" << Listed.str();
}

int main(int argc, char** argv)
{
	if (argc == 2 && std::strcmp(argv[1], "--run-actions") == 0)
	{
		return RunActionsForTheNotes();
	}
	testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
