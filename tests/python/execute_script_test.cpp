// python.execute_script on the real interpreter: script files, output, the error report, the checks before
// anything runs, and the module's namespace states.
#include "python_test_fixture.h"

#include "DiskFaults.h"

#include "HAL/FileManager.h"
#include "Misc/DateTime.h"
#include "Misc/FileHelper.h"
#include "TessaronPythonActions.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"

#include <cerrno>
#include <set>

using TessaronTest::Json;
using TessaronTest::Text;
using TessaronTest::Utf8;

namespace
{
	using PythonTest::F;

	// Runs scripts through the action's handler and reads the reply. Tests that predict a script's
	// file name depend on two things: a virtual clock for the seconds and the call counter for the
	// last number.
	class FExecuteScriptTest : public PythonTest::FPythonTest
	{
	protected:
		void SetUp() override
		{
			PythonTest::FPythonTest::SetUp();
			// The counter is static and would run on from test to test. Starting it again at 0 is
			// what lets a test expect a name ending in _0.py.
			FTessaronPythonActions::ResetCallCounter();
		}

		// Calls the handler directly, so the registry's alias folding isn't involved. An empty
		// description is left out of the parameters altogether.
		static FTessaronActionResult Run(const std::string& Code, const std::string& Description = std::string())
		{
			TSharedPtr<FJsonObject> Params = MakeShared<FJsonObject>();
			Params->SetStringField(TEXT("code"), F(Code));
			if (!Description.empty())
			{
				Params->SetStringField(TEXT("description"), F(Description));
			}
			return FTessaronPythonActions::HandleExecuteScript(Params);
		}

		// Returns a marker for a missing field or a missing result object, so that a comparison
		// tells "not there" from "there but empty" and a failed call doesn't crash the test.
		static std::string Field(const FTessaronActionResult& Result, const TCHAR* Key)
		{
			FString Value;
			return Result.Result.IsValid() && Result.Result->TryGetStringField(Key, Value) ? Utf8(Value) : std::string("<absent>");
		}

		std::string ScriptFolder() const { return ProjectFile("Saved/Tessaron/PythonScripts"); }
	};

	TEST_F(FExecuteScriptTest, TheAnswerCheckReportsOutputAndTheError)
	{
		StandIn::UseVirtualClock();
		StandIn::SetVirtualUtcStart(FDateTime(2026, 12, 14, 12, 0, 0));
		// Seconds since 1970, as the file name carries them. A tick is 100 nanoseconds, so ten
		// million make a second.
		const int64 Seconds = (FDateTime(2026, 12, 14, 12, 0, 0) - FDateTime(1970, 1, 1)).GetTicks() / 10000000;

		const FTessaronActionResult Result = Run("print(6*7)\nraise ValueError('bad input')\n", "Answer check");
		// The call succeeds although the script raises: a Python error is a result to report, not
		// a failure of the action.
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
		// The description goes into the name in lower case with an underscore for the blank,
		// followed by the seconds and the call counter.
		const std::string Expected = ScriptFolder() + "/answer_check_" + std::to_string(Seconds) + "_0.py";
		EXPECT_EQ(Field(Result, TEXT("script_path")), Expected);
		EXPECT_EQ(Result.Result->GetBoolField(TEXT("had_python_error")), true);
		EXPECT_EQ(Field(Result, TEXT("error_type")), "ValueError");
		EXPECT_EQ(Field(Result, TEXT("error_message")), "bad input");
		EXPECT_EQ(Result.Result->GetNumberField(TEXT("error_line")), 2);
		EXPECT_FALSE(Result.Result->HasField(TEXT("error_frame"))) << "module-level code has no frame name";
		EXPECT_EQ(Field(Result, TEXT("description")), "Answer check");
		const std::string Output = Field(Result, TEXT("output"));
		// rfind with position 0 can match only at the start, so this means "begins with". The same
		// idiom is used throughout these tests.
		EXPECT_EQ(Output.rfind("42\n", 0), 0u) << Output;
		EXPECT_NE(Output.find("ValueError: bad input"), std::string::npos) << Output;
		const std::string Traceback = Field(Result, TEXT("traceback"));
		EXPECT_NE(Traceback.find("Traceback (most recent call last)"), std::string::npos) << Traceback;
		// The file holds the code unchanged, after a byte-order mark, and stays for the agent.
		EXPECT_EQ(OsTest::ReadBytes(Expected), "\xEF\xBB\xBFprint(6*7)\nraise ValueError('bad input')\n");
	}

