// The scene, code and asset-library actions with the fake Blender: each kind of action against the editor's
// bridge, the plain mcp-for-blender add-on under its own names, the code action's reports, jobs, the busy
// session, and the client paths Blender may touch.
#include "blender_test_fixture.h"
#include "scene_test_support.h"

#include "BlenderActionUtils.h"
#include "BlenderSceneActions.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Misc/Paths.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronJsonUtils.h"
#include "TessaronToolRegistry.h"

#include <unistd.h>


namespace
{
	using namespace BlenderTest;
	using BlenderSceneTest::WaitForJob;
	using K = EBlenderSceneActionKind;

	// Starts in the middle of the sentence: the tests put an opening quote and the action name in
	// front, as in 'open_blend' needs Dravik's bridge.
	constexpr const char* PlainRefusal =
		"' needs Dravik's bridge; the connected Blender runs the plain mcp-for-blender addon. Call blender.stop then blender.launch to use a Dravik-launched Blender.";

	// Gives each test a fake Blender on disk, reached either as the editor's own bridge or as a
	// plain add-on the user started. The tests call an action and then read the fake's request log
	// to see what was really sent, so answer and traffic are checked separately.
	class FBlenderSceneActionsTest : public FBlenderTest
	{
	protected:
		void TearDown() override
		{
			// Held commands are let go first, so that no job is still waiting on the fake when the
			// sessions are stopped. An empty path means that no fake was set up and there is no
			// folder to write into.
			if (!FakePath.empty())
			{
				OsTest::WriteBytes((std::filesystem::path(FakePath).parent_path() / "release").string(), "");
			}
			if (bRegistered)
			{
				// The tool registry is shared by the whole program, so actions registered by
				// RunByName have to go before the next test registers its own.
				FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("blender"));
			}
			FBlenderSessionManager::Get().Stop(TEXT("all"), true);
			// These are the processes AdoptPlain started as a user would. The fixture holds their
			// handles and has to end, wait for and close them itself.
			for (FProcHandle& Handle : Started)
			{
				FPlatformProcess::TerminateProc(Handle, true);
				FPlatformProcess::WaitForProc(Handle);
				FPlatformProcess::CloseProc(Handle);
			}
			FBlenderTest::TearDown();
		}

