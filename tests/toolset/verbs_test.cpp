// The management verbs on the real interpreter and package: register, unregister, list, get_source, reload.
#include "toolset_test_fixture.h"

#include "DiskFaults.h"
#include "StandIn/LogCapture.h"

#include <cerrno>
#include <filesystem>

namespace
{
	using namespace ToolsetTest;

	// Adds two ways to look behind the registry: what the Python package still remembers, and what
	// lies in the tools folder. A verb has to keep registry, package and disk in step, and the
	// tests check them one by one.
	class FVerbsTest : public FToolsetTest
	{
	protected:
		// What the package answers for an invocation by name, bypassing the registry.
		static std::string PackageInvoke(const char* Name)
		{
			TSharedPtr<FJsonObject> Request = MakeShared<FJsonObject>();
			Request->SetStringField(TEXT("name"), F(Name));
			Request->SetObjectField(TEXT("params"), MakeShared<FJsonObject>());
			FString Error;
			// Calls the package's entry directly, so a tool dropped from the registry but not from
			// the package would still answer here. With no reply the error text is returned, and a
			// search for "UnknownTool" then fails showing it.
			const TSharedPtr<FJsonObject> Reply = FTessaronToolsetActions::RunToolsetEntry(TEXT("_invoke_from_file"), Request, Error);
			return Reply.IsValid() ? Text(Reply) : Utf8(Error);
		}

		// Lists every entry, not just .py files, so a temporary file left by a write would show
		// up. A missing folder gives the same empty list as an empty one.
		std::vector<std::string> FilesInToolsFolder() const
		{
			std::vector<std::string> Names;
			const std::string Folder = ProjectFile("Content/Python/DravikToolsets");
			// directory_iterator throws on a folder that does not exist.
			if (std::filesystem::is_directory(Folder))
			{
				for (const auto& Entry : std::filesystem::directory_iterator(Folder))
				{
					Names.push_back(Entry.path().filename().string());
				}
			}
			// The iterator gives entries in no fixed order; sorting lets the tests compare with a
			// literal list.
			std::sort(Names.begin(), Names.end());
			return Names;
		}
	};

	// Follows one tool all the way: the reply, the bytes on disk, the folder's contents, then a
	// call that has to reach the Python function and come back.
	TEST_F(FVerbsTest, RegisterPersistsByDefaultAndTheToolAnswers)
	{
		const std::string Code = EchoTool("echo");
		const FTessaronActionResult Result = Register(Code);
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
		const std::string Path = PersistedFile("echo");
		// Compared as a whole, so an added, dropped or reordered field fails here.
		EXPECT_EQ(Text(Result.Result), "{\"registered\":true,\"name\":\"echo\",\"namespace\":\"toolset\",\"persisted\":true,\"path\":\"" + Path
			+ "\",\"discover_hint\":\"Call dravik_discover(\\\"toolset\\\"), then toolset_query({action:\\\"echo\\\", params:{...}}).\"}");
		EXPECT_EQ(OsTest::ReadBytes(Path), Code) << "the exact code, UTF-8 without a byte-order mark";
		EXPECT_EQ(FilesInToolsFolder(), std::vector<std::string>{"echo.py"}) << "no temporary file is left";

		const FTessaronActionResult Invoked = Call(TEXT("echo"), "{\"text\": \"hi\", \"n\": 2}");
		ASSERT_TRUE(Invoked.bSuccess) << Utf8(Invoked.ErrorMessage);
		// The parameters pass through JSON into Python and back; n must still read as 2.
		EXPECT_EQ(Text(Invoked.Result), "{\"echo\":{\"text\":\"hi\",\"n\":2},\"tag\":\"v1\"}");
	}

	// A tool kept out of the folder has to say so consistently: persisted is false, a reason is
	// given, there is no path field, and the folder is empty.
	TEST_F(FVerbsTest, RegisterWithPersistFalseWritesNoFile)
	{
		const FTessaronActionResult Result = Register(EchoTool("temp"), ",\"persist\": false");
		ASSERT_TRUE(Result.bSuccess);
		EXPECT_FALSE(Result.Result->GetBoolField(TEXT("persisted")));
		EXPECT_EQ(Str(Result.Result, TEXT("not_persisted_reason")), "persist was false: the tool lasts for this editor session only");
		EXPECT_FALSE(Result.Result->HasField(TEXT("path")));
		EXPECT_TRUE(FilesInToolsFolder().empty());
	}

	struct FRefusedCase
	{
		const char* Name;
		std::string Code;
		int32 ErrorCode;
		// The start of the expected message, not all of it.
		const char* Message;
	};