	struct FOutputCase
	{
		const char* Name;
		const char* Code;
		bool bError;
		// The exact output for a clean run, but only its beginning for a run with an error,
		// because the traceback that follows contains the script's path.
		const char* Output;
	};

	const FOutputCase OutputCases[] = {
		{"printed lines joined", "print('a')\nprint('b')\n", false, "a\nb"},
		{"an empty line kept inside", "print('a')\nprint('')\nprint('b')\n", false, "a\n\nb"},
		{"trailing white space removed", "print('a   ')\nprint('')\nprint('')\n", false, "a"},
		{"print without a newline", "import sys\nsys.stdout.write('partial')\n", false, "partial"},
		{"stderr and the log functions alike", "import sys, unreal\nprint('out')\nsys.stderr.write('err\\n')\nunreal.log_warning('warn')\n", false,
			"out\nerr\nwarn"},
		{"nothing printed", "x = 1\n", false, ""},
		{"the traceback follows the output", "print('before')\nraise KeyError('k')\n", true, "before\nTraceback (most recent call last):"},
	};

	TEST_F(FExecuteScriptTest, OutputJoinsTheCapturedLines)
	{
		for (const FOutputCase& Case : OutputCases)
		{
			SCOPED_TRACE(Case.Name);
			const FTessaronActionResult Result = Run(Case.Code);
			ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
			EXPECT_EQ(Result.Result->GetBoolField(TEXT("had_python_error")), Case.bError);
			const std::string Output = Field(Result, TEXT("output"));
			if (Case.bError)
			{
				EXPECT_EQ(Output.rfind(Case.Output, 0), 0u) << Output;
				// The first and the last hit coincide only when there is just one. The prefix
				// check above has already shown that there is at least one.
				EXPECT_EQ(Output.find("Traceback"), Output.rfind("Traceback")) << "the traceback is added once: " << Output;
			}
			else
			{
				EXPECT_EQ(Output, Case.Output);
				// A clean run leaves the error fields out instead of sending them empty, so a
				// client may test for their presence.
				for (const TCHAR* Key : {TEXT("error_type"), TEXT("error_message"), TEXT("error_line"), TEXT("error_frame"), TEXT("traceback")})
				{
					EXPECT_FALSE(Result.Result->HasField(Key)) << Utf8(Key);
				}
			}
		}
	}

	TEST_F(FExecuteScriptTest, AnErrorInAFunctionNamesItsFrameAndLine)
	{
		const FTessaronActionResult Result = Run("def compute():\n    x = 1\n    raise RuntimeError('deep')\n\ncompute()\n");
		ASSERT_TRUE(Result.bSuccess);
		EXPECT_EQ(Field(Result, TEXT("error_type")), "RuntimeError");
		EXPECT_EQ(Field(Result, TEXT("error_frame")), "compute");
		EXPECT_EQ(Result.Result->GetNumberField(TEXT("error_line")), 3);
	}

	TEST_F(FExecuteScriptTest, ASyntaxErrorIsReportedNotRun)
	{
		const FTessaronActionResult Result = Run("print('never')\ndef broken(:\n");
		ASSERT_TRUE(Result.bSuccess);
		EXPECT_TRUE(Result.Result->GetBoolField(TEXT("had_python_error")));
		EXPECT_EQ(Field(Result, TEXT("error_type")), "SyntaxError");
		// Python compiles the whole file before it runs any of it, so the valid print on the first
		// line has no effect either.
		EXPECT_EQ(Field(Result, TEXT("output")).find("never"), std::string::npos);
	}

