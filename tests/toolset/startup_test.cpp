// Module start-up: the three namespace states, and the persisted-tool loader on the injected clock.
#include "toolset_test_fixture.h"

#include "StandIn/LogCapture.h"
#include "TessaronSettings.h"
#include "TessaronToolsetModule.h"
#include "UObject/UObjectGlobals.h"

namespace
{
	using namespace ToolsetTest;

	// GivesUpAfter121Checks counts this text in the log, so a change of the module's wording must
	// be made here too.
	const char* const GaveUp = "Dravik \u2014 Toolset: Python never became available; persisted tools not loaded. Call toolset.reload once Python is up.";

	// Fixture for tests that start the real module. It begins with no toolset namespace registered
	// and one persisted tool file on disk, so whatever the registry holds afterwards came from
	// StartupModule or from the loader it leaves running on the clock.
	class FStartupTest : public FToolsetTest
	{
	protected:
		// The base SetUp registers the verbs itself, so the namespace is taken off again after it;
		// otherwise a module that registered nothing would still seem to work. The settings object
		// is shared by the whole process, which is why its two flags are saved here.
		void SetUp() override
		{
			FToolsetTest::SetUp();
			FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("toolset"));
			Settings = GetMutableDefault<UTessaronSettings>();
			bAuthoring = Settings->bEnableToolsetAuthoring;
			bPython = Settings->bEnablePython;
			StandIn::UseVirtualClock();
			// Written before a test calls Start, so the loader has exactly one tool to find, the
			// one Loaded() asks for.
			OsTest::WriteBytes(PersistedFile("word_total"), "@dravik_tool(name='word_total')\ndef t(params):\n    return 1\n");
		}

		// The module goes first, while the registry and settings are still as the test left them.
		// The base TearDown comes last, because the fixture's own clean-up still uses what the
		// base set up.
		void TearDown() override
		{
			// Tests that start the module once per row shut it down themselves and clear the flag,
			// so it is not shut down twice.
			if (bModuleStarted)
			{
				Module.ShutdownModule();
			}
			Settings->bEnableToolsetAuthoring = bAuthoring;
			Settings->bEnablePython = bPython;
			StandIn::PythonScript::ResetHooks();
			// A plug-in loaded under a test's hooks would carry them into the next test. Loading
			// it again after ResetHooks brings Python back in its default state.
			FModuleManager::Get().UnloadModule(TEXT("PythonScriptPlugin"));
			FModuleManager::Get().LoadModule(TEXT("PythonScriptPlugin"));
			FToolsetTest::TearDown();
		}

		// Sets the flag that TearDown reads, so a test that starts the module here need not stop
		// it, even when an ASSERT ends the test early.
		void Start()
		{
			Module.StartupModule();
			bModuleStarted = true;
		}

		// One frame a second, as the loader's one-second delay expects.
		static void Frames(int32 Count)
		{
			for (int32 Index = 0; Index < Count; ++Index)
			{
				// The clock moves before the pump, so the first pump already sees one full second:
				// Frames(3) pumps at 1, 2 and 3 seconds after the call.
				StandIn::AdvanceClock(1.0);
				StandIn::PumpGameThread();
			}
		}

		// Asks the registry, not the disk or the Python package: true means the tool can be called
		// as an action of the namespace.
		static bool Loaded() { return FTessaronToolRegistry::Get().HasAction(TEXT("toolset"), TEXT("word_total")); }

		// A Python plug-in that is not up yet: restarted with the hook.
		static void RestartPython(bool bInBuild, int32 InitialiseAfterTicks)
		{
			// The hooks are set between unload and load, so the fresh load starts under them.
			// (true, 4) gives an interpreter that comes up after four ticks; (false, 0) gives a
			// build without Python.
			FModuleManager::Get().UnloadModule(TEXT("PythonScriptPlugin"));
			StandIn::PythonScript::SetPythonInBuild(bInBuild);
			StandIn::PythonScript::SetInitialiseAfterTicks(InitialiseAfterTicks);
			FModuleManager::Get().LoadModule(TEXT("PythonScriptPlugin"));
		}