	// A refusal may come after the code has already run, so each row checks that the verb took
	// everything back: five actions, no file, an empty list. The loop at the end does the same for
	// the package.
	TEST_F(FVerbsTest, RefusedRegistrationsLeaveNothingBehind)
	{
		// The codes split by where it went wrong. -32602 goes with code that raised or a name that
		// failed the name rule; -32603 with code that ran but whose result the verb refuses, such
		// as two tools or a reserved name.
		const FRefusedCase Cases[] = {
			{"reserved name in another case", EchoTool("List"), -32603, "tool name 'List' collides with a reserved management verb."},
			{"two tools", EchoTool("one") + EchoTool("two"), -32603, "register exactly one tool per call; split multi-tool code into separate register calls."},
			{"no tool", "x = 1\n", -32603, "register: code ran but registered no tool \u2014 decorate a function with @dravik_tool(...)."},
			{"code that raises", "raise KeyError('nope')\n", -32602, "register failed (KeyError): 'nope'"},
			{"syntax error", "def (:\n", -32602, "register failed (SyntaxError): invalid syntax (<dravik_tool>, line 1)"},
			{"name starting with a digit", EchoTool("9lives"), -32602, "register failed (ValueError): tool name '9lives' is not valid"},
			{"name with a path", EchoTool("../evil"), -32602, "register failed (ValueError): tool name '../evil' is not valid"},
			{"name with a dash", EchoTool("has-dash"), -32602, "register failed (ValueError): tool name 'has-dash' is not valid"},
			{"name of 65 characters", EchoTool(std::string(65, 'a')), -32602, "register failed (ValueError): tool name 'aaaaaaaa"},
			{"empty name", EchoTool(""), -32602, "register failed (ValueError): tool name '' is not valid"},
		};
		for (const FRefusedCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			const FTessaronActionResult Result = Register(Case.Code);
			EXPECT_FALSE(Result.bSuccess);
			EXPECT_EQ(Result.ErrorCode, Case.ErrorCode);
			// rfind from position 0 returns 0 only when the text starts with Message, so the tail
			// stays free: the 65-character row gives just the first eight letters of its name.
			EXPECT_EQ(Utf8(Result.ErrorMessage).rfind(Case.Message, 0), 0u) << Utf8(Result.ErrorMessage);
			EXPECT_EQ(FTessaronToolRegistry::Get().GetActions(TEXT("toolset")).Num(), 5);
			EXPECT_TRUE(FilesInToolsFolder().empty());
			EXPECT_EQ(Text(Call(TEXT("list")).Result), "{\"tools\":[],\"count\":0}");
		}
		// The package forgot what it had registered for the refused calls.
		for (const char* Name : {"List", "one", "two"})
		{
			// These three names are valid for the package, so their decorators took effect before
			// the verb refused the call. An entry left behind would still answer here.
			EXPECT_NE(PackageInvoke(Name).find("\"error_type\":\"UnknownTool\""), std::string::npos) << Name;
		}
	}

	TEST_F(FVerbsTest, CodeErrorsCarryTheTraceback)
	{
		const FTessaronActionResult Result = Register("raise KeyError('nope')\n");
		// An ASSERT, because the next line goes through the pointer.
		ASSERT_TRUE(Result.ErrorData.IsValid());
		EXPECT_NE(Str(Result.ErrorData->AsObject(), TEXT("traceback")).find("KeyError: 'nope'"), std::string::npos);
	}

	// Runs three versions under one name: v1 stays live while v2 is refused, then v3 replaces it
	// under the spelling DUP. Names are matched without regard to case, so "dup" and "DUP" are one
	// tool.
	TEST_F(FVerbsTest, OverwriteFalseKeepsTheLiveTool)
	{
		ASSERT_TRUE(Register(EchoTool("dup", "v1")).bSuccess);
		const FTessaronActionResult Refused = Register(EchoTool("dup", "v2"), ",\"overwrite\": false");
		EXPECT_FALSE(Refused.bSuccess);
		EXPECT_EQ(Refused.ErrorCode, -32603);
		EXPECT_EQ(Utf8(Refused.ErrorMessage), "tool 'dup' already exists \u2014 pass overwrite:true to replace it.");
		// The refused replacement must not take the registered tool's Python side with it.
		const FTessaronActionResult Still = Call(TEXT("dup"));
		ASSERT_TRUE(Still.bSuccess) << Utf8(Still.ErrorMessage);
		EXPECT_EQ(Str(Still.Result, TEXT("tag")), "v1");
		// The refusal must leave the file alone too, or v2 would appear at the next load.
		EXPECT_EQ(OsTest::ReadBytes(PersistedFile("dup")), EchoTool("dup", "v1"));

		ASSERT_TRUE(Register(EchoTool("DUP", "v3")).bSuccess) << "overwrite defaults to true";
		// Called by the old spelling, although the tool is now registered as DUP.
		EXPECT_EQ(Str(Call(TEXT("dup")).Result, TEXT("tag")), "v3");
		const FTessaronActionResult Source = Call(TEXT("get_source"), "{\"name\": \"dup\"}");
		EXPECT_EQ(Str(Source.Result, TEXT("code")), EchoTool("DUP", "v3"));
		EXPECT_NE(Text(Call(TEXT("list")).Result).find("\"name\":\"DUP\""), std::string::npos) << "the key takes the new spelling";
	}

