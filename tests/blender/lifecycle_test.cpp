// The lifecycle actions through the tool registry, with the fake Blender: status, detect, set_path, launch,
// stop, install, and install_addon's confirmation (confirmed, declined, timed out, unattended).
#include "blender_test_fixture.h"
#include "system_write_faults.h"

#include "BlenderLifecycleActions.h"
#include "Framework/Application/SlateApplication.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Misc/CommandLine.h"
#include "Misc/Paths.h"
#include "StandIn/GameThread.h"
#include "StandIn/Notifications.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronToolRegistry.h"

#include <sys/stat.h>

#include <vector>

namespace
{
	using namespace BlenderTest;

	// Tests call the actions by name through the tool registry and look at the immediate answer;
	// where that answer carries a job_id, Job reads the state of the moment and WaitForJob polls
	// until the end. Registry namespace, notifications and command line are global to the process,
	// so SetUp and TearDown both reset them.
	class FBlenderLifecycleTest : public FBlenderTest
	{
	protected:
		void SetUp() override
		{
			FBlenderTest::SetUp();
			// Dropped first, so the handlers under test are the ones registered on the next line
			// even if the namespace was already taken.
			FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("blender"));
			FBlenderLifecycleActions::RegisterActions(FTessaronToolRegistry::Get());
			StandIn::ResetNotifications();
			FCommandLine::Set(TEXT(""));
		}