		// The class default object, not a copy: a write here is what the module reads at start-up.
		UTessaronSettings* Settings = nullptr;
		// The user-facing flags as they were before the test; SetUp overwrites these initial
		// values and TearDown writes them back.
		bool bAuthoring = true;
		bool bPython = true;
		bool bModuleStarted = false;
		// A member rather than a local, so it outlives the test body and TearDown can still shut
		// it down.
		FTessaronToolsetModule Module;
	};

	// Each row starts and stops a module of its own under one pair of flags. The row with both off
	// expects the "disabled by user" text, which fixes the order of the checks: the authoring flag
	// is reported before the Python one.
	TEST_F(FStartupTest, NamespaceStates)
	{
		struct FStateCase
		{
			const char* Name;
			bool bAuthoring;
			bool bPython;
			// Part of the message a call must get back; null marks the row where the namespace is
			// live, and so picks the branch below.
			const char* Disabled;
		};
		const FStateCase Cases[] = {
			{"authoring off", false, true, "toolset namespace disabled by user"},
			{"authoring off, Python off", false, false, "toolset namespace disabled by user"},
			{"Python off", true, false, "toolset authoring requires the Python module"},
			{"both on", true, true, nullptr},
		};
		for (const FStateCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			Settings->bEnableToolsetAuthoring = Case.bAuthoring;
			Settings->bEnablePython = Case.bPython;
			// A local module instead of the fixture's: bModuleStarted stays false, and TearDown
			// leaves Module alone.
			FTessaronToolsetModule Started;
			Started.StartupModule();
			const FTessaronActionResult Listed = FTessaronToolRegistry::Get().ExecuteAction(TEXT("toolset"), TEXT("list"), MakeShared<FJsonObject>());
			if (Case.Disabled)
			{
				// A disabled namespace holds no actions, yet a call to it must still say why, so
				// that the caller can tell a switched-off namespace from a mistyped one.
				EXPECT_EQ(FTessaronToolRegistry::Get().GetActions(TEXT("toolset")).Num(), 0);
				EXPECT_EQ(Listed.ErrorCode, -32601);
				EXPECT_NE(Utf8(Listed.ErrorMessage).find(Case.Disabled), std::string::npos) << Utf8(Listed.ErrorMessage);
				// Three seconds are well past the one-second delay, so a loader started by mistake
				// would have had its turn by now.
				Frames(3);
				EXPECT_FALSE(Loaded()) << "no loader starts";
			}
			else
			{
				// The five management verbs. The clock has not moved since the start, so
				// word_total is not among them yet.
				EXPECT_EQ(FTessaronToolRegistry::Get().GetActions(TEXT("toolset")).Num(), 5);
				EXPECT_TRUE(Listed.bSuccess);
			}
			Started.ShutdownModule();
			// Shutdown must empty the namespace, or the next row would begin with this row's
			// actions.
			EXPECT_EQ(FTessaronToolRegistry::Get().GetActions(TEXT("toolset")).Num(), 0);
		}
	}

	// Holds the delay from both sides: the pump at 0.5 seconds loads nothing, and Frames(1) brings
	// the clock to 1.5 seconds, where the next pump loads the tool.
	TEST_F(FStartupTest, LoadsOnTheFirstTickWhenPythonIsUp)
	{
		// Made before Start, so that it also catches the line logged during start-up.
		StandIn::FLogCapture Log;
		Start();
		EXPECT_TRUE(Log.Contains(TEXT("Dravik \u2014 Toolset module loaded (5 management actions; deferring persisted-tool load)")));
		StandIn::AdvanceClock(0.5);
		StandIn::PumpGameThread();
		EXPECT_FALSE(Loaded()) << "not before the one-second delay";
		Frames(1);
		EXPECT_TRUE(Loaded());
		EXPECT_TRUE(Log.Contains(TEXT("Dravik \u2014 Toolset: loaded 1 persisted tool(s)")));
		// The ticker is gone: a tool unregistered now stays away.
		Call(TEXT("unregister"), "{\"name\": \"word_total\"}");
		// unregister without delete_file leaves word_total.py on disk, so a ticker still running
		// would load it again within these frames.
		Frames(3);
		EXPECT_FALSE(Loaded());
	}

	TEST_F(FStartupTest, WaitsForAnInterpreterThatStartsLate)
	{
		// Python is in the build but comes up after four ticks, so the first two frames find it
		// missing and the sixth is past it.
		RestartPython(true, 4);
		Start();
		Frames(2);
		EXPECT_FALSE(Loaded());
		Frames(4);
		EXPECT_TRUE(Loaded()) << "loaded once the interpreter is up, not tried early and dropped";
	}

	// With Python out of the build each frame is one failed check. Checks 1 to 120 stay silent,
	// the 121st logs the message, and five more frames must not log it again, which shows that the
	// loader has stopped.
	TEST_F(FStartupTest, GivesUpAfter121Checks)
	{
		RestartPython(false, 0);
		StandIn::FLogCapture Log;
		Start();
		Frames(120);
		EXPECT_EQ(Log.Count(StandIn::FromUtf8(GaveUp)), 0) << "120 checks still wait";
		Frames(1);
		EXPECT_EQ(Log.Count(StandIn::FromUtf8(GaveUp)), 1);
		Frames(5);
		EXPECT_EQ(Log.Count(StandIn::FromUtf8(GaveUp)), 1);
		EXPECT_TRUE(FTessaronToolRegistry::Get().HasAction(TEXT("toolset"), TEXT("reload"))) << "the namespace stays registered";
		EXPECT_FALSE(Loaded());
	}
}