	// A tool's file in the folder that no loaded tool stands for (it failed to load after a hand edit, or was put
	// there while the editor runs) is a tool all the same: it loads at the next start. overwrite:false keeps it as
	// it keeps a registered one; overwrite true or omitted replaces it, as it replaces a registered one.
	TEST_F(FVerbsTest, OverwriteFalseCountsAToolFileThatIsNotLoaded)
	{
		const std::string Folder = ProjectFile("Content/Python/DravikToolsets");
		// The dictionary's closing brace is missing, so Python refuses the file with a syntax
		// error, while its text still names the tool dup.
		const std::string HandEdited = "@dravik_tool(name='dup', description='the user\\'s')\ndef _tool(params):\n    return {'tag': 'hand'\n";
		struct FCase
		{
			const char* Name;
			// The file already in the folder ("" for none), and the overwrite field sent.
			std::string FileName;
			// Extra JSON handed to Register; an empty string leaves the field out, which tests the
			// default.
			const char* Overwrite;
			// Whether register is expected to succeed.
			bool bRegistered;
			// The folder afterwards, and the file that holds the tool's code then.
			std::vector<std::string> Files;
			// Read just for the rows that register; in the refused ones the existing file is
			// checked instead.
			std::string ToolFile;
		};
		// What decides is the file's name, compared without case in both stem and extension. The
		// fourth row shows it: other.py holds the same text with name='dup', yet it does not block
		// the call and stays beside the new dup.py.
		const FCase Cases[] = {
			{"a file that failed to load, overwrite false", "dup.py", ",\"overwrite\": false", false, {"dup.py"}, "dup.py"},
			{"the file in another spelling, overwrite false", "Dup.py", ",\"overwrite\": false", false, {"Dup.py"}, "Dup.py"},
			{"the extension in capitals, overwrite false", "DUP.PY", ",\"overwrite\": false", false, {"DUP.PY"}, "DUP.PY"},
			{"a new name beside another tool's file, overwrite false", "other.py", ",\"overwrite\": false", true, {"dup.py", "other.py"}, "dup.py"},
			{"no file, overwrite false", "", ",\"overwrite\": false", true, {"dup.py"}, "dup.py"},
			{"overwrite omitted", "Dup.py", "", true, {"dup.py"}, "dup.py"},
			{"overwrite true", "dup.py", ",\"overwrite\": true", true, {"dup.py"}, "dup.py"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			// Drops the tool an earlier row registered. This leaves its file, which is why the
			// folder is removed next.
			Call(TEXT("unregister"), "{\"name\": \"dup\"}");
			std::filesystem::remove_all(Folder);
			if (!Case.FileName.empty())
			{
				OsTest::WriteBytes(Folder + "/" + Case.FileName, HandEdited);
			}
			// The reload succeeds as a call even though the file in the folder fails, so each row
			// starts with a file that was tried and not loaded.
			ASSERT_TRUE(Call(TEXT("reload")).bSuccess);
			ASSERT_FALSE(FTessaronToolRegistry::Get().HasAction(TEXT("toolset"), TEXT("dup"))) << "the hand-edited file does not load";

			const FTessaronActionResult Result = Register(EchoTool("dup", "agent"), Case.Overwrite);
			// Checked before the branch, since it holds for both outcomes. In the row with
			// overwrite omitted, Dup.py must be gone and dup.py be the one file left.
			EXPECT_EQ(FilesInToolsFolder(), Case.Files);
			if (!Case.bRegistered)
			{
				EXPECT_FALSE(Result.bSuccess);
				EXPECT_EQ(Result.ErrorCode, -32603);
				// The message gives the file as it is spelled on disk, so the user can find it:
				// Dup.py, not dup.py.
				EXPECT_EQ(Utf8(Result.ErrorMessage), "tool 'dup' already exists as " + Folder + "/" + Case.FileName
					+ ", not loaded (toolset.reload loads it or says why not) \u2014 pass overwrite:true to replace it.");
				EXPECT_EQ(OsTest::ReadBytes(Folder + "/" + Case.FileName), HandEdited) << "the user's file is untouched";
				EXPECT_FALSE(FTessaronToolRegistry::Get().HasAction(TEXT("toolset"), TEXT("dup")));
				EXPECT_NE(PackageInvoke("dup").find("UnknownTool"), std::string::npos) << "the package forgot the refused tool";
				continue;
			}
			ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
			EXPECT_TRUE(Result.Result->GetBoolField(TEXT("persisted")));
			EXPECT_EQ(OsTest::ReadBytes(Folder + "/" + Case.ToolFile), EchoTool("dup", "agent"));
			EXPECT_EQ(Str(Call(TEXT("dup")).Result, TEXT("tag")), "agent");
		}
	}

	// Where file names keep case apart, dup.py and DUP.py could lie side by side as two files for
	// one tool. The replacement must therefore remove the old spelling's file, and the reload
	// proves that v2 is what comes back.
	TEST_F(FVerbsTest, ReplacingUnderAnotherSpellingSurvivesAReload)
	{
		ASSERT_TRUE(Register(EchoTool("dup", "v1")).bSuccess);
		ASSERT_TRUE(Register(EchoTool("DUP", "v2")).bSuccess);
		// The old spelling's file would load again at the next start and bring v1 back.
		EXPECT_EQ(FilesInToolsFolder(), std::vector<std::string>{"DUP.py"});
		ASSERT_TRUE(Call(TEXT("reload")).bSuccess);
		EXPECT_EQ(Str(Call(TEXT("dup")).Result, TEXT("tag")), "v2");
	}

	// The parameters are present but empty, and an empty string must be refused just like one left
	// out.
	TEST_F(FVerbsTest, MissingParameters)
	{
		struct FMissing
		{
			const TCHAR* Verb;
			const char* Params;
			const char* Message;
		};
		const FMissing Cases[] = {
			{TEXT("register"), "{\"code\": \"\"}", "Missing required parameter: code"},
			{TEXT("unregister"), "{\"name\": \"\"}", "Missing required parameter: name"},
			{TEXT("get_source"), "{\"name\": \"\"}", "Missing required parameter: name"},
		};
		for (const FMissing& Case : Cases)
		{
			const FTessaronActionResult Result = Call(Case.Verb, Case.Params);
			EXPECT_EQ(Result.ErrorCode, -32602);
			EXPECT_EQ(Utf8(Result.ErrorMessage), Case.Message);
		}
	}

	// Unregistering an unknown name succeeds and reports false, since there is nothing to undo. A
	// reserved verb is an error in any spelling. A known tool leaves the registry and the package,
	// but its file stays unless delete_file asks otherwise.
	TEST_F(FVerbsTest, UnregisterCases)
	{
		const FTessaronActionResult Unknown = Call(TEXT("unregister"), "{\"name\": \"ghost\"}");
		ASSERT_TRUE(Unknown.bSuccess);
		EXPECT_EQ(Text(Unknown.Result), "{\"unregistered\":false,\"name\":\"ghost\",\"file_deleted\":false,\"note\":\"no such tool was registered\"}");

		const FTessaronActionResult Reserved = Call(TEXT("unregister"), "{\"name\": \"Reload\"}");
		EXPECT_EQ(Reserved.ErrorCode, -32603);
		EXPECT_EQ(Utf8(Reserved.ErrorMessage), "cannot unregister the reserved management verb 'Reload'.");

		ASSERT_TRUE(Register(EchoTool("kept")).bSuccess);
		const FTessaronActionResult Kept = Call(TEXT("unregister"), "{\"name\": \"kept\"}");
		EXPECT_EQ(Text(Kept.Result), "{\"unregistered\":true,\"name\":\"kept\",\"file_deleted\":false}");
		EXPECT_TRUE(std::filesystem::exists(PersistedFile("kept")));
		EXPECT_FALSE(Call(TEXT("kept")).bSuccess);
		// The package has to forget the tool as well, not just the registry.
		EXPECT_NE(PackageInvoke("kept").find("UnknownTool"), std::string::npos);
		const FTessaronActionResult Reloaded = Call(TEXT("reload"));
		EXPECT_EQ(Text(Reloaded.Result), "{\"reloaded\":[\"kept\"],\"errors\":[],\"count\":1}") << "the file brings it back";

		// Asked for in capitals, yet it finds the tool kept and deletes kept.py. The reply repeats
		// the caller's spelling.
		const FTessaronActionResult Deleted = Call(TEXT("unregister"), "{\"name\": \"KEPT\", \"delete_file\": true}");
		EXPECT_EQ(Text(Deleted.Result), "{\"unregistered\":true,\"name\":\"KEPT\",\"file_deleted\":true}");
		EXPECT_FALSE(std::filesystem::exists(PersistedFile("kept")));
	}

	// One tool with parameters and no file, one with a file and no parameters, so each optional
	// part is seen both present and absent.
	TEST_F(FVerbsTest, ListAndGetSource)
	{
		EXPECT_EQ(Text(Call(TEXT("list")).Result), "{\"tools\":[],\"count\":0}");
		ASSERT_TRUE(Register(EchoTool("alpha"), ",\"persist\": false").bSuccess);
		ASSERT_TRUE(Register("@dravik_tool(name='beta', description='no params')\ndef b(params):\n    return None\n").bSuccess);
		// path appears for beta alone, the one on disk, and param_keys is an empty array rather
		// than missing when a tool declares none.
		EXPECT_EQ(Text(Call(TEXT("list")).Result),
			"{\"tools\":[{\"name\":\"alpha\",\"description\":\"echo v1\",\"persisted\":false,\"param_keys\":[\"text\",\"n\"]},"
			"{\"name\":\"beta\",\"description\":\"no params\",\"persisted\":true,\"path\":\"" + PersistedFile("beta") + "\",\"param_keys\":[]}],\"count\":2}");

		const FTessaronActionResult Source = Call(TEXT("get_source"), "{\"name\": \"ALPHA\"}");
		ASSERT_TRUE(Source.bSuccess);
		// The reply echoes the name as it was asked for, while the code beside it still says
		// alpha.
		EXPECT_EQ(Str(Source.Result, TEXT("name")), "ALPHA");
		EXPECT_EQ(Str(Source.Result, TEXT("code")), EchoTool("alpha"));
		EXPECT_EQ(Text(Source.Result->GetObjectField(TEXT("params_schema"))), "{\"text\":{\"type\":\"string\"},\"n\":{\"type\":\"integer\"}}");
		EXPECT_FALSE(Source.Result->HasField(TEXT("path")));
		const FTessaronActionResult Beta = Call(TEXT("get_source"), "{\"name\": \"beta\"}");
		// A tool that declares no parameters has an empty schema object, not an absent field.
		EXPECT_EQ(Text(Beta.Result->GetObjectField(TEXT("params_schema"))), "{}");

		const FTessaronActionResult Missing = Call(TEXT("get_source"), "{\"name\": \"gamma\"}");
		EXPECT_EQ(Missing.ErrorCode, -32603);
		EXPECT_EQ(Utf8(Missing.ErrorMessage), "no such registered tool: 'gamma'.");
	}

	// Four files, one of them good. The two bad ones must be reported without stopping the good
	// one, and the text file must be passed over in silence.
	TEST_F(FVerbsTest, ReloadRegistersPersistedFilesAndReportsBadOnes)
	{
		const std::string Folder = ProjectFile("Content/Python/DravikToolsets");
		OsTest::WriteBytes(Folder + "/count_words.py", "@dravik_tool(name='count_words', params={'text': {'type': 'string', 'required': True}})\n"
													  "def count(params):\n    return len(params['text'].split())\n");
		// Valid Python, but its tool would take the name of a management verb, so the refusal
		// comes from the name and not from the code.
		OsTest::WriteBytes(Folder + "/reload.py", EchoTool("reload"));
		OsTest::WriteBytes(Folder + "/broken.py", "def broken(:\n");
		OsTest::WriteBytes(Folder + "/notes.txt", "ignored\n");

		// The second round finds count_words already registered. It must give the same answer:
		// replaced, not refused or counted twice.
		for (int32 Round = 0; Round < 2; ++Round)
		{
			SCOPED_TRACE(Round);
			const FTessaronActionResult Result = Call(TEXT("reload"));
			ASSERT_TRUE(Result.bSuccess);
			const TArray<TSharedPtr<FJsonValue>> Reloaded = Result.Result->GetArrayField(TEXT("reloaded"));
			ASSERT_EQ(Reloaded.Num(), 1);
			EXPECT_EQ(Utf8(Reloaded[0]->AsString()), "count_words");
			EXPECT_EQ(Result.Result->GetNumberField(TEXT("count")), 1);
			const TArray<TSharedPtr<FJsonValue>> Errors = Result.Result->GetArrayField(TEXT("errors"));
			// Two errors for three files besides the good one: notes.txt is not among them. They
			// come in file-name order, broken.py before reload.py, and the checks by index rely on
			// that.
			ASSERT_EQ(Errors.Num(), 2);
			EXPECT_EQ(Str(Errors[0]->AsObject(), TEXT("file")), "broken.py");
			EXPECT_EQ(Str(Errors[0]->AsObject(), TEXT("error_type")), "SyntaxError");
			EXPECT_EQ(Str(Errors[1]->AsObject(), TEXT("file")), "reload.py");
			EXPECT_NE(Str(Errors[1]->AsObject(), TEXT("error")).find("reserved management verb"), std::string::npos);
		}
		// Five verbs and count_words. The tool in reload.py added nothing.
		EXPECT_EQ(FTessaronToolRegistry::Get().GetActions(TEXT("toolset")).Num(), 6);

		const FTessaronActionResult Counted = Call(TEXT("count_words"), "{\"text\": \"to be or not\"}");
		ASSERT_TRUE(Counted.bSuccess) << Utf8(Counted.ErrorMessage);
		// The function returns a bare number, so the reply wraps it in an object under "result";
		// "to be or not" has four words.
		EXPECT_EQ(Text(Counted.Result), "{\"result\":4}");
		const FTessaronActionResult Source = Call(TEXT("get_source"), "{\"name\": \"count_words\"}");
		EXPECT_EQ(Str(Source.Result, TEXT("code")), OsTest::ReadBytes(Folder + "/count_words.py"));
		EXPECT_EQ(Str(Source.Result, TEXT("path")), Folder + "/count_words.py");

		// The file declares text as required, so the call is refused for its parameters and does
		// not end as a KeyError inside the function.
		const FTessaronActionResult Missing = Call(TEXT("count_words"), "{}");
		EXPECT_EQ(Missing.ErrorCode, -32602) << "the package's schema is the action's: " << Utf8(Missing.ErrorMessage);
	}

	// sys.exit raises SystemExit, which does not derive from Exception, so a handler for Exception
	// alone would let it through. A tool file that exits must cost no more than itself.
	TEST_F(FVerbsTest, AFileThatExitsAtImportFailsAloneAndIsNamed)
	{
		const std::string Folder = ProjectFile("Content/Python/DravikToolsets");
		struct FExitCase
		{
			const char* File;
			const char* Code;
			const char* Error;
		};
		// argparse exits with status 2 on an unknown option; sys.exit with a string carries that
		// string as its status. Both must show up in the message.
		const FExitCase Cases[] = {
			{"a_cli.py", "import argparse\nargparse.ArgumentParser().parse_args(['--nope'])\n", "the code called exit (status 2)"},
			{"b_exit.py", "import sys\nsys.exit('bye')\n", "the code called exit (status bye)"},
		};
		for (const FExitCase& Case : Cases)
		{
			OsTest::WriteBytes(Folder + "/" + Case.File, Case.Code);
		}
		// Sorts after the two files that exit, so it loads only if the run went on past both of
		// them.
		OsTest::WriteBytes(Folder + "/z_words.py", "@dravik_tool(name='z_words')\ndef t(params):\n    return 'fine'\n");

		const FTessaronActionResult Result = Call(TEXT("reload"));
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
		const TArray<TSharedPtr<FJsonValue>> Reloaded = Result.Result->GetArrayField(TEXT("reloaded"));
		ASSERT_EQ(Reloaded.Num(), 1);
		EXPECT_EQ(Utf8(Reloaded[0]->AsString()), "z_words");
		const TArray<TSharedPtr<FJsonValue>> Errors = Result.Result->GetArrayField(TEXT("errors"));
		ASSERT_EQ(Errors.Num(), 2);
		// The errors come in file-name order and Cases is written in that order too, so one index
		// serves both.
		for (int32 Index = 0; Index < 2; ++Index)
		{
			SCOPED_TRACE(Cases[Index].File);
			EXPECT_EQ(Str(Errors[Index]->AsObject(), TEXT("file")), Cases[Index].File);
			EXPECT_EQ(Str(Errors[Index]->AsObject(), TEXT("error_type")), "SystemExit");
			EXPECT_EQ(Str(Errors[Index]->AsObject(), TEXT("error")), Cases[Index].Error);
		}
		// Returns the number of tools loaded: z_words alone, the other two files having exited.
		EXPECT_EQ(FTessaronToolsetActions::LoadPersistedTools(), 1) << "the start-up load too";
		const FTessaronActionResult Answer = Call(TEXT("z_words"));
		ASSERT_TRUE(Answer.bSuccess) << Utf8(Answer.ErrorMessage);
	}

	// Having no tools folder is the normal state of a project without authored tools: both ways of
	// loading give zero with no error, and neither creates the folder.
	TEST_F(FVerbsTest, NoPersistedFolderReloadsNothing)
	{
		StandIn::FLogCapture Log;
		EXPECT_EQ(FTessaronToolsetActions::LoadPersistedTools(), 0);
		EXPECT_EQ(Text(Call(TEXT("reload")).Result), "{\"reloaded\":[],\"errors\":[],\"count\":0}");
		EXPECT_FALSE(std::filesystem::exists(ProjectFile("Content/Python/DravikToolsets")));
	}

	// Needs no fixture, as the rule looks at the name alone. Valid names start with a letter or
	// underscore, go on with letters, digits or underscores, and have 1 to 64 characters: 64
	// passes and 65 fails. A letter outside ASCII is refused.
	TEST(ToolsetNames, TheNameRule)
	{
		struct FNameCase
		{
			std::string Name;
			bool bValid;
		};
		const FNameCase Cases[] = {
			{"a", true}, {"_private", true}, {"word_count", true}, {"Tool42", true}, {std::string(64, 'x'), true},
			{"", false}, {"9lives", false}, {"has-dash", false}, {"has space", false}, {"../evil", false}, {"a.b", false},
			{std::string(65, 'x'), false}, {"caf\xC3\xA9", false},
		};
		for (const FNameCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			EXPECT_EQ(FTessaronToolsetActions::IsValidToolName(F(Case.Name)), Case.bValid);
		}
		// Reserved verbs are matched in any case, so a tool cannot take a verb's name by spelling
		// it differently.
		for (const char* Verb : {"register", "UNREGISTER", "List", "get_Source", "reload"})
		{
			EXPECT_TRUE(FTessaronToolsetActions::IsReservedVerb(F(Verb))) << Verb;
		}
		// The whole name has to match; beginning with a verb does not make a name reserved.
		EXPECT_FALSE(FTessaronToolsetActions::IsReservedVerb(TEXT("lists")));
	}
}

namespace
{
	using namespace ToolsetTest;