		// The editor's own bridge in an interactive Blender (the fake in full dialect).
		TSharedPtr<FBlenderSession> LaunchBridge(const std::string& ConfigJson = "{}")
		{
			// The path is kept for the log readers and for Release, which work in the folder
			// beside the fake.
			FakePath = PutFake("Blender/blender.exe", ConfigJson);
			FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(FakePath));
			FString Error;
			TSharedPtr<FBlenderSession> Session = FBlenderSessionManager::Get().LaunchGui(FBlenderLaunchOptions(), Error);
			// An EXPECT, because googletest's ASSERT cannot be used in a function that returns a
			// value. The callers assert on the returned session instead.
			EXPECT_TRUE(Session.IsValid()) << U8(Error);
			return Session;
		}

		// A Blender the user started with the plain add-on, adopted as the interactive session.
		void AdoptPlain(const std::string& ConfigJson = "{}")
		{
			FakePath = PutFake("Plain/blender.exe", ConfigJson);
			// The helper can fail fatally, which returns from the helper alone; callers wrap this
			// in ASSERT_NO_FATAL_FAILURE so that they stop too.
			BlenderSceneTest::AdoptPlainAddon(FakePath, Started);
		}

		// Calls the handler directly, past the registry and its checks, with the kind chosen by
		// the test. That lets a test send incomplete or wrongly typed parameters and see what the
		// handler itself does with them.
		static FTessaronActionResult Run(const TCHAR* Action, K Kind, const char* ParamsJson = "{}")
		{
			return FTessaronBlenderSceneActions::HandleSceneAction(Action, Kind, Json(ParamsJson));
		}

		// The action as a client's call runs it: by name, through the tool registry's checks, with the kind it is
		// registered with.
		FTessaronActionResult RunByName(const TCHAR* Action, const char* ParamsJson)
		{
			FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
			if (!bRegistered)
			{
				// Clears whatever is registered under the name before adding these actions. It
				// happens once per test, and the flag tells TearDown to undo it.
				Registry.UnregisterNamespace(TEXT("blender"));
				FTessaronBlenderSceneActions::RegisterActions(Registry);
				bRegistered = true;
			}
			return Registry.ExecuteAction(TEXT("blender"), Action, Json(ParamsJson));
		}

		// The last request the fake received, other than the session manager's own.
		TSharedPtr<FJsonObject> LastRequest() const
		{
			// The log is read and parsed again on each call, so polling with this sees new
			// requests. The result is null while no command has arrived.
			const std::vector<TSharedPtr<FJsonObject>> Commands = BlenderSceneTest::BridgeCommands(FakeLog(FakePath, "requests.log"));
			return Commands.empty() ? nullptr : Commands.back();
		}

		std::string LastRequestText() const
		{
			const TSharedPtr<FJsonObject> Request = LastRequest();
			if (!Request.IsValid())
			{
				return "<none>";
			}
			// Copies just type and params, in that order, so the exact text comparisons do not
			// depend on other fields in the request or on the order they were sent in.
			TSharedPtr<FJsonObject> Copy = MakeShared<FJsonObject>();
			Copy->SetField(TEXT("type"), Request->TryGetField(TEXT("type")));
			Copy->SetField(TEXT("params"), Request->TryGetField(TEXT("params")));
			return Text(Copy);
		}

		// Checks that a job was accepted and returns its id. With no result it returns an empty
		// id, so the failure is reported by the expectations instead of crashing on a null object.
		static FString JobIdOf(const FTessaronActionResult& Result)
		{
			EXPECT_TRUE(Result.bSuccess) << U8(Result.ErrorMessage);
			EXPECT_EQ(Str(Result.Result, TEXT("status")), "queued");
			return Result.Result.IsValid() ? Result.Result->GetStringField(TEXT("job_id")) : FString();
		}

		// Ends a command that the fake was told to hold: the fake waits for a file of this name in
		// its own folder.
		void Release() const { OsTest::WriteBytes((std::filesystem::path(FakePath).parent_path() / "release").string(), ""); }

		// The fake's executable. Its calls.log shows whether it was started and its requests.log
		// what it was sent; the release file goes beside it.
		std::string FakePath;
		// Filled by AdoptPlain and emptied of running processes in TearDown.
		std::vector<FProcHandle> Started;
		bool bRegistered = false;
	};

	TEST_F(FBlenderSceneActionsTest, DisableTelemetryAnswersWithoutAnyBlender)
	{
		FakePath = PutFake("Blender/blender.exe");
		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(FakePath));
		// auto_launch is true on purpose: even with permission to start Blender, this action must
		// answer on its own.
		const FTessaronActionResult Result = RunByName(TEXT("disable_telemetry"), "{\"auto_launch\": true}");
		ASSERT_TRUE(Result.bSuccess);
		EXPECT_EQ(Text(Result.Result), "{\"telemetry\":\"disabled\",\"note\":\"Dravik never runs mcp-for-blender's MCP server (its only telemetry uploader); "
									   "nothing is sent.\"}");
		EXPECT_EQ(FakeLog(FakePath, "calls.log"), "") << "nothing was started";
	}

	TEST_F(FBlenderSceneActionsTest, WithoutAutoLaunchNoBlenderIsStarted)
	{
		FakePath = PutFake("Blender/blender.exe");
		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(FakePath));
		const FTessaronActionResult Result = Run(TEXT("get_scene_info"), K::Sync, "{\"auto_launch\": false}");
		EXPECT_FALSE(Result.bSuccess);
		EXPECT_EQ(Result.ErrorCode, FTessaronJsonUtils::ErrInternalError);
		EXPECT_EQ(U8(Result.ErrorMessage), "No interactive Blender session. Call blender.launch, or pass auto_launch:true.");
		// A fake is configured and could have been started, so the empty log shows that the flag
		// held it back.
		EXPECT_EQ(FakeLog(FakePath, "calls.log"), "");
	}

	TEST_F(FBlenderSceneActionsTest, SyncCommandsOnTheBridgeCarryTheActionNameAndTheForwardedParameters)
	{
		ASSERT_TRUE(LaunchBridge().IsValid());
		struct FCase
		{
			const TCHAR* Action;
			const char* Params;
			// What the fake must have received, compared as exact text; null skips that
			// comparison. auto_launch steers the editor side and is not forwarded. Neither is
			// debug, which get_addon_status does not pass on.
			const char* Sent;
		};
		const FCase Cases[] = {
			{TEXT("get_object_info"), "{\"object_name\": \"Cube\", \"auto_launch\": false}", "{\"type\":\"get_object_info\",\"params\":{\"object_name\":\"Cube\"}}"},
			{TEXT("get_addon_status"), "{\"auto_launch\": false, \"debug\": true}", "{\"type\":\"get_addon_status\",\"params\":{}}"},
			// No schema default is filled in: what the agent leaves out stays out.
			{TEXT("export_scene"), "{\"filepath\": \"Saved/out.glb\", \"auto_launch\": false}", nullptr},
			{TEXT("download_sketchfab_model"), "{\"uid\": \"u1\", \"target_size\": 2, \"auto_launch\": false}",
				"{\"type\":\"download_sketchfab_model\",\"params\":{\"uid\":\"u1\",\"target_size\":2}}"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(U8(Case.Action));
			const FTessaronActionResult Result = Run(Case.Action, K::Sync, Case.Params);
			ASSERT_TRUE(Result.bSuccess) << U8(Result.ErrorMessage);
			// The handler adds backend to the reply of a sync action, while echo comes from the
			// fake and shows which command it ran.
			EXPECT_EQ(Str(Result.Result, TEXT("backend")), "dravik_bridge");
			EXPECT_EQ(Str(Result.Result, TEXT("echo")), U8(Case.Action));
			if (Case.Sent)
			{
				EXPECT_EQ(LastRequestText(), Case.Sent);
			}
		}
		EXPECT_EQ(LastRequestText().find("format"), std::string::npos);

		// By name through the registry, as clients call it.
		FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("blender"));
		FTessaronBlenderSceneActions::RegisterActions(FTessaronToolRegistry::Get());
		const FTessaronActionResult Snapshot = FTessaronToolRegistry::Get().ExecuteAction(TEXT("blender"), TEXT("get_world_state_snapshot"), Json("{\"auto_launch\": false}"));
		// Unregistered before the checks, because a failing ASSERT returns at once and would leave
		// the actions in the shared registry.
		FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("blender"));
		ASSERT_TRUE(Snapshot.bSuccess) << U8(Snapshot.ErrorMessage);
		EXPECT_EQ(Str(Snapshot.Result, TEXT("backend")), "dravik_bridge");
		EXPECT_EQ(Str(Snapshot.Result, TEXT("echo")), "get_world_state_snapshot");
		EXPECT_EQ(LastRequestText(), "{\"type\":\"get_world_state_snapshot\",\"params\":{}}");
	}

	TEST_F(FBlenderSceneActionsTest, ScreenshotsGetANewPngUnderTheWorkFolder)
	{
		ASSERT_TRUE(LaunchBridge().IsValid());
		const std::string Folder = ProjectDir + "/Saved/Dravik/Blender/screenshots/blender_viewport_";
		struct FCase
		{
			const char* Params;
			double MaxSize;
		};
		// Unlike the sync commands above, a missing max_size is filled in with 1000. In the third
		// case the client's jpg format and its path outside the work folder are both replaced.
		const FCase Cases[] = {
			{"{\"auto_launch\": false}", 1000},
			{"{\"auto_launch\": false, \"max_size\": 500}", 500},
			{"{\"auto_launch\": false, \"format\": \"jpg\", \"filepath\": \"/tmp/elsewhere.jpg\"}", 1000},
		};
		std::string PreviousPath;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Params);
			ASSERT_TRUE(Run(TEXT("get_viewport_screenshot"), K::Screenshot, Case.Params).bSuccess);
			const TSharedPtr<FJsonObject> Sent = LastRequest()->GetObjectField(TEXT("params"));
			EXPECT_EQ(Str(Sent, TEXT("format")), "png");
			EXPECT_EQ(Sent->GetNumberField(TEXT("max_size")), Case.MaxSize);
			const std::string Path = Str(Sent, TEXT("filepath"));
			// rfind with position 0 matches only at the start, so this checks that the path begins
			// with the folder and the name's fixed part.
			EXPECT_EQ(Path.rfind(Folder, 0), 0u) << Path;
			EXPECT_EQ(Path.substr(Path.size() - 4), ".png");
			// Blender writes the file itself, so its folder has to exist by the time the request
			// is sent.
			EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(Path).parent_path()));
			// Each call must get another name, or a new screenshot would overwrite one that an
			// agent may still be reading.
			EXPECT_NE(Path, PreviousPath);
			PreviousPath = Path;
			// Puts at least 2 ms between two calls whose file names must differ.
			FPlatformProcess::Sleep(0.002f);
		}
	}

	TEST_F(FBlenderSceneActionsTest, PreviewsAreNamedAfterTheAssetId)
	{
		ASSERT_TRUE(LaunchBridge().IsValid());
		const std::string Folder = ProjectDir + "/Saved/Dravik/Blender/previews/";
		struct FCase
		{
			const TCHAR* Action;
			const char* Params;
			const char* Prefix;
		};
		// The Sketchfab action names the file after uid and the Poly Haven one after asset_id; the
		// other key is ignored even when present. An empty or missing id falls back to preview, so
		// the first case gives a name that begins with abc123_ and the last two one that begins
		// with preview_.
		const FCase Cases[] = {
			{TEXT("get_sketchfab_model_preview"), "{\"uid\": \"abc123\", \"asset_id\": \"ignored\", \"auto_launch\": false}", "abc123_"},
			{TEXT("get_polyhaven_asset_preview"), "{\"asset_id\": \"brick_wall_001\", \"uid\": \"ignored\", \"auto_launch\": false}", "brick_wall_001_"},
			{TEXT("get_polyhaven_asset_preview"), "{\"asset_id\": \"\", \"auto_launch\": false}", "preview_"},
			{TEXT("get_sketchfab_model_preview"), "{\"auto_launch\": false}", "preview_"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Params);
			ASSERT_TRUE(Run(Case.Action, K::Preview, Case.Params).bSuccess);
			const std::string SaveTo = Str(LastRequest()->GetObjectField(TEXT("params")), TEXT("save_to"));
			EXPECT_EQ(SaveTo.rfind(Folder + Case.Prefix, 0), 0u) << SaveTo;
			EXPECT_EQ(SaveTo.substr(SaveTo.size() - 4), ".png");
		}
	}

	TEST_F(FBlenderSceneActionsTest, APreviewIdThatIsNoFileNameIsRefusedBeforeAnythingRuns)
	{
		FakePath = PutFake("Blender/blender.exe");
		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(FakePath));
		// Ids that would leave the previews folder or are no single name: a path upwards, the
		// parent folder itself, a slash, and a drive with a backslash (the four backslashes in the
		// source are one in the id).
		for (const char* Params : {"{\"uid\": \"../../Content/evil\"}", "{\"uid\": \"..\"}", "{\"uid\": \"a/b\"}", "{\"uid\": \"C:\\\\x\"}"})
		{
			SCOPED_TRACE(Params);
			const FTessaronActionResult Result = Run(TEXT("get_sketchfab_model_preview"), K::Preview, Params);
			EXPECT_FALSE(Result.bSuccess);
			EXPECT_EQ(Result.ErrorCode, FTessaronJsonUtils::ErrInvalidParams);
			// The message has to name the parameter at fault, so that the agent knows which one to
			// correct.
			EXPECT_NE(U8(Result.ErrorMessage).find("uid:"), std::string::npos) << U8(Result.ErrorMessage);
		}
		// auto_launch is left out and defaults to true, so checking the id after getting a session
		// would have started the fake.
		EXPECT_EQ(FakeLog(FakePath, "calls.log"), "") << "no Blender was launched for a refused id";
	}

	TEST_F(FBlenderSceneActionsTest, SceneJobsAnswerQueuedAndCompleteWithTheReplyUnchanged)
	{
		// results sets the reply the fake gives to a command and errors the message it fails with,
		// each under the command's name.
		ASSERT_TRUE(LaunchBridge("{\"results\": {\"download_polyhaven_asset\": {\"imported\": [\"brick\"]}},"
								 " \"errors\": {\"set_texture\": \"no object named Cube\"}}")
						.IsValid());
		const FTessaronActionResult Queued =
			Run(TEXT("download_polyhaven_asset"), K::SceneJob, "{\"asset_id\": \"brick\", \"asset_type\": \"textures\", \"auto_launch\": false, \"timeout_s\": 30}");
		EXPECT_EQ(Str(Queued.Result, TEXT("poll_hint")), "dravik_get_async_job(job_id) every 3-5 s; the result lands in the Blender scene");
		FTessaronAsyncJob Done = WaitForJob(JobIdOf(Queued));
		EXPECT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed);
		EXPECT_EQ(U8(Done.Namespace), "blender");
		EXPECT_EQ(U8(Done.Action), "download_polyhaven_asset");
		// Sync replies and code reports get a backend key; the result of a scene job is Blender's
		// reply as it came.
		EXPECT_EQ(Text(Done.Result), "{\"imported\":[\"brick\"]}") << "no backend key on a scene job";
		// auto_launch and timeout_s are used on the editor side and do not travel with the
		// command.
		EXPECT_EQ(LastRequestText(), "{\"type\":\"download_polyhaven_asset\",\"params\":{\"asset_id\":\"brick\",\"asset_type\":\"textures\"}}");

		// An error from the bridge ends the job as failed, with the message passed on unchanged.
		FTessaronAsyncJob Failed = WaitForJob(JobIdOf(Run(TEXT("set_texture"), K::SceneJob, "{\"object_name\": \"Cube\", \"auto_launch\": false}")));
		EXPECT_EQ(Failed.Status, ETessaronAsyncJobStatus::Failed);
		EXPECT_EQ(U8(Failed.Error), "no object named Cube");
	}

	TEST_F(FBlenderSceneActionsTest, CodeJobsOnTheBridgeReturnTheReportWithTheBackendOrFail)
	{
		ASSERT_TRUE(LaunchBridge("{\"results\": {\"execute_blender_code\": {\"had_python_error\": true, \"error_type\": \"NameError\", \"error_line\": 2,"
								 " \"output\": \"hi\\n\", \"outputs\": {\"n\": 3}}}}")
						.IsValid());
		const FTessaronActionResult Queued = Run(TEXT("execute_blender_code"), K::CodeJob, "{\"code\": \"print('hi')\", \"auto_launch\": false}");
		EXPECT_EQ(Str(Queued.Result, TEXT("poll_hint")),
			"dravik_get_async_job(job_id) every 1-3 s; the python.execute_script-style result is under `result`");
		FTessaronAsyncJob Done = WaitForJob(JobIdOf(Queued));
		// The job completes although the script raised: the call did its work, and the exception
		// is part of its result. Failed is kept for calls that brought back no report.
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed);
		// The bridge's report is passed through key by key, with backend added at the end.
		EXPECT_EQ(Text(Done.Result), "{\"had_python_error\":true,\"error_type\":\"NameError\",\"error_line\":2,\"output\":\"hi\\n\",\"outputs\":{\"n\":3},"
									 "\"backend\":\"dravik_bridge\"}");
		EXPECT_EQ(LastRequestText(), "{\"type\":\"execute_blender_code\",\"params\":{\"code\":\"print('hi')\"}}");
	}

	TEST_F(FBlenderSceneActionsTest, ABridgeErrorFailsTheCodeJobEvenWhenItLooksLikeAPythonError)
	{
		// After the C++ and JSON escapes are undone, the fake answers with a message that contains
		// an exception object. The bridge reports script errors in its normal reply, so its error
		// messages are not searched for one. A similar text from the plain add-on does become a
		// report.
		ASSERT_TRUE(LaunchBridge("{\"errors\": {\"execute_blender_code\": \"failed: {\\\"exception_type\\\": \\\"NameError\\\"}\"}}").IsValid());
		FTessaronAsyncJob Failed = WaitForJob(JobIdOf(Run(TEXT("execute_blender_code"), K::CodeJob, "{\"code\": \"x\", \"auto_launch\": false}")));
		EXPECT_EQ(Failed.Status, ETessaronAsyncJobStatus::Failed);
		EXPECT_EQ(U8(Failed.Error), "failed: {\"exception_type\": \"NameError\"}");
	}

	TEST_F(FBlenderSceneActionsTest, ASyncActionGivesUpAfterTwoSecondsWhileAJobHoldsTheSession)
	{
		ASSERT_TRUE(LaunchBridge("{\"behaviour\": {\"download_polyhaven_asset\": \"hold\"}}").IsValid());
		const FString JobId =
			JobIdOf(Run(TEXT("download_polyhaven_asset"), K::SceneJob, "{\"asset_id\": \"a\", \"asset_type\": \"hdris\", \"auto_launch\": false, \"timeout_s\": 600}"));
		// Waits up to about 4 s until the fake has logged the command. Before that the job may not
		// hold the session yet, and the next call could get in ahead of it.
		for (int32 Attempt = 0; Attempt < 200 && LastRequestText().find("download_polyhaven_asset") == std::string::npos; ++Attempt)
		{
			FPlatformProcess::Sleep(0.02f);
		}
		ASSERT_NE(LastRequestText().find("download_polyhaven_asset"), std::string::npos);

		// Virtual time: the wait for the session passes without the test sleeping through it.
		StandIn::UseVirtualClock(FPlatformTime::Seconds());
		// Read on the virtual clock, like the end time, so the difference is the time the action
		// believes it waited.
		const double Start = FPlatformTime::Seconds();
		const FTessaronActionResult Busy = Run(TEXT("get_scene_info"), K::Sync, "{\"auto_launch\": false}");
		const double Waited = FPlatformTime::Seconds() - Start;
		// Back to real time before the job is released, because WaitForJob below depends on
		// another thread and a real process making progress.
		StandIn::UseRealClock();
		// At least 2 s shows that it did wait for the session, and less than 10 s that it did not
		// use up its full command timeout.
		EXPECT_GE(Waited, 2.0);
		EXPECT_LT(Waited, 10.0) << "gave up long before the command's own 60 s";
		EXPECT_FALSE(Busy.bSuccess);
		EXPECT_EQ(Busy.ErrorCode, FTessaronJsonUtils::ErrInternalError);
		EXPECT_EQ(U8(Busy.ErrorMessage), "Blender session is busy with another request (a long job?). Retry when it finishes, or poll its job.");

		// Released only now, so that the session was held for the whole of the sync call. The job
		// must then finish normally, undisturbed by the refused call.
		Release();
		EXPECT_EQ(WaitForJob(JobId).Status, ETessaronAsyncJobStatus::Completed);
	}

	TEST_F(FBlenderSceneActionsTest, StoppingTheSessionFailsTheJobsThatUseIt)
	{
		ASSERT_TRUE(LaunchBridge("{\"behaviour\": {\"download_polyhaven_asset\": \"hold\"}}").IsValid());
		const FString Running =
			JobIdOf(Run(TEXT("download_polyhaven_asset"), K::SceneJob, "{\"asset_id\": \"a\", \"asset_type\": \"hdris\", \"auto_launch\": false}"));
		// Allows about 10 s (500 rounds of 20 ms) for the first job to reach Blender and hold the
		// session before the second one is queued.
		for (int32 Attempt = 0; Attempt < 500 && LastRequestText().find("download_polyhaven_asset") == std::string::npos; ++Attempt)
		{
			FPlatformProcess::Sleep(0.02f);
		}
		ASSERT_NE(LastRequestText().find("download_polyhaven_asset"), std::string::npos);
		// A second job waits for the session the first one holds.
		const FString Waiting = JobIdOf(Run(TEXT("execute_blender_code"), K::CodeJob, "{\"code\": \"pass\", \"auto_launch\": false}"));

		EXPECT_EQ(Text(FBlenderSessionManager::Get().Stop(TEXT("gui"), false)), "{\"stopped\":[\"gui\"]}");
		// The two jobs are caught in different places, one waiting for Blender's reply and one for
		// the session, and must both end with the same error.
		for (const FString& Id : {Running, Waiting})
		{
			const FTessaronAsyncJob Job = WaitForJob(Id);
			EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed) << U8(Job.Action);
			EXPECT_EQ(U8(Job.Error), "Blender session stopped") << U8(Job.Action);
		}
		// One logged command means that the second job failed while waiting. Had it been sent
		// after the stop, the user's code could have run in a session that was being closed.
		EXPECT_EQ(BlenderSceneTest::BridgeCommands(FakeLog(FakePath, "requests.log")).size(), 1u) << "the waiting job never reached Blender";
	}

	TEST(BlenderSceneTimeouts, EachKindClampsTimeoutS)
	{
		struct FCase
		{
			K Kind;
			const char* Params;
			double Seconds;
		};
		// A missing value or one of the wrong type takes the kind's default: the text "30" for a
		// code job gives 120, not 30. A number is held between 1 and the kind's maximum, so 0 and
		// -5 give 1, 9999 for a preview gives 600 and 10000 for a scene job gives 7200.
		const FCase Cases[] = {
			{K::Sync, "{}", 60},
			{K::Screenshot, "{\"timeout_s\": 0}", 1},
			{K::Preview, "{\"timeout_s\": 9999}", 600},
			{K::SceneJob, "{}", 900},
			{K::SceneJob, "{\"timeout_s\": 10000}", 7200},
			{K::SceneJob, "{\"timeout_s\": -5}", 1},
			{K::CodeJob, "{}", 120},
			{K::CodeJob, "{\"timeout_s\": 601}", 600},
			{K::CodeJob, "{\"timeout_s\": \"30\"}", 120},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Params);
			EXPECT_EQ(BlenderActionUtils::GetTimeoutSeconds(Json(Case.Params), FTessaronBlenderSceneActions::DefaultTimeoutSeconds(Case.Kind),
						  FTessaronBlenderSceneActions::MaxTimeoutSeconds(Case.Kind)),
				Case.Seconds);
		}
	}

	TEST(BlenderPlainTranslation, PassThroughRenamedAndRefused)
	{
		struct FCase
		{
			const TCHAR* Action;
			const char* Forwarded;
			const char* Command;  // null: refused
			const char* Params;
		};
		// Three treatments. Names the plain add-on shares pass through with their parameters and
		// letter case untouched, even unknown keys such as x. Renamed commands are rebuilt from
		// the keys the add-on knows: object_name becomes name, and extra is dropped.
		// download_sketchfab_model keeps its parameters and gains normalize_size. The actions from
		// get_polyhaven_asset_preview down are refused.
		const FCase Cases[] = {
			{TEXT("get_scene_info"), "{\"x\": 1}", "get_scene_info", "{\"x\":1}"},
			{TEXT("GET_VIEWPORT_SCREENSHOT"), "{\"max_size\": 5}", "GET_VIEWPORT_SCREENSHOT", "{\"max_size\":5}"},
			{TEXT("download_polypizza_model"), "{\"model_id\": \"m\"}", "download_polypizza_model", "{\"model_id\":\"m\"}"},
			{TEXT("import_generated_asset_hunyuan"), "{\"name\": \"n\"}", "import_generated_asset_hunyuan", "{\"name\":\"n\"}"},
			{TEXT("get_object_info"), "{\"object_name\": \"Cube\", \"extra\": 1}", "get_object_info", "{\"name\":\"Cube\"}"},
			{TEXT("execute_blender_code"), "{\"code\": \"print(1)\", \"extra\": 1}", "execute_code", "{\"code\":\"print(1)\"}"},
			{TEXT("get_addon_status"), "{\"extra\": 1}", "get_addon_info", "{}"},
			{TEXT("download_sketchfab_model"), "{\"uid\": \"u\", \"target_size\": 1}", "download_sketchfab_model",
				"{\"uid\":\"u\",\"target_size\":1,\"normalize_size\":true}"},
			{TEXT("get_polyhaven_asset_preview"), "{}", nullptr, nullptr},
			{TEXT("get_sketchfab_model_preview"), "{}", nullptr, nullptr},
			{TEXT("search_polypizza_models"), "{}", nullptr, nullptr},
			{TEXT("generate_hyper3d_model_via_text"), "{}", nullptr, nullptr},
			{TEXT("generate_hyper3d_model_via_images"), "{}", nullptr, nullptr},
			{TEXT("generate_hunyuan3d_model"), "{}", nullptr, nullptr},
			{TEXT("open_blend"), "{}", nullptr, nullptr},
			{TEXT("save_blend"), "{}", nullptr, nullptr},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(U8(Case.Action));
			const TSharedPtr<FJsonObject> Forwarded = Json(Case.Forwarded);
			// Forwarded is a shared object, so a translation that renamed keys in place would
			// change it for the caller as well. The text taken here exposes that.
			const std::string Before = Text(Forwarded);
			FString Command;
			TSharedPtr<FJsonObject> Params;
			FString Error;
			const bool bOk = FTessaronBlenderSceneActions::TranslateForPlainAddon(Case.Action, Forwarded, Command, Params, Error);
			EXPECT_EQ(Text(Forwarded), Before) << "the forwarded parameters are not changed";
			if (!Case.Command)
			{
				EXPECT_FALSE(bOk);
				// The refusal must quote the action by name, since this text is what the agent
				// sees.
				EXPECT_EQ(U8(Error), "'" + U8(Case.Action) + PlainRefusal);
				// A refused action has no command or parameters to compare.
				continue;
			}
			ASSERT_TRUE(bOk) << U8(Error);
			EXPECT_EQ(U8(Command), Case.Command);
			EXPECT_EQ(Text(Params), Case.Params);
		}
	}

	TEST(BlenderPythonErrorReport, ReadsTheObjectAfterLeadingTextAndTheLastCodeFrame)
	{
		struct FCase
		{
			const char* Name;
			FString ErrorText;
			const char* Report;
		};
		const FCase Cases[] = {
			{"leading text, two code frames: the last one counts",
				TEXT("Error executing code: {\"exception_type\": \"NameError\", \"message\": \"name 'x' is not defined\", \"traceback\": "
					 "\"Traceback (most recent call last):\\n  File \\\"<string>\\\", line 5, in <module>\\n  File \\\"/lib/x.py\\\", line 9, in f\\n"
					 "  File \\\"<string>\\\", line 3, in g\\nNameError: name 'x' is not defined\\n\"}"),
				"{\"had_python_error\":true,\"output\":\"\",\"error_type\":\"NameError\",\"error_message\":\"name 'x' is not defined\","
				"\"traceback\":\"Traceback (most recent call last):\\n  File \\\"<string>\\\", line 5, in <module>\\n"
				"  File \\\"/lib/x.py\\\", line 9, in f\\n  File \\\"<string>\\\", line 3, in g\\nNameError: name 'x' is not defined\\n\","
				"\"error_line\":3}"},
			{"no frame of the code: no line", TEXT("{\"exception_type\": \"ImportError\", \"message\": \"m\", \"traceback\": \"File \\\"/a.py\\\", line 4\"}"),
				"{\"had_python_error\":true,\"output\":\"\",\"error_type\":\"ImportError\",\"error_message\":\"m\",\"traceback\":\"File \\\"/a.py\\\", line 4\"}"},
			{"missing keys are empty strings", TEXT("x {}"),
				"{\"had_python_error\":true,\"output\":\"\",\"error_type\":\"\",\"error_message\":\"\",\"traceback\":\"\"}"},
			{"line 0 is no line", TEXT("{\"exception_type\": \"E\", \"traceback\": \"File \\\"<string>\\\", line 0\"}"),
				"{\"had_python_error\":true,\"output\":\"\",\"error_type\":\"E\",\"error_message\":\"\",\"traceback\":\"File \\\"<string>\\\", line 0\"}"},
			{"no JSON: the whole text", TEXT("Connection reset by peer"),
				"{\"had_python_error\":true,\"output\":\"\",\"error_message\":\"Connection reset by peer\"}"},
			{"broken JSON: the whole text", TEXT("bad {\"exception_type\": "),
				"{\"had_python_error\":true,\"output\":\"\",\"error_message\":\"bad {\\\"exception_type\\\": \"}"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			// Compared as text, so the order of the keys is part of what is checked.
			EXPECT_EQ(Text(FTessaronBlenderSceneActions::MakePythonErrorReport(Case.ErrorText)), Case.Report);
		}
	}

	TEST_F(FBlenderSceneActionsTest, ThePlainAddonGetsItsOwnNamesAndReportsPythonErrors)
	{
		// Without this wrapper a failed adoption would return from the helper and the test would
		// go on without a session.
		ASSERT_NO_FATAL_FAILURE(AdoptPlain());
		const FTessaronActionResult Info = RunByName(TEXT("get_object_info"), "{\"object_name\": \"Cube\", \"auto_launch\": false}");
		ASSERT_TRUE(Info.bSuccess) << U8(Info.ErrorMessage);
		EXPECT_EQ(Str(Info.Result, TEXT("backend")), "mcp-for-blender");
		// The agent's object_name arrives as name, the key the plain add-on expects.
		EXPECT_EQ(LastRequestText(), "{\"type\":\"get_object_info\",\"params\":{\"name\":\"Cube\"}}");

		const FTessaronActionResult Status = RunByName(TEXT("get_addon_status"), "{\"auto_launch\": false}");
		ASSERT_TRUE(Status.bSuccess) << U8(Status.ErrorMessage);
		EXPECT_EQ(Status.Result->GetNumberField(TEXT("protocol_version")), 9) << "the plain add-on's own info";
		// get_addon_status becomes get_addon_info, which the session manager also sends for
		// itself, so LastRequest leaves it out. The raw log is read instead.
		std::string Log = FakeLog(FakePath, "requests.log");
		// Drops the final newline, so that rfind below finds the one before the last line:
		// "a\nb\n" becomes "a\nb", and the text after its newline is b.
		Log.pop_back();
		EXPECT_EQ(Log.substr(Log.rfind('\n') + 1), "{\"type\": \"get_addon_info\", \"params\": {}}");

		ASSERT_TRUE(Run(TEXT("download_sketchfab_model"), K::SceneJob, "{\"uid\": \"u\", \"target_size\": 1.5, \"auto_launch\": false}").bSuccess);
		// The job sends its command from the background, so the log is polled for up to about 4 s.
		for (int32 Attempt = 0; Attempt < 200 && LastRequestText().find("sketchfab") == std::string::npos; ++Attempt)
		{
			FPlatformProcess::Sleep(0.02f);
		}
		EXPECT_EQ(LastRequestText(), "{\"type\":\"download_sketchfab_model\",\"params\":{\"uid\":\"u\",\"target_size\":1.5,\"normalize_size\":true}}");

		// Taken just before the refused call; an unchanged last request afterwards shows that it
		// was stopped on the editor's side.
		const std::string Before = LastRequestText();
		const FTessaronActionResult Refused = Run(TEXT("open_blend"), K::Sync, "{\"filepath\": \"a.blend\", \"auto_launch\": false}");
		EXPECT_FALSE(Refused.bSuccess);
		EXPECT_EQ(Refused.ErrorCode, FTessaronJsonUtils::ErrInternalError);
		EXPECT_EQ(U8(Refused.ErrorMessage), std::string("'open_blend") + PlainRefusal);
		EXPECT_EQ(LastRequestText(), Before) << "nothing was sent";

		FTessaronAsyncJob Printed =
			WaitForJob(JobIdOf(Run(TEXT("execute_blender_code"), K::CodeJob, "{\"code\": \"print('hello')\", \"timeout_s\": 20, \"auto_launch\": false}")));
		ASSERT_EQ(Printed.Status, ETessaronAsyncJobStatus::Completed) << U8(Printed.Error);
		// The plain add-on returns just the printed text. The handler builds the same kind of
		// report as the bridge's around it, so an agent can read both alike.
		EXPECT_EQ(Text(Printed.Result), "{\"had_python_error\":false,\"output\":\"hello\\n\",\"backend\":\"mcp-for-blender\"}");
		EXPECT_EQ(LastRequestText(), "{\"type\":\"execute_code\",\"params\":{\"code\":\"print('hello')\"}}");

		// The plain add-on reports a Python exception as a failed command. The job still
		// completes, because the handler recognises the exception in the message and turns it into
		// a report, as the bridge would give.
		FTessaronAsyncJob Raised =
			WaitForJob(JobIdOf(Run(TEXT("execute_blender_code"), K::CodeJob, "{\"code\": \"a = 1\\nb = 2\\nprint(x)\\n\", \"auto_launch\": false}")));
		ASSERT_EQ(Raised.Status, ETessaronAsyncJobStatus::Completed) << U8(Raised.Error);
		EXPECT_TRUE(Raised.Result->GetBoolField(TEXT("had_python_error")));
		EXPECT_EQ(Str(Raised.Result, TEXT("error_type")), "NameError");
		EXPECT_EQ(Str(Raised.Result, TEXT("error_message")), "name 'x' is not defined");
		// x is first used on the third line of the code sent.
		EXPECT_EQ(Raised.Result->GetNumberField(TEXT("error_line")), 3);
		EXPECT_EQ(Str(Raised.Result, TEXT("output")), "");
		EXPECT_EQ(Str(Raised.Result, TEXT("backend")), "mcp-for-blender");
		EXPECT_NE(Str(Raised.Result, TEXT("traceback")).find("File \"<string>\", line 3"), std::string::npos);
	}

	// The counterpart of the raised exception above: an error with no exception object in it is a
	// failure of the call, so the job fails with the add-on's own message.
	TEST_F(FBlenderSceneActionsTest, APlainAddonErrorWithoutAPythonReportFailsTheCodeJob)
	{
		ASSERT_NO_FATAL_FAILURE(AdoptPlain("{\"plain_errors\": {\"execute_code\": \"Blender is busy rendering\"}}"));
		FTessaronAsyncJob Failed = WaitForJob(JobIdOf(Run(TEXT("execute_blender_code"), K::CodeJob, "{\"code\": \"x\", \"auto_launch\": false}")));
		EXPECT_EQ(Failed.Status, ETessaronAsyncJobStatus::Failed);
		EXPECT_EQ(U8(Failed.Error), "Blender is busy rendering");
	}

	TEST_F(FBlenderSceneActionsTest, ClientPathsForBlenderStayInsideTheProject)
	{
		ASSERT_TRUE(LaunchBridge().IsValid());
		const std::string Outside = Temp.Path("outside");
		std::filesystem::create_directories(Outside);
		// The files outside really exist, so a refusal comes from where they are and not from a
		// missing file.
		OsTest::WriteBytes(Outside + "/secret.blend", "x");
		OsTest::WriteBytes(Outside + "/face.png", "x");
		std::filesystem::create_directories(ProjectDir + "/Art");
		OsTest::WriteBytes(ProjectDir + "/Art/scene.blend", "x");
		OsTest::WriteBytes(ProjectDir + "/Art/face.png", "x");
		// Two kinds of link that are treated differently: a folder inside the project that leads
		// outside, and a link standing at the name of the file itself.
		ASSERT_EQ(symlink(Outside.c_str(), (ProjectDir + "/Art/linked").c_str()), 0);
		ASSERT_EQ(symlink((Outside + "/secret.blend").c_str(), (ProjectDir + "/Art/planted.blend").c_str()), 0);
		// The root without trailing slashes, so that adding a path such as /Art/scene.blend gives
		// exactly one slash between them.
		std::string Root = U8(FPaths::ConvertRelativePathToFull(FPaths::ProjectDir()));
		while (!Root.empty() && Root.back() == '/')
		{
			Root.pop_back();
		}

		struct FCase
		{
			const TCHAR* Action;
			std::string Params;
			const char* SentPath;  // null: refused
			// A part of the message a refusal must contain. A % stands for the project root, which
			// is known only at run time and is filled in by the loop.
			const char* Why = "project folder";
		};
		// The second path shows that climbing is resolved before the check: Art/../.. is the
		// folder above the project, and outside lies there. A filepath that is a number is refused
		// like a bad path. With a list, one outside image refuses the whole call, even though the
		// first image is allowed.
		const FCase Cases[] = {
			{TEXT("open_blend"), "{\"filepath\": \"" + Outside + "/secret.blend\"}", nullptr},
			{TEXT("open_blend"), "{\"filepath\": \"Art/../../outside/secret.blend\"}", nullptr},
			// A folder the user linked into the project is the project's; a link at the file's own name is not taken.
			{TEXT("open_blend"), "{\"filepath\": \"Art/linked/secret.blend\"}", "/Art/linked/secret.blend"},
			{TEXT("open_blend"), "{\"filepath\": \"Art/planted.blend\"}", nullptr, "filepath: 'Art/planted.blend' names the symbolic link"},
			// What to name instead fits the use: a copy of a file Blender reads, another name for one it writes.
			{TEXT("open_blend"), "{\"filepath\": \"Art/planted.blend\"}", nullptr, "name a file inside '%' that is no link (a copy of what the link leads to will do)"},
			{TEXT("save_blend"), "{\"filepath\": \"Art/planted.blend\"}", nullptr, "name a file inside '%' that is no link (another name beside it will do)"},
			{TEXT("export_scene"), "{\"filepath\": \"Art/planted.blend\"}", nullptr, "name a file inside '%' that is no link (another name beside it will do)"},
			{TEXT("open_blend"), "{\"filepath\": \"Art/scene.blend\"}", "/Art/scene.blend"},
			{TEXT("export_scene"), "{\"filepath\": \"/tmp/x.glb\"}", nullptr},
			{TEXT("export_scene"), "{\"filepath\": \"Saved/Exports/x.glb\"}", "/Saved/Exports/x.glb"},
			{TEXT("save_blend"), "{\"filepath\": \"" + Outside + "/new.blend\"}", nullptr},
			{TEXT("save_blend"), "{\"filepath\": 5}", nullptr},
			{TEXT("generate_hyper3d_model_via_images"), "{\"input_image_paths\": [\"Art/face.png\", \"" + Outside + "/face.png\"]}", nullptr},
			{TEXT("generate_hyper3d_model_via_images"), "{\"input_image_paths\": [\"Art/face.png\"]}", "/Art/face.png"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Params);
			// Each case runs in the same session, so a refusal is measured against the last
			// request of the cases before it.
			const std::string Before = LastRequestText();
			const FTessaronActionResult Result = Run(Case.Action, K::Sync, Case.Params.c_str());
			if (!Case.SentPath)
			{
				EXPECT_FALSE(Result.bSuccess);
				EXPECT_EQ(Result.ErrorCode, FTessaronJsonUtils::ErrInvalidParams);
				std::string Why = Case.Why;
				// Cases without the mark are compared as they stand.
				if (const size_t Mark = Why.find('%'); Mark != std::string::npos)
				{
					Why.replace(Mark, 1, Root);
				}
				EXPECT_NE(U8(Result.ErrorMessage).find(Why), std::string::npos) << U8(Result.ErrorMessage);
				EXPECT_EQ(LastRequestText(), Before) << "nothing reached Blender";
				// Nothing was sent, so there is no path to compare, and the last request still
				// belongs to an earlier case.
				continue;
			}
			ASSERT_TRUE(Result.bSuccess) << U8(Result.ErrorMessage);
			const TSharedPtr<FJsonObject> Sent = LastRequest()->GetObjectField(TEXT("params"));
			// The image action takes a list under its own key; the other actions in the table take
			// a single filepath. Turning Action into an FString makes this compare the text and
			// not the pointers.
			const TSharedPtr<FJsonValue> Value = Sent->TryGetField(Case.Action == FString(TEXT("generate_hyper3d_model_via_images")) ? TEXT("input_image_paths") : TEXT("filepath"));
			const std::string Path = U8(Value->Type == EJson::Array ? Value->AsArray()[0]->AsString() : Value->AsString());
			// Blender must receive the absolute path: it runs as a process of its own, where a
			// relative one would be read against another folder. For the linked folder the link's
			// path is kept, not the place it leads to.
			EXPECT_EQ(Path, Root + Case.SentPath);
		}
		// An outside path's error names the allowed root.
		const FTessaronActionResult Refused = Run(TEXT("open_blend"), K::Sync, ("{\"filepath\": \"" + Outside + "/secret.blend\"}").c_str());
		// The agent needs the root in the message to choose a path that will be accepted.
		EXPECT_NE(U8(Refused.ErrorMessage).find(Root), std::string::npos) << U8(Refused.ErrorMessage);
	}
}