		void TearDown() override
		{
			FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("blender"));
			StandIn::ResetNotifications();
			FCommandLine::Set(TEXT(""));
			// Last, so this class's own state is cleared while the base fixture still stands.
			FBlenderTest::TearDown();
		}

		static FTessaronActionResult Call(const TCHAR* Action, const char* ParamsJson = "{}")
		{
			return FTessaronToolRegistry::Get().ExecuteAction(TEXT("blender"), Action, Json(ParamsJson));
		}

		// The call asked again while a version probe it needs still runs in the background, as an agent does.
		static FTessaronActionResult CallUntilChecked(const TCHAR* Action, const std::string& ParamsJson = "{}")
		{
			return RetryWhileChecking([Action, ParamsJson]() { return Call(Action, ParamsJson.c_str()); });
		}

		// A copy of the job as it is now; it does not wait. An unknown id fails the test and gives
		// back a default job.
		static FTessaronAsyncJob Job(const FString& Id)
		{
			FTessaronAsyncJob Out;
			EXPECT_TRUE(FTessaronAsyncJobRegistry::Get().GetJob(Id, Out));
			return Out;
		}

		// Polls up to 600 x 0.05 s = 30 s. After that it returns the job unfinished instead of
		// hanging, so callers have to check the status themselves.
		static FTessaronAsyncJob WaitForJob(const FString& Id)
		{
			for (int32 Attempt = 0; Attempt < 600; ++Attempt)
			{
				const FTessaronAsyncJob Current = Job(Id);
				if (FTessaronAsyncJobRegistry::IsTerminal(Current.Status))
				{
					return Current;
				}
				FPlatformProcess::Sleep(0.05f);
			}
			return Job(Id);
		}
	};

	TEST_F(FBlenderLifecycleTest, StatusAnswersFromTheCacheUntilARescan)
	{
		const std::string First = PutFake("A/blender.exe", "{\"version_text\": \"Blender 4.2.3 LTS\"}");
		const std::string Second = PutFake("B/blender.exe", "{\"version_text\": \"Blender 4.4.0\"}");
		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(First));
		FTessaronActionResult Result = CallUntilChecked(TEXT("status"));
		ASSERT_TRUE(Result.bSuccess);
		EXPECT_TRUE(Result.Result->GetBoolField(TEXT("found")));
		// Compared as text, so the order of the fields counts as well as their values.
		EXPECT_EQ(Text(Result.Result->GetObjectField(TEXT("blender"))),
			"{\"executable\":\"" + First + "\",\"version\":\"4.2.3\",\"lts\":true,\"source\":\"env\",\"meets_minimum\":true}");
		EXPECT_EQ(Result.Result->GetArrayField(TEXT("sessions")).Num(), 0);
		EXPECT_EQ(Str(Result.Result, TEXT("python_on_host")), "not needed: all Blender-side code runs in Blender's bundled Python");
		EXPECT_NE(Str(Result.Result, TEXT("bridge_dir")).find("/Resources/Blender"), std::string::npos);

		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(Second));
		// The variable already names the second Blender, yet the answer is still 4.2.3: without
		// rescan the earlier finding is used again.
		EXPECT_EQ(Str(Call(TEXT("status")).Result->GetObjectField(TEXT("blender")), TEXT("version")), "4.2.3");
		// The second file has not been probed before, so the rescan may have to be asked again
		// until its version is known.
		EXPECT_EQ(Str(CallUntilChecked(TEXT("status"), "{\"rescan\": true}").Result->GetObjectField(TEXT("blender")), TEXT("version")), "4.4.0");

		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), TEXT(""));
		// With the variable empty there is no file left to probe, so a single call gives the final
		// answer.
		Result = Call(TEXT("status"), "{\"rescan\": true}");
		ASSERT_TRUE(Result.bSuccess) << "status never fails";
		EXPECT_FALSE(Result.Result->GetBoolField(TEXT("found")));
		EXPECT_EQ(Str(Result.Result, TEXT("error")), "Blender not found");
		EXPECT_NE(Str(Result.Result, TEXT("next_step")).find("blender.install"), std::string::npos);
	}

	TEST_F(FBlenderLifecycleTest, DetectListsOldInstallsAndSelectsANewerOne)
	{
		// Points the search for installed Blenders at the temp folder, so the result does not
		// depend on what the machine has.
		FPlatformMisc::SetEnvironmentVar(TEXT("ProgramFiles"), *F(Temp.Path("PF")));
		PutFake("PF/Blender Foundation/Blender 3.6/blender.exe", "{\"version_text\": \"Blender 3.6.5 LTS\"}");
		const std::string Broken = PutFake("PF/Blender Foundation/Blender X/blender.exe", "{\"version_text\": \"garbage\", \"version_exit\": 4}");
		FTessaronActionResult Result = CallUntilChecked(TEXT("detect"));
		ASSERT_TRUE(Result.bSuccess);
		// The 3.6.5 install counts as a candidate although it is too old, because it did report a
		// version. Only the file that printed no version goes to the rejected list, with its exit
		// code.
		EXPECT_EQ(Result.Result->GetArrayField(TEXT("candidates")).Num(), 1);
		EXPECT_FALSE(Result.Result->GetArrayField(TEXT("candidates"))[0]->AsObject()->GetBoolField(TEXT("meets_minimum")));
		const TArray<TSharedPtr<FJsonValue>>& Rejected = Result.Result->GetArrayField(TEXT("rejected"));
		ASSERT_EQ(Rejected.Num(), 1);
		EXPECT_EQ(U8(Rejected[0]->AsString()), Broken + " did not report a Blender version (exit 4)");
		// Being listed is not being chosen: with nothing at 4.2 or above there is no selected
		// field, and the error names the version that was found.
		EXPECT_FALSE(Result.Result->HasField(TEXT("selected")));
		EXPECT_NE(Str(Result.Result, TEXT("error")).find("is 3.6.5, older than the minimum"), std::string::npos);

		PutFake("PF/Blender Foundation/Blender 4.5/blender.exe", "{\"version_text\": \"Blender 4.5.3\"}");
		// No rescan is asked for here: detect picks up the newly added install by itself. The old
		// one stays listed, which makes two candidates, and 4.5.3 is the one that meets 4.2.
		Result = CallUntilChecked(TEXT("detect"));
		EXPECT_EQ(Result.Result->GetArrayField(TEXT("candidates")).Num(), 2);
		EXPECT_EQ(Str(Result.Result->GetObjectField(TEXT("selected")), TEXT("version")), "4.5.3");
		EXPECT_EQ(Str(Result.Result, TEXT("min_version")), "4.2");
	}

	TEST_F(FBlenderLifecycleTest, SetPathChecksPersistsAndClears)
	{
		const std::string Good = PutFake("Good/blender.exe", "{\"version_text\": \"Blender 4.3.1\"}");
		const std::string Old = PutFake("Old/blender.exe", "{\"version_text\": \"Blender 4.1.0\"}");
		// Reports a good version, so the file name is the only reason left to refuse it.
		const std::string Renamed = PutFake("Other/notblender.exe", "{\"version_text\": \"Blender 4.3.1\"}");
		// A good path goes in first, so each refusal below has a value that it must leave alone.
		ASSERT_TRUE(CallUntilChecked(TEXT("set_path"), "{\"path\": \"" + Good + "\"}").bSuccess);
		// The live settings object and the file are checked separately; either could hold the path
		// without the other.
		EXPECT_EQ(U8(Settings().BlenderExecutablePath), Good);
		const std::string Ini = OsTest::ReadBytes(ProjectDir + "/Config/DefaultDravik.ini");
		EXPECT_NE(Ini.find("BlenderExecutablePath=" + Good), std::string::npos) << Ini;

		struct FCase
		{
			std::string Path;
			std::string Error;
		};
		const FCase Cases[] = {
			{Old, "Blender 4.1.0 is older than the minimum 4.2"},
			{Temp.Path("missing/blender.exe"), "not a working Blender: not found: " + Temp.Path("missing/blender.exe")},
			{Renamed, "not a working Blender: the file must be named blender.exe: " + Renamed},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Path);
			const FTessaronActionResult Result = CallUntilChecked(TEXT("set_path"), "{\"path\": \"" + Case.Path + "\"}");
			EXPECT_FALSE(Result.bSuccess);
			// -32602 is JSON-RPC's code for invalid parameters: the caller has to send another
			// path. Failures that are not the parameter's fault answer -32603 in the tests below.
			EXPECT_EQ(Result.ErrorCode, -32602);
			EXPECT_EQ(U8(Result.ErrorMessage), Case.Error);
			EXPECT_EQ(U8(Settings().BlenderExecutablePath), Good) << "a refused path leaves the setting";
		}
		// The refusal by name has to come before the probe, because probing means running the
		// file.
		EXPECT_TRUE(FakeLog(Renamed, "calls.log").empty()) << "a wrongly named file is never run";

		// An empty path clears the setting. There is no file to probe, so a plain Call is enough.
		const FTessaronActionResult Cleared = Call(TEXT("set_path"), "{\"path\": \"\"}");
		ASSERT_TRUE(Cleared.bSuccess);
		EXPECT_EQ(Text(Cleared.Result), "{\"blender_executable_path\":\"\",\"note\":\"Running sessions keep their Blender; blender.stop to switch.\"}");
	}

	// The path is only worth something once it is in the project's settings file: a path that lasts until the next
	// start leaves Blender "not found" then. A write that did not happen is refused with the system's reason, and
	// the setting, the file and the folder stay as they were; the same call succeeds once the file can be written.
	TEST_F(FBlenderLifecycleTest, SetPathThatCannotBeSavedIsRefusedAndKeepsTheSetting)
	{
		using SystemWriteFaults::EFault;
		const std::string Good = PutFake("Good/blender.exe", "{\"version_text\": \"Blender 4.3.1\"}");
		const std::string Other = PutFake("Other/blender.exe", "{\"version_text\": \"Blender 4.4.0\"}");
		const std::string Ini = ProjectDir + "/Config/DefaultDravik.ini";
		// Comments, a blank line and a foreign section are in the file because a writer that
		// parses it and writes it out anew could drop or reorder them.
		const std::string TeamLines = "; The team's settings: comments stay.\n"
									  "[/Script/TessaronCore.TessaronSettings]\n"
									  "; the art team's port\n"
									  "ServerPort=9420\n"
									  "\n"
									  "[Other.Section]\n"
									  "Key=Value\n";
		OsTest::WriteBytes(Ini, TeamLines);

		// A writable file gets the key, every line of the team's kept.
		ASSERT_TRUE(CallUntilChecked(TEXT("set_path"), "{\"path\": \"" + Other + "\"}").bSuccess);
		// The second save must replace the key written by the first, not add another. Both files
		// have been probed once this is done, so the plain Calls below get their final answer at
		// once.
		ASSERT_TRUE(CallUntilChecked(TEXT("set_path"), "{\"path\": \"" + Good + "\"}").bSuccess);
		// The key goes to the end of its own section, after ServerPort and before the blank line.
		// Appended to the end of the file it would belong to Other.Section.
		EXPECT_EQ(OsTest::ReadBytes(Ini), "; The team's settings: comments stay.\n"
										  "[/Script/TessaronCore.TessaronSettings]\n"
										  "; the art team's port\n"
										  "ServerPort=9420\n"
										  "BlenderExecutablePath=" + Good + "\n"
										  "\n"
										  "[Other.Section]\n"
										  "Key=Value\n");

		// ReadOnlyFile is made with real file permissions; the other three are write errors that
		// SystemWriteFaults brings about during the call.
		enum class EObstacle
		{
			ReadOnlyFile,
			NoSpace,
			ReadOnlyFileSystem,
			PermissionDenied,
		};
		struct FCase
		{
			const char* Name;
			EObstacle Obstacle;
			// An empty path means the case clears the setting instead of saving one.
			std::string Path;
			std::string Reason;
		};
		const std::string ReadOnly = Ini + " is read-only (under source control and not checked out?)";
		const FCase Cases[] = {
			{"a read-only file (under source control, not checked out)", EObstacle::ReadOnlyFile, Other, ReadOnly},
			{"clearing, a read-only file", EObstacle::ReadOnlyFile, "", ReadOnly},
			{"a full disk", EObstacle::NoSpace, Other, "could not write " + Ini + ": no space left on the disk"},
			{"clearing, a full disk", EObstacle::NoSpace, "", "could not write " + Ini + ": no space left on the disk"},
			{"a read-only file system", EObstacle::ReadOnlyFileSystem, Other, "could not write " + Ini + ": the file system is read-only"},
			{"a folder without rights", EObstacle::PermissionDenied, Other, "could not write " + Ini + ": permission denied"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			// Taken anew in each round, since the successful calls at the end of a round write the
			// file again.
			const std::string Before = OsTest::ReadBytes(Ini);
			const std::string Params = "{\"path\": \"" + Case.Path + "\"}";
			FTessaronActionResult Result;
			if (Case.Obstacle == EObstacle::ReadOnlyFile)
			{
				ASSERT_EQ(chmod(Ini.c_str(), 0444), 0);
				Result = Call(TEXT("set_path"), Params.c_str());
				// Writable again before anything is checked, so the repeated call further down can
				// succeed.
				ASSERT_EQ(chmod(Ini.c_str(), 0644), 0);
			}
			else
			{
				const EFault Fault = Case.Obstacle == EObstacle::NoSpace ? EFault::NoSpace
					: Case.Obstacle == EObstacle::ReadOnlyFileSystem	 ? EFault::ReadOnlyFileSystem
																		 : EFault::PermissionDenied;
				std::string FilterError;
				// The fault covers only the call inside the lambda. If it cannot be set up, the
				// test stops here rather than judging a call that met no obstacle.
				ASSERT_TRUE(SystemWriteFaults::RunWith(Fault, [&]() { Result = Call(TEXT("set_path"), Params.c_str()); }, FilterError)) << FilterError;
			}
			EXPECT_FALSE(Result.bSuccess);
			// The path itself is fine and the write failed, hence the internal error code and not
			// the one for invalid parameters.
			EXPECT_EQ(Result.ErrorCode, -32603);
			// For clearing on a full disk this gives "the Blender path was not cleared: could not
			// write", then the file, "no space left on the disk" and the path that stays.
			EXPECT_EQ(U8(Result.ErrorMessage), std::string("the Blender path was not ") + (Case.Path.empty() ? "cleared" : "saved") + ": " + Case.Reason
				+ ". The setting is unchanged (BlenderExecutablePath stays " + Good + "); call blender.set_path again once the file can be written.");
			EXPECT_EQ(U8(Settings().BlenderExecutablePath), Good);
			// Byte for byte, so a half-written or emptied file would show.
			EXPECT_EQ(OsTest::ReadBytes(Ini), Before);
			// A writer that goes through a temporary file could leave it behind after a failure;
			// the folder may hold the settings file and nothing else.
			std::vector<std::string> InConfig;
			for (const auto& Entry : std::filesystem::directory_iterator(ProjectDir + "/Config"))
			{
				InConfig.push_back(Entry.path().filename().string());
			}
			EXPECT_EQ(InConfig, std::vector<std::string>{"DefaultDravik.ini"}) << "no temporary file is left";

			// Once the file can be written, the same call succeeds and the file holds it.
			const FTessaronActionResult Again = Call(TEXT("set_path"), Params.c_str());
			ASSERT_TRUE(Again.bSuccess) << U8(Again.ErrorMessage);
			EXPECT_EQ(Str(Again.Result, TEXT("blender_executable_path")), Case.Path);
			// Clearing keeps the key with an empty value. The line break in the search text
			// matters there: without it, a line still holding the old path would match too.
			EXPECT_NE(OsTest::ReadBytes(Ini).find("BlenderExecutablePath=" + Case.Path + "\n"), std::string::npos);
			// Back to Good for the next round, whose expected message names it as the path that
			// stays.
			ASSERT_TRUE(Call(TEXT("set_path"), ("{\"path\": \"" + Good + "\"}").c_str()).bSuccess);
		}

		// A read-only file that already holds the path: the setting is saved, and the file is not touched.
		ASSERT_EQ(chmod(Ini.c_str(), 0444), 0);
		const std::string Before = OsTest::ReadBytes(Ini);
		const FTessaronActionResult Same = Call(TEXT("set_path"), ("{\"path\": \"" + Good + "\"}").c_str());
		ASSERT_EQ(chmod(Ini.c_str(), 0644), 0);
		ASSERT_TRUE(Same.bSuccess) << U8(Same.ErrorMessage);
		EXPECT_EQ(Str(Same.Result, TEXT("blender_executable_path")), Good);
		EXPECT_EQ(OsTest::ReadBytes(Ini), Before);
	}

	TEST_F(FBlenderLifecycleTest, StopAndLaunchRefuseBadInputBeforeAnyBlenderStarts)
	{
		// A working Blender is on offer, so no refusal below can come from having none.
		const std::string Fake = PutFake("Blender/blender.exe");
		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(Fake));
		struct FCase
		{
			const TCHAR* Action;
			std::string Params;
			bool bOk;
			// The whole result as JSON text when bOk is set, otherwise the error message.
			std::string Outcome;
		};
		// The backslash and quote are JSON escapes: once parsed, the path reads a"b.blend, the
		// name of the file created below.
		const std::string Quoted = Temp.Path("a\\\"b.blend");
		const std::string Root = U8(FPaths::ConvertRelativePathToFull(FPaths::ProjectDir()));
		// Root ends in a slash and the message names the folder without it, so the last character
		// is cut.
		const std::string Outside = " is not inside the project folder " + Root.substr(0, Root.size() - 1) +
			" (after resolving ..); Blender reads and writes files only there";
		OsTest::WriteBytes(Temp.Path("elsewhere.blend"), "BLENDER");
		// The upper-case GUI is accepted, and stopping with no session running is a success with
		// an empty list, not an error.
		const FCase Cases[] = {
			{TEXT("stop"), "{\"which\": \"GUI\"}", true, "{\"stopped\":[]}"},
			{TEXT("stop"), "{}", true, "{\"stopped\":[]}"},
			{TEXT("stop"), "{\"which\": \"everything\"}", false, "which must be gui | worker | all"},
			{TEXT("launch"), "{\"open\": \"Blends/missing.blend\"}", false, "open: file not found: Blends/missing.blend"},
			// Outside the project: refused like open_blend, in the same words whether or not the file is there.
			{TEXT("launch"), "{\"open\": \"" + Temp.Path("elsewhere.blend") + "\"}", false, "open: " + Temp.Path("elsewhere.blend") + Outside},
			{TEXT("launch"), "{\"open\": \"" + Temp.Path("missing.blend") + "\"}", false, "open: " + Temp.Path("missing.blend") + Outside},
			{TEXT("launch"), "{\"open\": \"../../elsewhere.blend\"}", false, "open: ../../elsewhere.blend" + Outside},
			{TEXT("launch"), "{\"open\": \"" + Quoted + "\"}", false, "open: the path may not contain double quotes or line breaks"},
			{TEXT("launch"), "{\"open\": \"" + Temp.Path("x.blend") + "\\n--python-expr evil\"}", false, "open: the path may not contain double quotes or line breaks"},
		};
		// Files with exactly these names exist, so the two refusals come from the characters in
		// the path and not from a missing file.
		OsTest::WriteBytes(Temp.Path("a\"b.blend"), "BLENDER");
		OsTest::WriteBytes(Temp.Path("x.blend\n--python-expr evil"), "BLENDER");
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Params);
			const FTessaronActionResult Result = Call(Case.Action, Case.Params.c_str());
			EXPECT_EQ(Result.bSuccess, Case.bOk);
			EXPECT_EQ(Result.bSuccess ? Text(Result.Result) : U8(Result.ErrorMessage), Case.Outcome);
			if (!Result.bSuccess)
			{
				EXPECT_EQ(Result.ErrorCode, -32602);
			}
		}
		EXPECT_TRUE(FakeLog(Fake, "calls.log").empty()) << "no Blender started or probed";
	}

	// The launch answers at once with a job, which ends with the session once Blender is up; the status lists it as
	// starting meanwhile, and a second launch is refused at once.
	TEST_F(FBlenderLifecycleTest, LaunchReturnsAJobThatEndsWithTheSessionWhichALaunchMeanwhileShares)
	{
		// The fake holds its answer to get_addon_info until a file named release appears beside
		// it, which keeps the launch in its starting state for as long as the test needs.
		const std::string Fake = PutFake("Blender/blender.exe", "{\"behaviour\": {\"get_addon_info\": \"hold\"}}");
		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(Fake));
		// A relative path counts from the project, as for open_blend.
		std::filesystem::create_directories(ProjectDir + "/Blends");
		// The space in the name shows further down that the path reaches Blender as one argument.
		OsTest::WriteBytes(ProjectDir + "/Blends/scene one.blend", "BLENDER");
		const FTessaronActionResult Result = Call(TEXT("launch"), "{\"open\": \"Blends/scene one.blend\"}");
		ASSERT_TRUE(Result.bSuccess) << U8(Result.ErrorMessage);
		EXPECT_EQ(Str(Result.Result, TEXT("status")), "queued");
		const FString JobId = Result.Result->GetStringField(TEXT("job_id"));
		// Held in its handshake: still starting.
		EXPECT_EQ(Text(FBlenderSessionManager::Get().GetSessionsJson()), "{\"sessions\":[{\"kind\":\"gui\",\"state\":\"starting\"}]}");
		// A second launch meanwhile: no window runs yet to stop or to open a file in. The same request ends with the
		// first's window; one that asks for another start-up is told a launch is under way.
		const FTessaronActionResult Same = Call(TEXT("launch"), "{\"open\": \"Blends/scene one.blend\"}");
		ASSERT_TRUE(Same.bSuccess) << U8(Same.ErrorMessage);
		const FString SameJobId = Same.Result->GetStringField(TEXT("job_id"));
		// Each differs from the running launch in one point: the first opens no file, the second
		// asks for factory settings. Only an identical request may join.
		for (const char* Other : {"{}", "{\"open\": \"Blends/scene one.blend\", \"factory_startup\": true}"})
		{
			SCOPED_TRACE(Other);
			const FTessaronActionResult Second = Call(TEXT("launch"), Other);
			EXPECT_FALSE(Second.bSuccess);
			EXPECT_EQ(Second.ErrorCode, -32603);
			EXPECT_EQ(U8(Second.ErrorMessage), U8(FBlenderSessionManager::LaunchUnderWayError));
		}
		// The refused launches must not have ended either of the two jobs that are waiting.
		EXPECT_FALSE(FTessaronAsyncJobRegistry::IsTerminal(Job(JobId).Status));
		EXPECT_FALSE(FTessaronAsyncJobRegistry::IsTerminal(Job(SameJobId).Status));

		OsTest::WriteBytes(Temp.Path("Blender/release"), "");
		const FTessaronAsyncJob Launched = WaitForJob(JobId);
		const FTessaronAsyncJob Joined = WaitForJob(SameJobId);
		ASSERT_EQ(Joined.Status, ETessaronAsyncJobStatus::Completed) << U8(Joined.Error);
		EXPECT_EQ(Str(Joined.Result, TEXT("kind")), "gui");
		ASSERT_EQ(Launched.Status, ETessaronAsyncJobStatus::Completed) << U8(Launched.Error);
		// The same process id shows that both jobs ended with one and the same window.
		EXPECT_EQ(Joined.Result->GetNumberField(TEXT("pid")), Launched.Result->GetNumberField(TEXT("pid")));
		// The closing quote is part of the search text, so --python-expr is not counted.
		EXPECT_EQ(CountOf(FakeLog(Fake, "calls.log"), "\"--python\""), 1u) << "a second window was started";
		ASSERT_EQ(Launched.Status, ETessaronAsyncJobStatus::Completed) << U8(Launched.Error);
		EXPECT_EQ(Str(Launched.Result, TEXT("kind")), "gui");
		EXPECT_EQ(Str(Launched.Result, TEXT("backend")), "dravik_bridge");
		EXPECT_EQ(Str(Launched.Result, TEXT("blender_version")), "4.2.3");
		EXPECT_EQ(Str(Launched.Result, TEXT("executable")), Fake);
		EXPECT_NE(FakeLog(Fake, "calls.log").find("\"--open\", \"" + ProjectDir + "/Blends/scene one.blend\""), std::string::npos);
		const TSharedPtr<FJsonObject> Listed = FirstListedSession();
		ASSERT_TRUE(Listed.IsValid());
		EXPECT_EQ(Str(Listed, TEXT("state")), "ready");
		EXPECT_EQ(Listed->GetNumberField(TEXT("port")), Launched.Result->GetNumberField(TEXT("port")));
		// With the window up the refusal is a different one: there is now a session to stop or to
		// open a file in.
		EXPECT_EQ(U8(Call(TEXT("launch")).ErrorMessage), "A Dravik-launched Blender GUI is already running; call blender.stop first or use open_blend.");
		// Also clears the way for the next part, where a launch would otherwise be refused because
		// a window is running.
		EXPECT_EQ(Text(Call(TEXT("stop"), "{\"which\": \"gui\"}").Result), "{\"stopped\":[\"gui\"]}");

		// A start that fails ends the job with the reason, and so does the job of a launch that joined it.
		std::filesystem::remove(Temp.Path("Blender/release"));
		Script(Fake, "{\"ready\": \"exit\", \"ready_hold\": true}");
		// The log keeps growing over the whole test, so the starts of this part are counted from
		// here.
		const size_t StartsBefore = CountOf(FakeLog(Fake, "calls.log"), "\"--python\"");
		const FTessaronActionResult Failing = Call(TEXT("launch"));
		ASSERT_TRUE(Failing.bSuccess) << U8(Failing.ErrorMessage);
		const FTessaronActionResult Joining = Call(TEXT("launch"));
		ASSERT_TRUE(Joining.bSuccess) << U8(Joining.ErrorMessage);
		// Released only after both launches are accepted; from here the fake quits instead of
		// starting the bridge.
		OsTest::WriteBytes(Temp.Path("Blender/release"), "");
		for (const FTessaronActionResult* Launch : {&Failing, &Joining})
		{
			const FTessaronAsyncJob Failed = WaitForJob(Launch->Result->GetStringField(TEXT("job_id")));
			EXPECT_EQ(Failed.Status, ETessaronAsyncJobStatus::Failed);
			EXPECT_EQ(U8(Failed.Error).rfind("Blender 4.2.3 did not start the bridge. Output tail:\nBlender quit", 0), 0u) << U8(Failed.Error);
		}
		EXPECT_EQ(CountOf(FakeLog(Fake, "calls.log"), "\"--python\""), StartsBefore + 1) << "the joined launch started a Blender of its own";
	}

	TEST_F(FBlenderLifecycleTest, InstallWithoutAPinnedDigestIsRefusedAndCancellingNothingSaysSo)
	{
		const FTessaronActionResult Install = Call(TEXT("install"));
		EXPECT_FALSE(Install.bSuccess);
		EXPECT_EQ(Install.ErrorCode, -32603);
		EXPECT_EQ(U8(Install.ErrorMessage),
			"No verified SHA-256 digest is pinned for Blender 5.2.2 (windows-x64), and nothing is downloaded without one. Install Blender manually and call blender.set_path, or name a manifest with the archive's digest in DRAVIK_BLENDER_DOWNLOAD_MANIFEST.");
		// Cancelling with no download under way is not an error; the false tells the caller that
		// nothing was stopped.
		EXPECT_EQ(Text(Call(TEXT("install"), "{\"cancel\": true}").Result), "{\"cancelled\":false}");
	}

	TEST_F(FBlenderLifecycleTest, InstallAddonConfirmation)
	{
		const std::string Fake = PutFake("Blender/blender.exe", "{\"version_text\": \"Blender 4.5.3\"}");
		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(Fake));
		const std::string AddonDir = Temp.Path("AppData/Blender Foundation/Blender/4.5/scripts/addons/dravik_bridge");
		struct FCase
		{
			const char* Name;
			const char* Click;
			// Zero means the notification is answered by clicking Click; anything above lets that
			// much virtual time pass with no answer.
			double WaitSeconds;
			// Empty means the job has to complete.
			const char* FinalError;
		};
		const FCase Cases[] = {
			{"confirmed", "Install", 0, ""},
			{"declined", "Cancel", 0, "user_declined"},
			{"no answer in 600 s", "", 600.0, "confirmation_timeout"},
		};
		// The version probe runs on the real clock; later searches answer from the cache.
		TOptional<FBlenderInstall> Found;
		FString Error;
		FBlenderLocator::FindBlender(Found, Error, false);
		ASSERT_TRUE(Found.IsSet()) << U8(Error);
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			// Emptied in each round, so the single notification expected below is the one from
			// this call.
			StandIn::ResetNotifications();
			// Set before the call, so the waiting time for an answer starts on the clock that the
			// test moves.
			StandIn::UseVirtualClock();
			StandIn::PumpGameThread();
			const FTessaronActionResult Result = Call(TEXT("install_addon"));
			ASSERT_TRUE(Result.bSuccess) << U8(Result.ErrorMessage);
			EXPECT_EQ(Str(Result.Result, TEXT("status")), "awaiting_user_confirmation");
			EXPECT_EQ(Str(Result.Result, TEXT("addon_dir")), AddonDir);
			const FString JobId = Result.Result->GetStringField(TEXT("job_id"));
			EXPECT_EQ(U8(Job(JobId).Message), "awaiting_user_confirmation");
			// Fetched once and used to the end of the round: the entry follows the live
			// notification, so IsExpired turns true after the answer or the time limit.
			TArray<StandIn::FRecordedNotification> Shown = StandIn::GetNotifications();
			ASSERT_EQ(Shown.Num(), 1);
			EXPECT_EQ(U8(Shown[0].GetText()), "Install the Dravik add-on into Blender?");
			EXPECT_EQ(U8(Shown[0].Info.SubText.Get().ToString()),
				"An AI agent asked to add dravik_bridge to Blender 4.5.3's add-ons (" + Temp.Path("AppData/Blender Foundation/Blender/4.5/scripts/addons")
					+ ") and update its preferences, so a Blender you start yourself connects to Dravik.");
			EXPECT_EQ(Shown[0].GetVisibleButtons().Num(), 2);
			EXPECT_FALSE(Shown[0].IsExpired()) << "stays until answered";
			if (Case.WaitSeconds > 0)
			{
				// 600 - 1 = 599 s leaves the job running; the one second added below reaches the
				// limit exactly.
				StandIn::AdvanceClock(Case.WaitSeconds - 1.0);
				StandIn::PumpGameThread();
				EXPECT_EQ(Job(JobId).Status, ETessaronAsyncJobStatus::Running) << "still waiting a second before the limit";
				StandIn::AdvanceClock(1.0);
				StandIn::PumpGameThread();
				EXPECT_TRUE(Shown[0].IsExpired());
				// The click still finds its button, but the job has to end with
				// confirmation_timeout, and the count of Blender runs at the end shows that no
				// install followed.
				EXPECT_TRUE(Shown[0].ClickButton(TEXT("Install"))) << "a late click only dismisses";
			}
			else
			{
				EXPECT_TRUE(Shown[0].ClickButton(F(Case.Click)));
				EXPECT_TRUE(Shown[0].IsExpired());
			}
			// Back to real time before waiting: the confirmed case runs the fake Blender as a
			// process, and WaitForJob sleeps between its polls.
			StandIn::UseRealClock();
			const FTessaronAsyncJob Final = WaitForJob(JobId);
			if (*Case.FinalError)
			{
				EXPECT_EQ(Final.Status, ETessaronAsyncJobStatus::Failed);
				EXPECT_EQ(U8(Final.Error), Case.FinalError);
			}
			else
			{
				ASSERT_EQ(Final.Status, ETessaronAsyncJobStatus::Completed) << U8(Final.Error);
				EXPECT_EQ(Str(Final.Result, TEXT("addon_dir")), AddonDir);
				EXPECT_TRUE(std::filesystem::exists(AddonDir + "/__init__.py"));
			}
			// Each round starts without the add-on. After the declined and timed-out rounds there
			// may be no such folder, which remove_all accepts.
			std::filesystem::remove_all(AddonDir);
		}
		const std::string Calls = FakeLog(Fake, "calls.log");
		// The fake logs one line per run. Three rounds share the probe made before the loop and
		// only the confirmed one enables the add-on: 1 + 1 = 2.
		EXPECT_EQ(std::count(Calls.begin(), Calls.end(), '\n'), 2) << "one probe, one enabling run:\n" << Calls;
	}

	TEST_F(FBlenderLifecycleTest, InstallAddonOnAnUnattendedEditorFailsAtOnce)
	{
		const std::string Fake = PutFake("Blender/blender.exe");
		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(Fake));
		FCommandLine::Set(TEXT("Demo.uproject -unattended"));
		// Nothing has probed this fake yet, so the call may have to be repeated until the version
		// is known; the refusal is the answer after that.
		const FTessaronActionResult Result = CallUntilChecked(TEXT("install_addon"));
		EXPECT_FALSE(Result.bSuccess);
		EXPECT_EQ(Result.ErrorCode, -32603);
		EXPECT_EQ(U8(Result.ErrorMessage),
			"blender.install_addon writes into the user's Blender config and needs a click in the Unreal Editor; this editor is unattended.");
		EXPECT_TRUE(StandIn::GetNotifications().IsEmpty());
		// The refusal also leaves a failed job in the registry, with a shorter reason than the one
		// the caller gets.
		const TArray<FTessaronAsyncJob> Jobs = FTessaronAsyncJobRegistry::Get().ListJobs(1);
		ASSERT_EQ(Jobs.Num(), 1);
		EXPECT_EQ(U8(Jobs[0].Error), "needs user confirmation in the editor, but the editor is unattended");
		EXPECT_TRUE(std::filesystem::exists(Temp.Path("LocalAppData/Dravik/blender_token"))) << "the token is made for a Blender the user starts";

		// An action handler runs inside the unattended-script guard; that alone is not an unattended editor.
		FCommandLine::Set(TEXT("Demo.uproject"));
		// The version is known from the calls above, so one call is enough. Only the command line
		// has changed, and now the job waits for a click.
		const FTessaronActionResult Attended = Call(TEXT("install_addon"));
		ASSERT_TRUE(Attended.bSuccess) << U8(Attended.ErrorMessage);
		EXPECT_EQ(Str(Attended.Result, TEXT("status")), "awaiting_user_confirmation");
	}
}