	// A folder that cannot hold the file: the tool is still registered, for this session only.
	TEST_F(FVerbsTest, APersistFailureRegistersForTheSessionOnly)
	{
		// A file takes the folder's name, so the folder can be neither made nor written into.
		OsTest::WriteBytes(ProjectFile("Content/Python/DravikToolsets"), "a file where the folder belongs\n");
		StandIn::FLogCapture Log;
		const FTessaronActionResult Result = Register(EchoTool("stuck"));
		// Failing to write the file does not fail the call: the tool already works, and the reply
		// explains what is missing.
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
		EXPECT_FALSE(Result.Result->GetBoolField(TEXT("persisted")));
		EXPECT_FALSE(Result.Result->HasField(TEXT("path")));
		// "persisted": false says why, so the agent can tell the folder is in the way.
		EXPECT_EQ(Str(Result.Result, TEXT("not_persisted_reason")), "could not write " + PersistedFile("stuck") + ": '" + ProjectFile("Content/Python/DravikToolsets")
			+ "' is not a folder. The tool lasts for this editor session only.");
		EXPECT_TRUE(Log.Contains(F("Dravik \u2014 Toolset: failed to persist 'stuck' to " + PersistedFile("stuck"))));
		EXPECT_TRUE(Call(TEXT("stuck")).bSuccess);
		// get_source must not name a path either, as no file stands behind it.
		EXPECT_EQ(Str(Call(TEXT("get_source"), "{\"name\": \"stuck\"}").Result, TEXT("path")), "<absent>");
	}
}

namespace
{
	using namespace ToolsetTest;