	TEST_F(FExecuteScriptTest, NamesFollowTheClockAndTheCounter)
	{
		StandIn::UseVirtualClock();
		StandIn::SetVirtualUtcStart(FDateTime(2026, 3, 1, 8, 30, 15));
		const std::string Seconds = std::to_string((FDateTime(2026, 3, 1, 8, 30, 15) - FDateTime(1970, 1, 1)).GetTicks() / 10000000);
		struct FNameCase
		{
			const char* Description;
			double AdvanceBefore;
			std::string Name;
		};
		// The clock advances by 0.4 and then 2.0 seconds. The sum of 2.4 moves the whole seconds
		// in the name by 2.
		const std::string Later = std::to_string(std::stoll(Seconds) + 2);
		// Runs of blanks and punctuation become one underscore and none is left at the end, so
		// "Fix Lights: Pass #2!" gives fix_lights_pass_2. A description without usable characters
		// adds nothing to the name. The counter goes up with each call, which keeps names apart
		// within the same second.
		const FNameCase Cases[] = {
			{"Fix Lights: Pass #2!", 0.0, "fix_lights_pass_2_" + Seconds + "_0.py"},
			{"Fix Lights: Pass #2!", 0.4, "fix_lights_pass_2_" + Seconds + "_1.py"},
			{"", 0.0, Seconds + "_2.py"},
			{"?? !!", 0.0, Seconds + "_3.py"},
			{"next", 2.0, "next_" + Later + "_4.py"},
		};
		for (const FNameCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			StandIn::AdvanceClock(Case.AdvanceBefore);
			const FTessaronActionResult Result = Run("pass\n", Case.Description);
			ASSERT_TRUE(Result.bSuccess);
			EXPECT_EQ(Field(Result, TEXT("script_path")), ScriptFolder() + "/" + Case.Name);
			EXPECT_EQ(Result.Result->HasField(TEXT("description")), std::string(Case.Description) != "");
		}
	}

	TEST_F(FExecuteScriptTest, RegisteredActionFoldsTheScriptAlias)
	{
		FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
		FTessaronPythonActions::RegisterActions(Registry);
		const FTessaronActionResult Result = Registry.ExecuteAction(TEXT("python"), TEXT("execute_script"), Json("{\"script\": \"print('via alias')\"}"));
		// Done before the assertions, so that a failure doesn't leave the namespace registered for
		// later tests.
		Registry.UnregisterNamespace(TEXT("python"));
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
		EXPECT_EQ(Field(Result, TEXT("output")), "via alias");
	}

	TEST_F(FExecuteScriptTest, LogWarningsOfTheRunAreAttached)
	{
		const FTessaronActionResult Result = Run("import unreal\nunreal.log_warning('careful')\nunreal.log('plain')\n");
		ASSERT_TRUE(Result.bSuccess);
		const std::string Reply = Text(Result.Result);
		EXPECT_NE(Reply.find("\"log_lines\""), std::string::npos) << Reply;
		// Searching for the key together with the text matters: the reply also holds the script's
		// output, where the bare words may occur.
		EXPECT_NE(Reply.find("\"message\":\"careful\""), std::string::npos) << Reply;
		EXPECT_EQ(Reply.find("\"message\":\"plain\""), std::string::npos) << "Log lines of LogPython are not attached: " << Reply;
	}

