// The file bridge: the boot script, the run folder, and what each failure reports.
#include "toolset_test_fixture.h"

#include "DiskFaults.h"
#include "StandIn/LogCapture.h"

#include <cerrno>
#include <filesystem>

namespace
{
	using namespace ToolsetTest;

	// The paths go into raw Python string literals, with backslashes turned into slashes:
	// C:\Users\Ann becomes C:/Users/Ann. A raw literal could not end in a single backslash, since
	// that would take the closing quote with it.
	TEST(ToolsetBootScript, ExactTextWithAndWithoutThePluginFolder)
	{
		EXPECT_EQ(Utf8(FTessaronToolsetActions::BuildBootScript(TEXT("C:\\Users\\Ann\\Unreal Projects\\P\\Plugins\\Dravik/Content/Python"),
					  TEXT("_invoke_from_file"), TEXT("C:\\Users\\Ann\\Unreal Projects\\P\\Saved/Tessaron/Toolsets/run/AB_req.json"))),
			"import sys\n"
			"_p = r\"C:/Users/Ann/Unreal Projects/P/Plugins/Dravik/Content/Python\"\n"
			"if _p and _p not in sys.path:\n    sys.path.insert(0, _p)\n"
			"import dravik_toolsets\n"
			"dravik_toolsets._invoke_from_file(r\"C:/Users/Ann/Unreal Projects/P/Saved/Tessaron/Toolsets/run/AB_req.json\")\n");
		// Without a folder _p is empty, so the script's condition on it fails and sys.path stays
		// as it was.
		EXPECT_EQ(Utf8(FTessaronToolsetActions::BuildBootScript(FString(), TEXT("_reload_from_file"), TEXT("/p/run/X_req.json"))),
			"import sys\n"
			"_p = r\"\"\n"
			"if _p and _p not in sys.path:\n    sys.path.insert(0, _p)\n"
			"import dravik_toolsets\n"
			"dravik_toolsets._reload_from_file(r\"/p/run/X_req.json\")\n");
	}

	class FBridgeTest : public FToolsetTest
	{
	protected:
		// A stand-in "Dravik" plug-in whose dravik_toolsets writes the request's `write` text as the result,
		// then raises the request's `raise` text when there is one.
		void UseScriptedPackage()
		{
			const std::string Folder = Temp.Path("Scripted Plugin");
			OsTest::WriteBytes(Folder + "/Dravik.uplugin", "{\"FileVersion\": 3, \"Modules\": []}\n");
			// result_path is taken from the top level before params is looked at. A request given
			// straight to RunToolsetEntry has write and raise at the top, while InvokeAuthoredTool
			// puts its arguments under params, so the fallback serves both.
			OsTest::WriteBytes(Folder + "/Content/Python/dravik_toolsets/__init__.py",
				"import json\n"
				"def _invoke_from_file(path):\n"
				"    with open(path, encoding='utf-8') as f:\n"
				"        request = json.load(f)\n"
				"    result_path = request['result_path']\n"
				"    request = request.get('params') or request\n"
				"    if 'write' in request:\n"
				"        with open(result_path, 'w', encoding='utf-8') as f:\n"
				"            f.write(request['write'])\n"
				"    if request.get('raise'):\n"
				"        raise RuntimeError(request['raise'])\n");
			// The plug-in already present under this name has to go first, or its dravik_toolsets
			// could be found instead.
			StandIn::RemovePlugin(TEXT("Dravik"));
			ASSERT_TRUE(StandIn::AddPluginFromDescriptor(F(Folder + "/Dravik.uplugin")));
		}