	// The user's Content/ or Content/Python may be a link (content kept on another disk): a persisted tool is written
	// there and reload reads it back through the link, the user's own files beside it untouched.
	TEST_F(FVerbsTest, PersistedToolsFollowTheUsersLinkedFolders)
	{
		const std::string Disk = Temp.Path("disk");
		struct FCase
		{
			const char* Name;
			const char* Link; // below the project, made a link to Disk; empty: no link
			const char* File; // where the tool lands, below Disk (or below the project with no link)
		};
		const FCase Cases[] = {
			{"no link", "", "Content/Python/DravikToolsets/mine.py"},
			{"the tools folder is a link", "Content/Python/DravikToolsets", "mine.py"},
			{"Content/Python is a link", "Content/Python", "DravikToolsets/mine.py"},
			{"Content is a link", "Content", "Python/DravikToolsets/mine.py"},
		};
		// Each row lays the folders anew, registers through the link, checks where the bytes
		// landed, then forgets the tool and lets reload read it back.
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			ClearStore();
			// When the last row made Content a link, this removes the link and leaves what it
			// leads to; Disk is cleared by the line after.
			std::filesystem::remove_all(ProjectFile("Content"));
			std::filesystem::remove_all(Disk);
			const bool bLinked = *Case.Link != 0;
			// The real place of the file, spelled without going through the link, so that reading
			// it proves where the tool was written.
			const std::string Landed = bLinked ? Disk + "/" + Case.File : ProjectFile(Case.File);
			// Written before the link is laid, so the folder on Disk exists by the time the link
			// points there. The file also serves as the user's own neighbour, checked again at the
			// end of the row.
			OsTest::WriteBytes(std::filesystem::path(Landed).parent_path().string() + "/notes.md", "the user's own\n");
			if (bLinked)
			{
				// Only the parent is made: the link's own name must be free for the next line.
				std::filesystem::create_directories(std::filesystem::path(ProjectFile(Case.Link)).parent_path());
				std::filesystem::create_directory_symlink(Disk, ProjectFile(Case.Link));
			}
			const FTessaronActionResult Result = Register(EchoTool("mine"));
			ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
			EXPECT_TRUE(Result.Result->GetBoolField(TEXT("persisted"))) << Str(Result.Result, TEXT("not_persisted_reason"));
			// The reply names the path inside the project, even when the bytes lie on Disk.
			EXPECT_EQ(Str(Result.Result, TEXT("path")), PersistedFile("mine"));
			EXPECT_EQ(OsTest::ReadBytes(Landed), EchoTool("mine"));

			// With the tool gone from both the store and the registry, the reload has to bring it
			// back from the file.
			ClearStore();
			FTessaronToolRegistry::Get().UnregisterAction(TEXT("toolset"), TEXT("mine"));
			const FTessaronActionResult Reloaded = Call(TEXT("reload"));
			ASSERT_TRUE(Reloaded.bSuccess);
			EXPECT_EQ(Text(Reloaded.Result), "{\"reloaded\":[\"mine\"],\"errors\":[],\"count\":1}");
			EXPECT_TRUE(Call(TEXT("mine")).bSuccess);
			EXPECT_EQ(OsTest::ReadBytes(std::filesystem::path(Landed).parent_path().string() + "/notes.md"), "the user's own\n");
			if (bLinked)
			{
				EXPECT_TRUE(std::filesystem::is_symlink(ProjectFile(Case.Link))) << "the user's link stays a link";
			}
		}
		std::filesystem::remove_all(Disk);
	}

