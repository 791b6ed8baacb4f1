// The stand-in Python plug-in itself: how ExecuteFile reads its command, the private scope, and the
// output entries, on the embedded interpreter.
#include "python_test_fixture.h"

namespace
{
	using PythonTest::F;
	using PythonTest::U8;

	// Each test gets a new project from the fixture, but the interpreter is shared, so what a
	// script leaves in the main scope or in sys.modules can reach later tests.
	class FPythonPluginTest : public PythonTest::FPythonTest
	{
	protected:
		// The script's path holds blanks, from this folder and from the fixture's "Unreal
		// Projects", so callers must put it in quotes.
		std::string Script(const std::string& Name, const std::string& Code)
		{
			const std::string Path = ProjectFile("Scripts Folder/" + Name);
			OsTest::WriteBytes(Path, Code);
			return Path;
		}

		static bool RunFile(const std::string& Command, FPythonCommandEx& Out)
		{
			Out.ExecutionMode = EPythonCommandExecutionMode::ExecuteFile;
			Out.Command = F(Command);
			return PythonTest::Python().ExecPythonCommandEx(Out);
		}

		// Flattens the entries so that one comparison covers type, text, order and count. As the
		// stream test shows, 0 is plain output, 1 a warning and 2 an error.
		static std::string Joined(const FPythonCommandEx& Command)
		{
			std::string Text;
			for (const FPythonLogOutputEntry& Entry : Command.LogOutput)
			{
				Text += std::to_string(static_cast<int>(Entry.Type)) + ":" + U8(Entry.Output) + "|";
			}
			return Text;
		}
	};

	TEST_F(FPythonPluginTest, TheFirstTokenIsTheFileAndTheRestItsArguments)
	{
		const std::string Path = Script("args.py", "import sys\nprint(sys.argv[1:])\nprint(__file__ == sys.argv[0], __name__)\n");
		struct FCase
		{
			std::string Command;
			bool bOk;
			std::string Output;
		};
		// Quotes group "b c" into one argument, and the two blanks before d add no empty one.
		// Without quotes the first token already ends at the blank in "Unreal Projects".
		const FCase Cases[] = {
			{"\"" + Path + "\"", true, "0:[]|0:True __main__|"},
			{"\"" + Path + "\" a \"b c\"  d", true, "0:['a', 'b c', 'd']|0:True __main__|"},
			{Path, false, ""},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Command);
			FPythonCommandEx Command;
			EXPECT_EQ(RunFile(Case.Command, Command), Case.bOk) << U8(Command.CommandResult);
			EXPECT_EQ(Joined(Command), Case.Output);
			if (!Case.bOk)
			{
				// Searching backwards from position 0 can match only at the start, so this is a
				// prefix check. It needs a temp folder whose own path has no blank.
				EXPECT_EQ(U8(Command.CommandResult).rfind("Could not load Python file '" + Temp.Path("Unreal") + "'", 0), 0u)
					<< U8(Command.CommandResult);
			}
		}
	}

	TEST_F(FPythonPluginTest, EachFileRunsInFreshGlobals)
	{
		FPythonCommandEx First;
		ASSERT_TRUE(RunFile("\"" + Script("a.py", "leaked = 1\n") + "\"", First));
		FPythonCommandEx Second;
		// Were the globals shared, the name set by a.py would make this print True.
		ASSERT_TRUE(RunFile("\"" + Script("b.py", "print('leaked' in globals())\n") + "\"", Second));
		EXPECT_EQ(Joined(Second), "0:False|");
	}

	TEST_F(FPythonPluginTest, OutputEntriesByStream)
	{
		FPythonCommandEx Command;
		// One print with a line break gives two entries, and the unfinished 'tail' still arrives
		// as an entry once the script has ended.
		ASSERT_TRUE(RunFile("\"" + Script("streams.py",
			"import sys, unreal\nprint('one\\ntwo')\nsys.stderr.write('bad\\n')\nunreal.log_warning('careful')\nunreal.log_error(42)\nsys.stdout.write('tail')\n") + "\"",
			Command));
		EXPECT_EQ(Joined(Command), "0:one|0:two|2:bad|1:careful|2:42|0:tail|");
		EXPECT_TRUE(Command.CommandResult.IsEmpty());
	}

	TEST_F(FPythonPluginTest, StatementsRunInTheMainScope)
	{
		FPythonCommandEx Set;
		Set.ExecutionMode = EPythonCommandExecutionMode::ExecuteStatement;
		Set.Command = TEXT("shared_value = 20");
		ASSERT_TRUE(PythonTest::Python().ExecPythonCommandEx(Set));
		FPythonCommandEx Evaluate;
		Evaluate.ExecutionMode = EPythonCommandExecutionMode::EvaluateStatement;
		// Works only if the assignment outlived its own command: 20 + 22 gives 42.
		Evaluate.Command = TEXT("shared_value + 22");
		ASSERT_TRUE(PythonTest::Python().ExecPythonCommandEx(Evaluate));
		EXPECT_EQ(U8(Evaluate.CommandResult), "42");
		FPythonCommandEx Broken;
		Broken.ExecutionMode = EPythonCommandExecutionMode::EvaluateStatement;
		Broken.Command = TEXT("1 / 0");
		EXPECT_FALSE(PythonTest::Python().ExecPythonCommandEx(Broken));
		EXPECT_NE(U8(Broken.CommandResult).find("ZeroDivisionError: division by zero"), std::string::npos);
	}

	TEST_F(FPythonPluginTest, ContentPythonFoldersAreImportable)
	{
		// SetUp has already loaded the plug-in and made only Content, so the import must find a
		// folder that appeared later.
		OsTest::WriteBytes(ProjectFile("Content/Python/project_helper.py"), "VALUE = 'from the project'\n");
		FPythonCommandEx Command;
		ASSERT_TRUE(RunFile("\"" + Script("imp.py", "import project_helper, dravik_toolsets\nprint(project_helper.VALUE)\n") + "\"", Command))
			<< U8(Command.CommandResult);
		EXPECT_EQ(Joined(Command), "0:from the project|");
		// The fixture's clean-up drops only dravik_toolsets modules. Left cached, this helper
		// would answer for a module of the same name in a later project.
		PythonTest::RunStatement("import sys\nsys.modules.pop('project_helper', None)\n");
	}
}