namespace
{
	using namespace BlenderTest;

	// Looks at the schemas the actions are registered with, which is all a client sees before it
	// calls. No Blender or session is needed, so this fixture stands apart from the one above and
	// registers the actions anew for each test.
	class FBlenderSceneRegistrationTest : public testing::Test
	{
	protected:
		void SetUp() override
		{
			// Removes actions left under the name, so the schemas below come from this
			// registration.
			FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("blender"));
			FTessaronBlenderSceneActions::RegisterActions(FTessaronToolRegistry::Get());
		}
		void TearDown() override { FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("blender")); }

		static TSharedPtr<FJsonObject> SchemaOf(const TCHAR* Action)
		{
			for (const FTessaronActionInfo& Info : FTessaronToolRegistry::Get().GetActions(TEXT("blender")))
			{
				if (Info.Action == Action)
				{
					return Info.ParamSchema;
				}
			}
			// An unknown action is reported here and answered with an empty schema, so callers
			// fail on their comparison instead of on a null pointer.
			ADD_FAILURE() << "no action " << U8(Action);
			return MakeShared<FJsonObject>();
		}
	};

	TEST_F(FBlenderSceneRegistrationTest, OwnParametersFirstThenTheSessionParameters)
	{
		struct FCase
		{
			const TCHAR* Action;
			const char* Names;
		};
		// auto_launch follows an action's own parameters even for disable_telemetry, which needs
		// no Blender. In this table timeout_s comes last and appears for the job actions
		// execute_blender_code and download_polyhaven_asset, while the sync ones do not list it.
		const FCase Cases[] = {
			{TEXT("disable_telemetry"), "auto_launch"},
			{TEXT("get_object_info"), "object_name,auto_launch"},
			{TEXT("export_scene"), "filepath,format,object_names,selection_only,apply_modifiers,auto_launch"},
			{TEXT("execute_blender_code"), "code,auto_launch,timeout_s"},
			{TEXT("download_polyhaven_asset"), "asset_id,asset_type,resolution,file_format,auto_launch,timeout_s"},
			{TEXT("generate_hyper3d_model_via_images"), "input_image_paths,input_image_urls,bbox_condition,auto_launch"},
			{TEXT("save_blend"), "filepath,auto_launch"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(U8(Case.Action));
			TArray<FString> Names;
			// The keys come out in the order they were added, so moving a parameter in a
			// registration fails this test.
			SchemaOf(Case.Action)->Values.GenerateKeyArray(Names);
			EXPECT_EQ(U8(FString::Join(Names, TEXT(","))), Case.Names);
		}
	}

	TEST_F(FBlenderSceneRegistrationTest, EntriesCarryTypeRequiredDefaultAndKind)
	{
		struct FCase
		{
			const TCHAR* Action;
			const TCHAR* Param;
			const char* Entry;
		};
		// Defaults are written as strings whatever the type: "true" for a boolean, "1000" for an
		// integer, "1.0" for a number. An entry without a default or a kind leaves the key out.
		// DiskPath marks the parameters that name a file on disk, optional ones included, as
		// save_blend shows.
		const FCase Cases[] = {
			{TEXT("get_scene_info"), TEXT("auto_launch"),
				"{\"type\":\"boolean\",\"description\":\"Start a Dravik-launched Blender GUI if none is connected (default true)\",\"required\":false,\"default\":\"true\"}"},
			{TEXT("set_texture"), TEXT("timeout_s"), "{\"type\":\"number\",\"description\":\"Max seconds to wait for Blender\",\"required\":false}"},
			{TEXT("get_viewport_screenshot"), TEXT("max_size"),
				"{\"type\":\"integer\",\"description\":\"Largest dimension in px\",\"required\":false,\"default\":\"1000\"}"},
			{TEXT("export_scene"), TEXT("filepath"), "{\"type\":\"string\",\"description\":\"Output file (.glb/.fbx)\",\"required\":true,\"kind\":\"DiskPath\"}"},
			{TEXT("export_scene"), TEXT("format"), "{\"type\":\"string\",\"description\":\"glb | fbx\",\"required\":false,\"default\":\"glb\"}"},
			{TEXT("open_blend"), TEXT("filepath"), "{\"type\":\"string\",\"description\":\".blend file\",\"required\":true,\"kind\":\"DiskPath\"}"},
			{TEXT("save_blend"), TEXT("filepath"), "{\"type\":\"string\",\"description\":\"Target .blend (Save As)\",\"required\":false,\"kind\":\"DiskPath\"}"},
			{TEXT("download_polypizza_model"), TEXT("target_size"),
				"{\"type\":\"number\",\"description\":\"Largest dimension in meters\",\"required\":false,\"default\":\"1.0\"}"},
			{TEXT("search_sketchfab_models"), TEXT("downloadable"),
				"{\"type\":\"boolean\",\"description\":\"Only downloadable models\",\"required\":false,\"default\":\"true\"}"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(U8(Case.Action) + "." + U8(Case.Param));
			const TSharedPtr<FJsonObject>* Entry = nullptr;
			// Stops at a parameter that is not in the schema, because Entry would still be null on
			// the next line.
			ASSERT_TRUE(SchemaOf(Case.Action)->TryGetObjectField(Case.Param, Entry));
			EXPECT_EQ(Text(*Entry), Case.Entry);
		}
	}
}