		size_t FilesInRunDir() const
		{
			size_t Count = 0;
			// A missing folder counts as no files; the iterator would throw on it.
			if (std::filesystem::is_directory(RunDir()))
			{
				for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(RunDir()))
				{
					++Count;
				}
			}
			return Count;
		}
	};

	TEST_F(FBridgeTest, RunFolderIsEmptyAfterEveryCall)
	{
		ASSERT_TRUE(Register(EchoTool("echo"), ",\"persist\": false").bSuccess);
		EXPECT_EQ(FilesInRunDir(), 0u);
		ASSERT_TRUE(Call(TEXT("echo"), "{\"text\": \"x\"}").bSuccess);
		EXPECT_EQ(FilesInRunDir(), 0u);
		Call(TEXT("reload"));
		EXPECT_EQ(FilesInRunDir(), 0u);
		EXPECT_FALSE(Register("raise SystemError('no')\n").bSuccess);
		EXPECT_EQ(FilesInRunDir(), 0u);
	}

	TEST_F(FBridgeTest, WorksUnderAProjectFolderWithBlanks)
	{
		// A precondition: without a blank in the project path the test would pass and prove
		// nothing.
		ASSERT_NE(ProjectDir.find(' '), std::string::npos);
		const FTessaronActionResult Result = Register(EchoTool("spaced"), ",\"persist\": false");
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
		const FTessaronActionResult Invoked = Call(TEXT("spaced"), "{\"text\": \"hi\"}");
		ASSERT_TRUE(Invoked.bSuccess) << Utf8(Invoked.ErrorMessage);
		EXPECT_EQ(Str(Invoked.Result, TEXT("tag")), "v1");
	}

	struct FScriptedCase
	{
		const char* Name;
		const char* Request;
		bool bResult;
		// What the error must begin with. The empty text of the successful case matches any error,
		// so there only bResult decides.
		const char* Error;
	};

	// The result file decides before the exception does. A complete object counts even if Python
	// raised afterwards; an array, a number or cut-off text is refused, although the first two are
	// valid JSON. What Python printed only serves to explain: after "Python said:" when the file
	// cannot be used, alone when there is no file.
	const FScriptedCase ScriptedCases[] = {
		{"array", "{\"write\": \"[1, 2]\"}", false, "could not parse toolset result JSON. Python said: "},
		{"number", "{\"write\": \"5\"}", false, "could not parse toolset result JSON. Python said: "},
		{"truncated", "{\"write\": \"{\\\"ok\\\": tr\"}", false, "could not parse toolset result JSON. Python said: "},
		{"array then an exception", "{\"write\": \"[]\", \"raise\": \"late\"}", false, "could not parse toolset result JSON. Python said: Traceback"},
		{"result written before an exception", "{\"write\": \"{\\\"ok\\\": true, \\\"result\\\": 3}\", \"raise\": \"after\"}", true, ""},
		{"no result and an exception", "{\"raise\": \"early\"}", false, "Traceback (most recent call last):"},
		{"no result and no diagnostic", "{}", false, "Python produced no toolset result (bootstrap failed with no diagnostic)."},
	};

	TEST_F(FBridgeTest, FailuresOfTheScriptedPackage)
	{
		UseScriptedPackage();
		for (const FScriptedCase& Case : ScriptedCases)
		{
			SCOPED_TRACE(Case.Name);
			FString Error;
			const TSharedPtr<FJsonObject> Result = FTessaronToolsetActions::RunToolsetEntry(TEXT("_invoke_from_file"), Json(Case.Request), Error);
			EXPECT_EQ(Result.IsValid(), Case.bResult) << Utf8(Error);
			EXPECT_EQ(Utf8(Error).rfind(Case.Error, 0), 0u) << Utf8(Error);
			if (std::string(Case.Name) == "array then an exception")
			{
				EXPECT_NE(Utf8(Error).find("RuntimeError: late"), std::string::npos) << Utf8(Error);
			}
			EXPECT_EQ(FilesInRunDir(), 0u);
		}
	}

	TEST_F(FBridgeTest, AFailureWithoutATypeReadsToolError)
	{
		UseScriptedPackage();
		// The script's result has ok false and an error but no error type, so the name falls back
		// to ToolError and the error data holds the traceback alone.
		const FTessaronActionResult Result = FTessaronToolsetActions::InvokeAuthoredTool(
			Json("{\"write\": \"{\\\"ok\\\": false, \\\"error\\\": \\\"boom\\\", \\\"traceback\\\": \\\"tb\\\"}\"}"), TEXT("any"));
		EXPECT_FALSE(Result.bSuccess);
		EXPECT_EQ(Result.ErrorCode, -32603);
		EXPECT_EQ(Utf8(Result.ErrorMessage), "ToolError: boom");
		ASSERT_TRUE(Result.ErrorData.IsValid());
		EXPECT_EQ(Text(Result.ErrorData->AsObject()), "{\"traceback\":\"tb\"}");
	}

	TEST_F(FBridgeTest, ANullRequestIsRefusedBeforeAnythingIsWritten)
	{
		FString Error;
		EXPECT_FALSE(FTessaronToolsetActions::RunToolsetEntry(TEXT("_reload_from_file"), nullptr, Error).IsValid());
		EXPECT_EQ(Utf8(Error), "toolset request is not a JSON object");
		// The refusal comes first, so not even the run folder has been made.
		EXPECT_FALSE(std::filesystem::exists(RunDir()));
	}

	TEST_F(FBridgeTest, UnwritableRunFolder)
	{
		std::filesystem::create_directories(ProjectFile("Saved/Tessaron/Toolsets"));
		// A file takes the run folder's path, so the folder cannot be made whatever rights the
		// test runs with.
		OsTest::WriteBytes(RunDir(), "a file where the run folder belongs\n");
		FString Error;
		EXPECT_FALSE(FTessaronToolsetActions::RunToolsetEntry(TEXT("_reload_from_file"), Json("{}"), Error).IsValid());
		// The reason goes with the message: what is in the way, and where.
		const std::string Expected = "failed to write toolset request file: '" + RunDir() + "' is not a folder";
		EXPECT_EQ(Utf8(Error), Expected);
		const FTessaronActionResult Reload = Call(TEXT("reload"));
		ASSERT_TRUE(Reload.bSuccess);
		// For reload a bridge failure is not a failed action: it succeeds with nothing reloaded
		// and the message as an entry in errors.
		EXPECT_EQ(Text(Reload.Result), "{\"reloaded\":[],\"errors\":[{\"error\":\"" + Expected + "\"}],\"count\":0}");
	}

	// A full or read-only disk: the bridge's message names the system's reason, never a missing run folder, leaves no
	// file behind, and the same call goes through once the disk takes the files again.
	TEST_F(FBridgeTest, AFullOrReadOnlyDiskNamesTheSystemsReason)
	{
		using TessaronOwnedFiles::EWriteStep;
		struct FCase
		{
			const char* Name;
			EWriteStep Step;
			int Code;
			bool bRunDirThere;
			// The temporary file's name lies between Start and End and is not known to the test,
			// so only the two ends are compared. The folder case has no such name: Start carries
			// the text and End is empty.
			std::string Start;
			std::string End;
		};
		const std::string Request = "failed to write toolset request file: ";
		const FCase Cases[] = {
			{"no space for the run folder", EWriteStep::MakeFolder, ENOSPC, false,
				Request + "could not make the folder '" + RunDir() + "': no space left on the disk", ""},
			{"a read-only disk for the request file", EWriteStep::CreateTemporary, EROFS, true, Request + "could not write " + RunDir() + "/.",
				".tmp: the file system is read-only"},
			{"no space for the request's bytes", EWriteStep::WriteBytes, ENOSPC, true, Request + "could not write " + RunDir() + "/.",
				".tmp: no space left on the disk"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			// A run folder left by the case before could keep the folder step from being reached,
			// so the whole of Saved is removed and only as much is made again as the case needs.
			std::filesystem::remove_all(ProjectFile("Saved"));
			std::filesystem::create_directories(Case.bRunDirThere ? RunDir() : ProjectFile("Saved/Tessaron/Toolsets"));
			FString Error;
			{
				// The fault is meant to last as long as Full does; the inner braces end it before
				// the reload below.
				const TessaronTest::FFailedWriteStep Full(Case.Step, Case.Code);
				EXPECT_FALSE(FTessaronToolsetActions::RunToolsetEntry(TEXT("_reload_from_file"), Json("{}"), Error).IsValid());
			}
			const std::string Message = Utf8(Error);
			EXPECT_EQ(Message.rfind(Case.Start, 0), 0u) << Message;
			// Compares the tail. The min keeps the start position from wrapping around below zero
			// when the message is shorter than End.
			EXPECT_EQ(Message.substr(Message.size() - std::min(Message.size(), Case.End.size())), Case.End) << Message;
			EXPECT_EQ(Message.find("does not exist"), std::string::npos) << Message;
			EXPECT_EQ(FilesInRunDir(), 0u);

			// Space freed: the same call goes through, and leaves the run folder empty.
			const FTessaronActionResult Reload = Call(TEXT("reload"));
			ASSERT_TRUE(Reload.bSuccess) << Utf8(Reload.ErrorMessage);
			EXPECT_EQ(Text(Reload.Result), "{\"reloaded\":[],\"errors\":[],\"count\":0}");
			EXPECT_EQ(FilesInRunDir(), 0u);
		}
	}

	TEST_F(FBridgeTest, PackageMissing)
	{
		StandIn::RemovePlugin(TEXT("Dravik"));
		StandIn::FLogCapture Log;
		FString Error;
		EXPECT_FALSE(FTessaronToolsetActions::RunToolsetEntry(TEXT("_reload_from_file"), Json("{}"), Error).IsValid());
		// With no plug-in to point at, the boot script still runs and it is Python's import that
		// fails, which is the error passed on.
		EXPECT_NE(Utf8(Error).find("ModuleNotFoundError: No module named 'dravik_toolsets'"), std::string::npos) << Utf8(Error);
		EXPECT_TRUE(Log.Contains(TEXT("Dravik \u2014 Toolset: could not locate the 'Dravik' plugin; relying on default sys.path for dravik_toolsets.")));
		EXPECT_EQ(FilesInRunDir(), 0u);
	}

	TEST_F(FBridgeTest, NoPythonInTheBuild)
	{
		FModuleManager::Get().UnloadModule(TEXT("PythonScriptPlugin"));
		// The module is unloaded around each change of this switch, so that the next load happens
		// under the new state and later tests get Python back.
		StandIn::PythonScript::SetPythonInBuild(false);
		FString Error;
		EXPECT_FALSE(FTessaronToolsetActions::RunToolsetEntry(TEXT("_reload_from_file"), Json("{}"), Error).IsValid());
		EXPECT_EQ(Utf8(Error), "PythonScriptPlugin unavailable / Python not available in this build.");
		// The local variable hides the fixture's Register from its own declaration on, hence the
		// qualified name.
		const FTessaronActionResult Register = FToolsetTest::Register(EchoTool("never"));
		EXPECT_EQ(Utf8(Register.ErrorMessage), "toolset register bridge failure: PythonScriptPlugin unavailable / Python not available in this build.");
		EXPECT_EQ(Register.ErrorCode, -32603);
		EXPECT_EQ(FilesInRunDir(), 0u);
		StandIn::PythonScript::ResetHooks();
		FModuleManager::Get().UnloadModule(TEXT("PythonScriptPlugin"));
	}

	TEST_F(FBridgeTest, ThePluginFolderIsPutOnSysPathOnce)
	{
		// The boot script's guard: the engine has plug-in folders on sys.path already, so calls never add it again.
		ASSERT_TRUE(Register(EchoTool("first"), ",\"persist\": false").bSuccess);
		ASSERT_TRUE(Register(EchoTool("second"), ",\"persist\": false").bSuccess);
		const std::string Folder = Utf8(FTessaronToolsetActions::GetPluginPythonDir());
		// Two registrations have gone through the boot script by now. A count of 0 would mean the
		// package came from elsewhere, 2 that the guard missed an entry already there, for
		// instance through another spelling of the path.
		EXPECT_TRUE(PythonTest::RunStatement(("import sys\nassert sys.path.count(r'" + Folder + "') == 1, sys.path\n").c_str()));
	}
}