	// A link at the tool's own file name (the project may come with one) is neither written through nor replaced:
	// the tool registers for this session only, and "persisted": false names the link and what to do.
	TEST_F(FVerbsTest, APersistedToolIsNeverWrittenThroughALinkAtItsName)
	{
		const std::string Outside = Temp.Path("outside");
		OsTest::WriteBytes(Outside + "/Mine.py", "# the user's own\n");
		std::filesystem::create_directories(ProjectFile("Content/Python/DravikToolsets"));
		// The link leads to a file that exists, so a write that followed it would succeed and
		// change the user's file. The plain test for a missing target would not notice.
		std::filesystem::create_symlink(Outside + "/Mine.py", PersistedFile("mine"));
		StandIn::FLogCapture Log;
		const FTessaronActionResult Result = Register(EchoTool("mine"));
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
		EXPECT_FALSE(Result.Result->GetBoolField(TEXT("persisted")));
		const std::string Reason = Str(Result.Result, TEXT("not_persisted_reason"));
		// The path appears twice, first as the file that could not be written and then as the link
		// that is in the way.
		EXPECT_EQ(Reason.rfind("could not write " + PersistedFile("mine") + ": '" + PersistedFile("mine") + "' is a symbolic link", 0), 0u) << Reason;
		EXPECT_NE(Reason.find("remove the link"), std::string::npos) << Reason;
		EXPECT_TRUE(Log.Contains(F("Dravik \u2014 Toolset: failed to persist 'mine' to " + PersistedFile("mine") + ": ")));
		// The link must also survive: replacing it with a regular file would save the tool but
		// lose what the user or project put there.
		EXPECT_TRUE(std::filesystem::is_symlink(PersistedFile("mine")));
		// Lists the link's target folder, because a temporary file made beside the target would
		// not show in the tools folder.
		std::vector<std::string> Left;
		for (const auto& Entry : std::filesystem::directory_iterator(Outside))
		{
			Left.push_back(Entry.path().filename().string());
		}
		EXPECT_EQ(Left, std::vector<std::string>{"Mine.py"}) << "nothing written beside the user's file";
		EXPECT_EQ(OsTest::ReadBytes(Outside + "/Mine.py"), "# the user's own\n");
		EXPECT_TRUE(Call(TEXT("mine")).bSuccess);
	}
}