	TEST_F(FExecuteScriptTest, RefusalsComeBeforeAnyFileIsWritten)
	{
		struct FRefusal
		{
			const char* Name;
			// Puts the surroundings into the state under test. Nothing is restored between cases,
			// so each one starts from what the previous ones left.
			TFunction<void()> Arrange;
			// Null stands for a call without any params object, unlike an empty one.
			const char* Params;
			const char* Message;
		};
		const FRefusal Cases[] = {
			{"no params", [] {}, nullptr, "Missing params object"},
			{"empty code", [] {}, "{\"code\": \"\"}", "Required parameter 'code' is missing or empty"},
			{"code not a string", [] {}, "{\"description\": \"x\"}", "Required parameter 'code' is missing or empty"},
			{"no Python in the build",
				[] {
					// The plug-in module is unloaded and loaded again around the change, so that
					// it starts up under the new setting.
					FModuleManager::Get().UnloadModule(TEXT("PythonScriptPlugin"));
					StandIn::PythonScript::SetPythonInBuild(false);
					FModuleManager::Get().LoadModule(TEXT("PythonScriptPlugin"));
				},
				"{\"code\": \"pass\"}", "Python is not available in this build (IPythonScriptPlugin::IsPythonAvailable() returned false)."},
			{"Python still starting",
				[] {
					FModuleManager::Get().UnloadModule(TEXT("PythonScriptPlugin"));
					// Takes back the previous case's "not in the build"; otherwise this case would
					// meet that refusal instead of the one for a slow start.
					StandIn::PythonScript::ResetHooks();
					StandIn::PythonScript::SetInitialiseAfterTicks(3);
					FModuleManager::Get().LoadModule(TEXT("PythonScriptPlugin"));
				},
				"{\"code\": \"pass\"}",
				"Python is configured but not yet initialized \u2014 the script was not run. Retry once the editor has finished starting up."},
			{"no editor", [] { StandIn::StopEditorEngine(); }, "{\"code\": \"pass\"}", "GEditor is not available (running commandlet or headless?)"},
		};
		for (const FRefusal& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			Case.Arrange();
			const FTessaronActionResult Result = FTessaronPythonActions::HandleExecuteScript(Case.Params ? Json(Case.Params) : nullptr);
			EXPECT_FALSE(Result.bSuccess);
			// All the refusals share one code, so only the message tells a client what was wrong.
			EXPECT_EQ(Result.ErrorCode, -32603);
			EXPECT_EQ(Utf8(Result.ErrorMessage), Case.Message);
			EXPECT_FALSE(std::filesystem::exists(ScriptFolder())) << "nothing is written before the checks pass";
		}
		// Brings back Python and the editor for the tests that follow. The loop above uses only
		// EXPECT checks, so a failing case can't skip this. The hooks have to be reset before the
		// module is loaded again.
		StandIn::PythonScript::ResetHooks();
		FModuleManager::Get().UnloadModule(TEXT("PythonScriptPlugin"));
		FModuleManager::Get().LoadModule(TEXT("PythonScriptPlugin"));
		StandIn::StartEditorEngine();
	}

	// "/<Stem>_1767225600_<Index>.py": a name execute_script could have given a script, which only a prune may take.
	std::string ScriptName(int32 Index, const char* Stem = "script")
	{
		char Name[64];
		// The index is padded to four digits, so names sort by age up to 9999. The stems in use
		// are short: "script" makes 26 characters, well within the buffer.
		std::snprintf(Name, sizeof(Name), "/%s_1767225600_%04d.py", Stem, Index);
		return Name;
	}

	// Scripts with distinct time stamps, oldest first (ScriptName(0) is the oldest), and a note beside them.
	void MakeScripts(const std::string& Folder, int32 Count)
	{
		std::filesystem::create_directories(Folder);
		for (int32 Index = 0; Index < Count; ++Index)
		{
			OsTest::WriteBytes(Folder + ScriptName(Index), "pass\n");
			// Files written in quick succession could share a time or get one out of order.
			// Setting stamps one second apart makes the age follow the index, and with it which
			// files a prune must take.
			IFileManager::Get().SetTimeStamp(*F(Folder + ScriptName(Index)), FDateTime(2026, 1, 1) + FTimespan::FromSeconds(Index));
		}
		// Lets the tests see that a prune leaves files of other kinds alone.
		OsTest::WriteBytes(Folder + "/notes.txt", "not a script\n");
	}