namespace
{
	using namespace ToolsetTest;

	TEST_F(FStartupTest, NoPersistedToolsLoadsQuietly)
	{
		// SetUp wrote this file. Removing it alone leaves the tools folder in place but empty.
		std::filesystem::remove(PersistedFile("word_total"));
		StandIn::FLogCapture Log;
		Start();
		Frames(2);
		// The text leaves out the number, so a line saying that 0 tools were loaded would be
		// caught as well.
		EXPECT_EQ(Log.Count(TEXT("persisted tool(s)")), 0);
		EXPECT_EQ(FTessaronToolRegistry::Get().GetActions(TEXT("toolset")).Num(), 5);
	}
}

namespace
{
	using namespace ToolsetTest;

	// The user's folders may live on another disk, linked into the project: the persisted tools still load at
	// start-up, through a linked Saved/ (the bridge's run folder) and a linked Content/ or Content/Python.
	TEST_F(FStartupTest, LoadsThroughTheUsersLinkedFolders)
	{
		const std::string Disk = Temp.Path("disk");
		struct FCase
		{
			const char* Name;
			std::vector<const char*> Linked; // moved to the disk, a link left in their place
		};
		// In the last row the order matters: Content/Python is linked first, and the tools folder
		// is then moved and linked inside the place it leads to.
		const FCase Cases[] = {
			{"no link", {}},
			{"Saved is a link", {"Saved"}},
			{"Content/Python is a link", {"Content/Python"}},
			{"Content is a link", {"Content"}},
			{"Saved, Content/Python and the tools folder are links", {"Saved", "Content/Python", "Content/Python/DravikToolsets"}},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			// Targets are numbered from 0 in every row, so the previous row's must be gone before
			// a folder is renamed onto the same name.
			std::filesystem::remove_all(Disk);
			// The rename below needs Saved to exist; Content/Python is there already, since SetUp
			// wrote the tool into it.
			std::filesystem::create_directories(ProjectFile("Saved"));
			int32 Index = 0;
			for (const char* Folder : Case.Linked)
			{
				// Each folder moves whole, as a user moves it, then its name leads there.
				const std::string Target = Disk + "/" + std::to_string(Index++);
				std::filesystem::create_directories(Disk);
				// canonical follows the links laid earlier in the row, so the real folder is
				// moved. In the last row the tools folder is found at disk/1/DravikToolsets and
				// moves to disk/2, and its link is then made inside disk/1.
				std::filesystem::rename(std::filesystem::canonical(ProjectFile(Folder)), Target);
				std::filesystem::create_directory_symlink(Target, ProjectFile(Folder));
			}
			StandIn::FLogCapture Log;
			Start();
			Frames(1);
			EXPECT_TRUE(Loaded());
			EXPECT_TRUE(Log.Contains(TEXT("Dravik \u2014 Toolset: loaded 1 persisted tool(s)")));
			// Stopped before the links are undone, and the flag cleared, so the next row can start
			// the same module object again.
			Module.ShutdownModule();
			bModuleStarted = false;
			// Without this the store would still hold word_total when the next row starts.
			ClearStore();
			// Undone in the reverse of the order they were laid, so a link inside another linked
			// folder gives way first.
			for (auto Folder = Case.Linked.rbegin(); Folder != Case.Linked.rend(); ++Folder)
			{
				// Back in place for the next row: the link gives way to what it led to.
				const std::filesystem::path Link = ProjectFile(*Folder);
				// Read before the link is removed, since the link is what says where the folder
				// went.
				const std::filesystem::path Target = std::filesystem::read_symlink(Link);
				std::filesystem::remove(Link);
				std::filesystem::rename(Target, Link);
			}
		}
	}