namespace
{
	using namespace ToolsetTest;

	// A tools folder that is not there holds no tools. One that cannot be reached (a link on the way, or at the
	// folder's own name, that leads nowhere, as when the disk it names is not mounted; a file where the folder
	// belongs) is named in the reply, and the start-up load names it too: the user's tools do not go missing quietly.
	TEST_F(FVerbsTest, AToolsFolderThatCannotBeReachedIsNamed)
	{
		const std::string Unmounted = Temp.Path("unmounted");
		struct FCase
		{
			const char* Name;
			// Puts the project's folders into the row's state; the loop has removed Content and
			// Unmounted beforehand.
			TFunction<void()> Lay;
			std::string Error; // the start of the one error; empty: none
		};
		// The first three rows are healthy projects without tools and must stay quiet. In the
		// other three the way to the folder is blocked, and the error has to name the exact link
		// or file at fault: Content/Python in one row, the tools folder itself in the next two.
		const FCase Cases[] = {
			{"no Content/Python at all", [] {}, ""},
			{"an empty tools folder", [this] { std::filesystem::create_directories(ProjectFile("Content/Python/DravikToolsets")); }, ""},
			{"Content/Python linked to a folder that is there",
				[&] {
					std::filesystem::create_directories(Unmounted);
					std::filesystem::create_directories(ProjectFile("Content"));
					std::filesystem::create_directory_symlink(Unmounted, ProjectFile("Content/Python"));
				},
				""},
			{"Content/Python linked to a disk not mounted",
				[&] {
					std::filesystem::create_directories(ProjectFile("Content"));
					std::filesystem::create_directory_symlink(Unmounted + "/Python", ProjectFile("Content/Python"));
				},
				"'" + ProjectFile("Content/Python") + "' is a symbolic link that leads to no folder"},
			{"the tools folder linked to nothing",
				[&] {
					std::filesystem::create_directories(ProjectFile("Content/Python"));
					std::filesystem::create_directory_symlink(Unmounted + "/Tools", ProjectFile("Content/Python/DravikToolsets"));
				},
				"'" + ProjectFile("Content/Python/DravikToolsets") + "' is a symbolic link that leads to no folder"},
			{"a file where the tools folder belongs",
				[this] { OsTest::WriteBytes(ProjectFile("Content/Python/DravikToolsets"), "not a folder\n"); },
				"'" + ProjectFile("Content/Python/DravikToolsets") + "' is not a folder"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			std::filesystem::remove_all(ProjectFile("Content"));
			std::filesystem::remove_all(Unmounted);
			Case.Lay();
			const FTessaronActionResult Reloaded = Call(TEXT("reload"));
			// The call succeeds even when the folder is out of reach; the trouble is told in its
			// errors array.
			ASSERT_TRUE(Reloaded.bSuccess) << Utf8(Reloaded.ErrorMessage);
			const TArray<TSharedPtr<FJsonValue>> Errors = Reloaded.Result->GetArrayField(TEXT("errors"));
			EXPECT_EQ(Reloaded.Result->GetIntegerField(TEXT("count")), 0);
			// Started after the reload, so it holds what the start-up load logs and nothing from
			// the call before.
			StandIn::FLogCapture Log;
			// Returns 0 for an empty folder and for an unreachable one alike, so the log is what
			// tells them apart.
			EXPECT_EQ(FTessaronToolsetActions::LoadPersistedTools(), 0);
			if (Case.Error.empty())
			{
				EXPECT_EQ(Errors.Num(), 0) << Text(Reloaded.Result);
				EXPECT_FALSE(Log.Contains(TEXT("not loaded"))) << "nothing to say about a folder with no tools";
				continue;
			}
			ASSERT_EQ(Errors.Num(), 1) << Text(Reloaded.Result);
			const std::string Error = Str(Errors[0]->AsObject(), TEXT("error"));
			// Compared from the start, leaving the advice at the end of the message free.
			EXPECT_EQ(Error.rfind(Case.Error, 0), 0u) << Error;
			EXPECT_TRUE(Log.Contains(F("Dravik \u2014 Toolset: persisted tools not loaded from " + ProjectFile("Content/Python/DravikToolsets") + ": " + Case.Error)));
		}
		std::filesystem::remove_all(Unmounted);
	}
}

namespace
{
	using namespace ToolsetTest;