	TEST_F(FExecuteScriptTest, PruningKeepsTheThousandNewest)
	{
		struct FPruneCase
		{
			int32 Files;
			int32 Left;
			// Index of the oldest script that must survive, which equals the number of scripts
			// removed.
			int32 OldestLeft;
		};
		// Covers both sides of the limit. With 1003 files, indices 0 to 2 go and 3 is the oldest
		// left, while exactly 1000 files lose nothing.
		const FPruneCase Cases[] = {{999, 999, 0}, {1000, 1000, 0}, {1001, 1000, 1}, {1003, 1000, 3}};
		for (const FPruneCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Files);
			// Pruning works in the project's own folders only.
			const std::string Folder = ProjectFile("Saved/prune_" + std::to_string(Case.Files));
			MakeScripts(Folder, Case.Files);
			FTessaronPythonActions::PruneScriptFolder(F(Folder));
			int32 Left = 0;
			for (const auto& Entry : std::filesystem::directory_iterator(Folder))
			{
				// Counts only scripts, since notes.txt lies in the same folder and doesn't count
				// towards the limit.
				Left += Entry.path().extension() == ".py" ? 1 : 0;
			}
			EXPECT_EQ(Left, Case.Left);
			EXPECT_TRUE(std::filesystem::exists(Folder + ScriptName(Case.OldestLeft)));
			if (Case.OldestLeft > 0)
			{
				EXPECT_FALSE(std::filesystem::exists(Folder + ScriptName(0)));
			}
			EXPECT_TRUE(std::filesystem::exists(Folder + "/notes.txt"));
		}
	}

	TEST_F(FExecuteScriptTest, ANewScriptTakesPartInThePruning)
	{
		// Exactly at the limit, so the script written by the run makes 1001. Index 0 has to go and
		// index 1 has to stay.
		MakeScripts(ScriptFolder(), 1000);
		const FTessaronActionResult Result = Run("print('fresh')\n", "fresh");
		ASSERT_TRUE(Result.bSuccess);
		EXPECT_TRUE(std::filesystem::exists(Field(Result, TEXT("script_path"))));
		EXPECT_FALSE(std::filesystem::exists(ScriptFolder() + ScriptName(0)));
		EXPECT_TRUE(std::filesystem::exists(ScriptFolder() + ScriptName(1)));
	}

	TEST_F(FExecuteScriptTest, ScriptsDatedAheadNeverPruneTheScriptAboutToRun)
	{
		// A thousand scripts stamped a day ahead (a clock set back since they were written) are all newer than the
		// new one; the new one is still kept and run, and the oldest of the others makes room.
		const std::string Folder = ScriptFolder();
		std::filesystem::create_directories(Folder);
		const FDateTime Ahead = FDateTime::UtcNow() + FTimespan::FromDays(1);
		for (int32 Index = 0; Index < FTessaronPythonActions::MaxKeptScripts; ++Index)
		{
			OsTest::WriteBytes(Folder + ScriptName(Index, "ahead"), "pass\n");
			IFileManager::Get().SetTimeStamp(*F(Folder + ScriptName(Index, "ahead")), Ahead + FTimespan::FromSeconds(Index));
		}
		const FTessaronActionResult Result = Run("print('still here')\n", "dated behind");
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
		// Had the prune taken the new script before it ran, Python would have found no file, so a
		// clean run is part of the proof.
		EXPECT_FALSE(Result.Result->GetBoolField(TEXT("had_python_error"))) << Field(Result, TEXT("output"));
		EXPECT_NE(Field(Result, TEXT("output")).find("still here"), std::string::npos) << Field(Result, TEXT("output"));
		EXPECT_TRUE(std::filesystem::exists(Field(Result, TEXT("script_path"))));
		EXPECT_FALSE(std::filesystem::exists(Folder + ScriptName(0, "ahead")));
		// Only one of the others may go: 1000 old scripts and the new one are one above the limit.
		EXPECT_TRUE(std::filesystem::exists(Folder + ScriptName(1, "ahead")));
	}

	// The user's Saved/, or a folder below it, may be a link to another disk: the script is written and run there, and
	// the prune takes only scripts the action named, never the user's own files beside them (the user's oldest .py
	// included). With no link the prune spares them alike.
	TEST_F(FExecuteScriptTest, ScriptsFollowTheUsersLinkedFoldersAndPruneOnlyTheirOwn)
	{
		StandIn::UseVirtualClock();
		StandIn::SetVirtualUtcStart(FDateTime(2026, 3, 1, 8, 30, 15));
		const std::string Seconds = std::to_string((FDateTime(2026, 3, 1, 8, 30, 15) - FDateTime(1970, 1, 1)).GetTicks() / 10000000);
		const std::string Disk = Temp.Path("disk");
		struct FCase
		{
			const char* Name;
			const char* Link; // below the project, made a link to Disk; empty: no link
			const char* Scripts; // where the scripts land, below Disk (or below the project with no link)
		};
		const FCase Cases[] = {
			{"no link", "", "Saved/Tessaron/PythonScripts"},
			{"Saved is a link", "Saved", "Tessaron/PythonScripts"},
			{"a folder above the scripts is a link", "Saved/Tessaron", "PythonScripts"},
			{"the script folder is a link", "Saved/Tessaron/PythonScripts", ""},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			// The expected name ends in _0 for every case, so the counter has to start over each
			// time.
			FTessaronPythonActions::ResetCallCounter();
			// remove_all deletes a link itself and doesn't follow it, so the folder the link led
			// to is cleared by a call of its own. Both are needed for a fresh start.
			std::filesystem::remove_all(ProjectFile("Saved"));
			std::filesystem::remove_all(Disk);
			const bool bLinked = *Case.Link != 0;
			// The real place of the scripts, used to prepare and inspect files without going
			// through the link. In the last case the link is the script folder itself, so the
			// scripts lie directly in Disk.
			const std::string Folder = !bLinked ? ProjectFile(Case.Scripts) : *Case.Scripts ? Disk + "/" + Case.Scripts : Disk;
			// A full folder of scripts, and the user's own files, the oldest of all among them.
			MakeScripts(Folder, FTessaronPythonActions::MaxKeptScripts);
			// Names that don't fit the action's pattern, including one that starts with digits.
			// Their 2020 stamp makes them older than every script, so a prune going by age alone
			// would take them first.
			for (const char* Own : {"/Mine.py", "/helper_tool.py", "/2024_notes.py"})
			{
				OsTest::WriteBytes(Folder + Own, "# the user's own\n");
				IFileManager::Get().SetTimeStamp(*F(Folder + Own), FDateTime(2020, 1, 1));
			}
			if (bLinked)
			{
				// A link can be made only where its parent folder exists, and Saved was removed at
				// the start of the case.
				std::filesystem::create_directories(std::filesystem::path(ProjectFile(Case.Link)).parent_path());
				std::filesystem::create_directory_symlink(Disk, ProjectFile(Case.Link));
			}

			const FTessaronActionResult Result = Run("print('ran')\n");
			ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
			// The reply gives the path inside the project, not the place the link leads to.
			EXPECT_EQ(Field(Result, TEXT("script_path")), ScriptFolder() + "/" + Seconds + "_0.py");
			EXPECT_NE(Field(Result, TEXT("output")).find("ran"), std::string::npos) << Field(Result, TEXT("output"));
			EXPECT_EQ(OsTest::ReadBytes(Folder + "/" + Seconds + "_0.py"), "\xEF\xBB\xBFprint('ran')\n");
			EXPECT_FALSE(std::filesystem::exists(Folder + ScriptName(0))) << "the oldest script made room";
			// The user's three .py files don't count towards the limit either. If they did, 1004
			// files would be four too many and this script would be gone as well.
			EXPECT_TRUE(std::filesystem::exists(Folder + ScriptName(1)));
			for (const char* Own : {"/Mine.py", "/helper_tool.py", "/2024_notes.py"})
			{
				EXPECT_EQ(OsTest::ReadBytes(Folder + Own), "# the user's own\n") << Own;
			}
			EXPECT_EQ(OsTest::ReadBytes(Folder + "/notes.txt"), "not a script\n");
			if (bLinked)
			{
				EXPECT_TRUE(std::filesystem::is_symlink(ProjectFile(Case.Link))) << "the user's link stays a link";
			}
		}
	}

	// A link at the next script's own name (the project may come with one) is never written through: the call fails
	// naming the link and what to do, and nothing is written or pruned where it leads.
	TEST_F(FExecuteScriptTest, AScriptIsNeverWrittenThroughALinkAtItsName)
	{
		StandIn::UseVirtualClock();
		StandIn::SetVirtualUtcStart(FDateTime(2026, 3, 1, 8, 30, 15));
		const std::string Seconds = std::to_string((FDateTime(2026, 3, 1, 8, 30, 15) - FDateTime(1970, 1, 1)).GetTicks() / 10000000);
		const std::string Outside = Temp.Path("outside");
		// A full folder, so that a prune working there after one more script would have something
		// to delete.
		MakeScripts(Outside, FTessaronPythonActions::MaxKeptScripts);
		OsTest::WriteBytes(Outside + "/Mine.py", "# the user's own\n");
		// A set of names doesn't depend on the order in which the directory is read, so the
		// listings before and after can be compared directly.
		const auto Listing = [&Outside] {
			std::set<std::string> Names;
			for (const auto& Entry : std::filesystem::directory_iterator(Outside))
			{
				Names.insert(Entry.path().filename().string());
			}
			return Names;
		};
		const std::set<std::string> Before = Listing();
		std::filesystem::create_directories(ScriptFolder());
		// The name has to be known in advance: no description, the fixed clock's seconds, and 0
		// because SetUp reset the counter.
		std::filesystem::create_symlink(Outside + "/Mine.py", ScriptFolder() + "/" + Seconds + "_0.py");

		const FTessaronActionResult Result = Run("pass\n");
		EXPECT_FALSE(Result.bSuccess);
		EXPECT_EQ(Result.ErrorCode, -32603);
		const std::string Message = Utf8(Result.ErrorMessage);
		const std::string Script = ScriptFolder() + "/" + Seconds + "_0.py";
		EXPECT_EQ(Message.rfind("Failed to write Python script to " + Script + ": '" + Script + "' is a symbolic link", 0), 0u) << Message;
		EXPECT_NE(Message.find("remove the link"), std::string::npos) << Message;
		// The listing shows that no file came or went. The contents of Mine.py are checked
		// separately, because writing through the link would change the bytes but no name.
		EXPECT_EQ(Listing(), Before) << "nothing written or pruned outside the project";
		EXPECT_EQ(OsTest::ReadBytes(Outside + "/Mine.py"), "# the user's own\n");
	}

	TEST_F(FExecuteScriptTest, ModuleRegistersOrMarksTheNamespaceDisabled)
	{
		FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
		// The settings object is shared by the whole process, so the old value is kept and put
		// back at the end.
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		const bool bWas = Settings->bEnablePython;

		// Set before the module is loaded, since the module decides at load time whether to
		// register the action. Changing it later takes an unload and a new load, as done further
		// down.
		Settings->bEnablePython = false;
		FModuleManager::Get().LoadModule(TEXT("TessaronPython"));
		EXPECT_FALSE(Registry.HasAction(TEXT("python"), TEXT("execute_script")));
		// The disabled namespace still answers, with a reason that names the user's choice,
		// although HasAction says the action isn't there.
		const FTessaronActionResult Refused = Registry.ExecuteAction(TEXT("python"), TEXT("execute_script"), Json("{\"code\": \"pass\"}"));
		EXPECT_EQ(Refused.ErrorCode, -32601);
		EXPECT_NE(Utf8(Refused.ErrorMessage).find("python namespace disabled by user"), std::string::npos) << Utf8(Refused.ErrorMessage);
		FModuleManager::Get().UnloadModule(TEXT("TessaronPython"));

		Settings->bEnablePython = true;
		FModuleManager::Get().LoadModule(TEXT("TessaronPython"));
		EXPECT_TRUE(Registry.HasAction(TEXT("python"), TEXT("execute_script")));
		FModuleManager::Get().UnloadModule(TEXT("TessaronPython"));
		// Unloading has to take the registration back, or the registry would keep an action whose
		// module is gone.
		EXPECT_FALSE(Registry.HasAction(TEXT("python"), TEXT("execute_script")));
		Settings->bEnablePython = bWas;
	}
}