	// Nobody reads what the load at start-up answers: when it fails, the log says why.
	TEST_F(FStartupTest, AFailedLoadSaysWhyInTheLog)
	{
		struct FCase
		{
			const char* Name;
			// Lays the fault, after the loop has put everything else in order.
			TFunction<void()> Break;
			// Text that the log must contain. The first row spells out the message with folder and
			// cause; the other two give just the part that matters.
			std::string Logged;
		};
		const FCase Cases[] = {
			{"a file where the run folder belongs",
				[this] { OsTest::WriteBytes(RunDir(), "in the way\n"); },
				"Dravik \u2014 Toolset: persisted tools not loaded from " + ProjectFile("Content/Python/DravikToolsets") +
					": failed to write toolset request file: '" + RunDir() + "' is not a folder"},
			{"Saved is a link to nothing",
				[this] { std::filesystem::create_directory_symlink(Temp.Path("gone"), ProjectFile("Saved")); },
				"'" + ProjectFile("Saved") + "' is a symbolic link that leads to no folder (to nothing, or to a file); make it lead to a folder, or remove it"},
			{"a persisted file that raises",
				[this] { OsTest::WriteBytes(PersistedFile("word_total"), "raise RuntimeError('broken tool')\n"); },
				"Dravik \u2014 Toolset: persisted tool file word_total.py not loaded ("},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			// Takes away what the last row left at Saved, be it a tree or a link to nothing;
			// remove_all deletes a link itself and does not follow it.
			std::filesystem::remove_all(ProjectFile("Saved"));
			// A good tool for every row, so in the first two the laid fault is the sole reason it
			// does not load. The third row then overwrites it.
			OsTest::WriteBytes(PersistedFile("word_total"), "@dravik_tool(name='word_total')\ndef t(params):\n    return 1\n");
			Case.Break();
			StandIn::FLogCapture Log;
			Start();
			Frames(1);
			EXPECT_FALSE(Loaded());
			EXPECT_TRUE(Log.Contains(F(Case.Logged))) << Case.Logged;
			Module.ShutdownModule();
			bModuleStarted = false;
		}
	}
}