	// A full disk where the tools folder is to be made: the tool is registered for this session, "persisted": false
	// names the system's reason (not a missing folder), and the same register persists once there is room.
	TEST_F(FVerbsTest, APersistFailureOnAFullDiskNamesTheSystemsReason)
	{
		// The run folder and Content/Python are made in advance, so the tools folder is the one
		// still to be made when the fault is on. A fault hitting the run folder would stop the
		// request to Python and not the saving of the tool.
		std::filesystem::create_directories(RunDir());
		std::filesystem::create_directories(ProjectFile("Content/Python"));
		std::filesystem::remove_all(ProjectFile("Content/Python/DravikToolsets"));
		// Declared outside the block, so the result can be checked after the fault has ended.
		FTessaronActionResult Result;
		{
			// The fault holds for as long as this object lives: making a folder fails with ENOSPC
			// until the closing brace.
			const TessaronTest::FFailedWriteStep Full(TessaronOwnedFiles::EWriteStep::MakeFolder, ENOSPC);
			Result = Register(EchoTool("full"));
		}
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
		EXPECT_FALSE(Result.Result->GetBoolField(TEXT("persisted")));
		EXPECT_EQ(Str(Result.Result, TEXT("not_persisted_reason")), "could not write " + PersistedFile("full") + ": could not make the folder '"
			+ ProjectFile("Content/Python/DravikToolsets") + "': no space left on the disk. The tool lasts for this editor session only.");
		// The failed attempt must leave no empty folder behind.
		EXPECT_FALSE(std::filesystem::exists(ProjectFile("Content/Python/DravikToolsets")));

		// The same call with nothing else changed. The session-only tool is already registered,
		// and overwrite defaults to true, so it is replaced and this time saved.
		const FTessaronActionResult Again = Register(EchoTool("full"));
		ASSERT_TRUE(Again.bSuccess) << Utf8(Again.ErrorMessage);
		EXPECT_TRUE(Again.Result->GetBoolField(TEXT("persisted")));
		EXPECT_EQ(Str(Again.Result, TEXT("path")), PersistedFile("full"));
		EXPECT_TRUE(std::filesystem::is_regular_file(PersistedFile("full")));
	}
}