namespace
{
	// The plug-in's traceback starts at the script: no frame of the machinery that ran it.
	TEST_F(FExecuteScriptTest, TheTracebackShowsOnlyTheScriptsFrames)
	{
		const FTessaronActionResult Result = Run("raise ValueError('x')\n");
		ASSERT_TRUE(Result.bSuccess);
		const std::string Traceback = Field(Result, TEXT("traceback"));
		// An exact comparison of the whole text, so an extra frame before the script's own would
		// fail it. The path in the traceback must be the one given in script_path, and there is no
		// newline at the end.
		EXPECT_EQ(Traceback, "Traceback (most recent call last):\n  File \"" + Field(Result, TEXT("script_path"))
			+ "\", line 1, in <module>\n    raise ValueError('x')\nValueError: x");
	}
}

namespace
{
	// A full or read-only disk: the call fails naming the step and the system's reason (never calling the script
	// folder missing), leaves no file behind, and the same call runs once the disk takes the script again.
	TEST_F(FExecuteScriptTest, AScriptThatCannotBeWrittenNamesTheSystemsReason)
	{
		using TessaronOwnedFiles::EWriteStep;
		struct FCase
		{
			const char* Name;
			EWriteStep Step;
			int Code;
			bool bFolderThere;
			// How the message must end. The middle holds a file name that isn't predicted here, so
			// only the beginning and the end are fixed.
			std::string End;
		};
		// The script is first written to a temporary file in its own folder, with a name that
		// starts with a dot and ends in .tmp.
		const std::string Temporary = ": could not write " + ScriptFolder() + "/.";
		const FCase Cases[] = {
			{"no space for the script folder", EWriteStep::MakeFolder, ENOSPC, false,
				": could not make the folder '" + ScriptFolder() + "': no space left on the disk"},
			{"a read-only disk for the script folder", EWriteStep::MakeFolder, EROFS, false,
				": could not make the folder '" + ScriptFolder() + "': the file system is read-only"},
			{"a read-only disk for the script", EWriteStep::CreateTemporary, EROFS, true, ".tmp: the file system is read-only"},
			{"no space for the script's bytes", EWriteStep::WriteBytes, ENOSPC, true, ".tmp: no space left on the disk"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			std::filesystem::remove_all(ScriptFolder());
			// The parent folder is there in every case, so in the first two only the script folder
			// itself is left to make, and the message must name exactly that one.
			std::filesystem::create_directories(ProjectFile("Saved/Tessaron"));
			if (Case.bFolderThere)
			{
				std::filesystem::create_directories(ScriptFolder());
			}
			FTessaronActionResult Result;
			{
				// The write step fails only while this object exists. The inner block ends its
				// life before the second run, and Result is declared outside so that it can be
				// checked afterwards.
				const TessaronTest::FFailedWriteStep Full(Case.Step, Case.Code);
				Result = Run("print('ran')\n");
			}
			EXPECT_FALSE(Result.bSuccess);
			EXPECT_EQ(Result.ErrorCode, -32603);
			const std::string Message = Utf8(Result.ErrorMessage);
			EXPECT_EQ(Message.rfind("Failed to write Python script to " + ScriptFolder() + "/", 0), 0u) << Message;
			// Means "ends with". The size is tested first because the subtraction would wrap round
			// for a shorter message, and compare throws when its start lies past the end.
			EXPECT_TRUE(Message.size() > Case.End.size() && Message.compare(Message.size() - Case.End.size(), Case.End.size(), Case.End) == 0) << Message;
			if (Case.bFolderThere)
			{
				EXPECT_NE(Message.find(Temporary), std::string::npos) << Message;
				// The temporary file has to be cleaned up as well when writing its bytes fails, or
				// each failed call would leave one behind.
				EXPECT_TRUE(std::filesystem::is_empty(ScriptFolder())) << "no script and no temporary file";
			}
			EXPECT_EQ(Message.find("does not exist"), std::string::npos) << Message;

			// Space freed: the same call runs.
			const FTessaronActionResult Again = Run("print('ran')\n");
			// In the first two cases this run also has to make the script folder, since the failed
			// call could not.
			ASSERT_TRUE(Again.bSuccess) << Utf8(Again.ErrorMessage);
			EXPECT_EQ(Field(Again, TEXT("output")), "ran");
		}
	}
}
