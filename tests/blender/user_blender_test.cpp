// A Blender the user runs, as the scene actions and the status meet it: one the user quit (nothing listens on its
// port any more) is said to be gone, once, and a new one is started; one that is busy with a long command when the editor (re)starts is
// found, said to be busy and left alone, never doubled by a second window, and used once it answers again.
#include "blender_test_fixture.h"
#include "listener_read_hook.h"

#include "BlenderLifecycleActions.h"
#include "BlenderSceneActions.h"
#include "HAL/PlatformProcess.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronJsonUtils.h"

#include <atomic>
#include <thread>

namespace
{
	using namespace BlenderTest;

	class FUserBlenderTest : public FBlenderTest
	{
	protected:
		void SetUp() override
		{
			FBlenderTest::SetUp();
			// The editor's own Blender, should it start one.
			OwnFake = PutFake("Blender/blender.exe");
			FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(OwnFake));
			// The token a Blender the user started knows: the editor's, from the file they share.
			FBlenderSessionManager::Get().GetToken();
		}

		void TearDown() override
		{
			for (const std::string& Fake : UserFakes)
			{
				OsTest::WriteBytes((std::filesystem::path(Fake).parent_path() / "release").string(), "");
			}
			FBlenderSessionManager::Get().Stop(TEXT("all"), true);
			for (FProcHandle& Handle : UserBlenders)
			{
				FPlatformProcess::TerminateProc(Handle, true);
				FPlatformProcess::WaitForProc(Handle);
				FPlatformProcess::CloseProc(Handle);
			}
			FBlenderTest::TearDown();
		}

		// A Blender the user started: the fake, outside the editor, with the bridge on Port or the plain add-on.
		FProcHandle& StartUserBlender(const std::string& Folder, const std::string& ConfigJson, bool bPlain, int32 Port)
		{
			const std::string Fake = PutFake(Folder + "/blender.exe", ConfigJson);
			UserFakes.push_back(Fake);
			const FString Params = bPlain ? FString(TEXT("--fake-plain-addon"))
										  : FString::Printf(TEXT("--python x -- --mode gui --port %d --port-max %d"), Port, Port);
			UserBlenders.push_back(FPlatformProcess::CreateProc(*F(Fake), *Params, false, true, true, nullptr, 0, nullptr, nullptr));
			const int32 ListenPort = bPlain ? PlainPort : Port;
			EXPECT_TRUE(WaitUntil([ListenPort]() { return BlenderListenerOwner::FindListener(ListenPort) != BlenderListenerOwner::EListener::None; }))
				<< "the user's Blender never listened";
			return UserBlenders.back();
		}

		static void Quit(FProcHandle& Handle)
		{
			FPlatformProcess::TerminateProc(Handle, true);
			FPlatformProcess::WaitForProc(Handle);
		}

		static FTessaronActionResult SceneInfo(bool bAutoLaunch)
		{
			return FTessaronBlenderSceneActions::HandleSceneAction(TEXT("get_scene_info"), EBlenderSceneActionKind::Sync,
				Json(bAutoLaunch ? "{\"auto_launch\": true}" : "{\"auto_launch\": false}"));
		}

		// How often the editor started a Blender of its own.
		size_t OwnStarts() const
		{
			const std::string Calls = FakeLog(OwnFake, "calls.log");
			size_t Count = 0;
			for (size_t At = Calls.find("\"--python\""); At != std::string::npos; At = Calls.find("\"--python\"", At + 1))
			{
				++Count;
			}
			return Count;
		}

		// Forgets everything but the token, as an editor that was closed and opened again.
		static void RestartEditor()
		{
			FBlenderSessionManager::Get().ShutdownAll();
			EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
			FBlenderSessionManager::Get().ResetForTests();
			FBlenderSessionManager::Get().GetToken();
		}

		std::string OwnFake;
		std::vector<std::string> UserFakes;
		std::vector<FProcHandle> UserBlenders;
	};

	TEST_F(FUserBlenderTest, ABlenderThatQuitIsSaidToBeGoneAndANewOneIsStarted)
	{
		struct FCase
		{
			const char* Name;
			bool bPlain;
			bool bQuit;
			bool bAutoLaunch;
		};
		const FCase Cases[] = {
			{"a bridge Blender quit, auto_launch", false, true, true},
			{"a bridge Blender quit, no auto_launch", false, true, false},
			{"the plain add-on's Blender quit, auto_launch", true, true, true},
			{"a bridge Blender still running", false, false, true},
		};
		int32 Round = 0;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			const int32 Port = PortMin + (Round++ % 4);
			FProcHandle& User = StartUserBlender("User" + std::to_string(Round), "{}", Case.bPlain, Port);
			const int32 UserPort = Case.bPlain ? PlainPort : Port;
			// Found and used (the ports are looked at once every 2 s at most: asked until they have been).
			FTessaronActionResult Adopted;
			EXPECT_TRUE(WaitUntil([&Adopted]() {
				Adopted = SceneInfo(false);
				return Adopted.bSuccess;
			}));
			ASSERT_TRUE(Adopted.bSuccess) << U8(Adopted.ErrorMessage);
			EXPECT_EQ(Str(Adopted.Result, TEXT("backend")), Case.bPlain ? "mcp-for-blender" : "dravik_bridge");
			if (Case.bQuit)
			{
				Quit(User);
			}

			const FTessaronActionResult Next = SceneInfo(Case.bAutoLaunch);
			if (!Case.bQuit)
			{
				EXPECT_TRUE(Next.bSuccess) << U8(Next.ErrorMessage);
				EXPECT_EQ(OwnStarts(), 0u);
			}
			else
			{
				const std::string Gone = "The Blender on 127.0.0.1:" + std::to_string(UserPort) + " has quit (nothing listens there any more). ";
				EXPECT_EQ(Next.ErrorCode, FTessaronJsonUtils::ErrInternalError);
				EXPECT_EQ(U8(Next.ErrorMessage), Gone + U8(Case.bAutoLaunch ? FBlenderSessionManager::GuiStartingError : FBlenderSessionManager::NoGuiSessionError));
				if (Case.bAutoLaunch)
				{
					const FTessaronActionResult Fresh = RetryWhileStarting([]() { return SceneInfo(true); });
					ASSERT_TRUE(Fresh.bSuccess) << U8(Fresh.ErrorMessage);
					EXPECT_EQ(OwnStarts(), 1u);
					EXPECT_EQ(Str(FirstListedSession(), TEXT("kind")), "gui");
				}
				else
				{
					EXPECT_EQ(OwnStarts(), 0u) << "started a Blender without auto_launch";
				}
			}
			FBlenderSessionManager::Get().Stop(TEXT("all"), true);
			EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
			if (!Case.bQuit)
			{
				Quit(User);
			}
			std::filesystem::remove(Temp.Path("Blender/calls.log"));
		}
	}

	// The user quits the Blender the editor adopted, and the agent asks the status, launches a window or stops the
	// window next: the status lists it as gone once, a window launched afterwards (on the same port) is listed
	// alone, and a stop does not report a Blender that is no longer there as let go of. Beside each, the user's
	// Blender still running.
	TEST_F(FUserBlenderTest, TheStatusSaysWhenTheUsersBlenderHasQuit)
	{
		struct FCase
		{
			const char* Name;
			bool bPlain;
			bool bQuit;
			// "status", "launch" (blender.launch, to its end) or "stop" (blender.stop of the window).
			std::string Then;
			// What blender.stop answered, for a stop.
			std::string Stopped;
			// The sessions the next two statuses list, as "<kind> <state> <port>": the port is "user" for the one
			// the user's Blender listened on, "own" for another.
			std::vector<std::string> Listed;
			std::vector<std::string> ListedAgain;
		};
		const FCase Cases[] = {
			{"running, the status", false, false, "status", "", {"external ready user"}, {"external ready user"}},
			{"quit, the status", false, true, "status", "", {"external gone user"}, {}},
			{"the plain add-on's Blender quit, the status", true, true, "status", "", {"external gone user"}, {}},
			{"running, a launch", false, false, "launch", "", {"gui ready own", "external ready user"}, {"gui ready own", "external ready user"}},
			{"quit, a launch", false, true, "launch", "", {"gui ready user"}, {"gui ready user"}},
			{"running, a stop", false, false, "stop", "{\"stopped\":[\"external (disconnected, not quit)\"]}", {}, {}},
			{"quit, a stop", false, true, "stop", "{\"stopped\":[]}", {}, {}},
		};
		int32 Round = 0;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			// The first bridge port: a window the editor launches takes it once the user's Blender has left it.
			FProcHandle& User = StartUserBlender("Status" + std::to_string(++Round), "{}", Case.bPlain, PortMin);
			const int32 UserPort = Case.bPlain ? PlainPort : PortMin;
			FTessaronActionResult Adopted;
			EXPECT_TRUE(WaitUntil([&Adopted]() {
				Adopted = SceneInfo(false);
				return Adopted.bSuccess;
			}));
			ASSERT_TRUE(Adopted.bSuccess) << U8(Adopted.ErrorMessage);
			if (Case.bQuit)
			{
				Quit(User);
			}

			if (Case.Then == "launch")
			{
				const FTessaronActionResult Launch = FBlenderLifecycleActions::HandleLaunch(Json("{}"));
				ASSERT_TRUE(Launch.bSuccess) << U8(Launch.ErrorMessage);
				const FString JobId = Launch.Result->GetStringField(TEXT("job_id"));
				FTessaronAsyncJob Job;
				EXPECT_TRUE(WaitUntil([&]() { return FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job) && FTessaronAsyncJobRegistry::IsTerminal(Job.Status); }));
				EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
			}
			else if (Case.Then == "stop")
			{
				const FTessaronActionResult Stop = FBlenderLifecycleActions::HandleStop(Json("{\"which\": \"gui\"}"));
				ASSERT_TRUE(Stop.bSuccess) << U8(Stop.ErrorMessage);
				EXPECT_EQ(Text(Stop.Result), Case.Stopped);
			}
			const auto Listed = [UserPort]() {
				const FTessaronActionResult Status = FBlenderLifecycleActions::HandleStatus(Json("{}"));
				std::vector<std::string> Entries;
				for (const TSharedPtr<FJsonValue>& Value : Status.Result->GetArrayField(TEXT("sessions")))
				{
					const TSharedPtr<FJsonObject> Entry = Value->AsObject();
					const bool bUserPort = Entry->HasField(TEXT("port")) && static_cast<int32>(Entry->GetNumberField(TEXT("port"))) == UserPort;
					Entries.push_back(Str(Entry, TEXT("kind")) + " " + Str(Entry, TEXT("state")) + (bUserPort ? " user" : " own"));
				}
				return Entries;
			};
			EXPECT_EQ(Listed(), Case.Listed);
			EXPECT_EQ(Listed(), Case.ListedAgain);
			if (!Case.bQuit)
			{
				EXPECT_TRUE(FPlatformProcess::IsProcRunning(User)) << "the user's Blender was quit for them";
			}

			FBlenderSessionManager::Get().Stop(TEXT("all"), true);
			EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
			if (!Case.bQuit)
			{
				Quit(User);
			}
		}
	}

	// The editor is (re)started while the user's window runs a long command: the first calls find that window and
	// say it is busy, no second window is started, and once the command is done the calls reach the user's window.
	// Beside it, a window that is idle is found and used at once.
	TEST_F(FUserBlenderTest, AfterAnEditorRestartTheUsersBusyWindowIsFoundAndNeverDoubled)
	{
		struct FCase
		{
			const char* Name;
			bool bPlain;
			bool bBusy;
		};
		const FCase Cases[] = {
			{"the bridge, busy", false, true},
			{"the plain add-on, busy", true, true},
			{"the bridge, idle", false, false},
		};
		int32 Round = 0;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			const int32 Port = PortMin + (Round++ % 4);
			const std::string Folder = "UserBusy" + std::to_string(Round);
			// One request at a time, as Blender's main thread: a long command holds every other.
			FProcHandle& User = StartUserBlender(Folder, "{\"one_main_thread\": true, \"behaviour\": {\"spin\": \"hold\"}}", Case.bPlain, Port);
			const int32 UserPort = Case.bPlain ? PlainPort : Port;
			const std::string Release = Temp.Path(Folder + "/release");
			// The user's long command, sent before the editor (re)starts.
			std::thread Long;
			if (Case.bBusy)
			{
				Long = std::thread([UserPort, &Case, &Release]() {
					FBlenderBridgeClient Client(UserPort, Case.bPlain ? FString() : FBlenderSessionManager::Get().GetToken(), Case.bPlain);
					FString Error;
					TSharedPtr<FJsonObject> Reply;
					TSharedPtr<FJsonObject> Params = MakeShared<FJsonObject>();
					Params->SetStringField(TEXT("code"),
						F("import os, time\nwhile not os.path.exists('" + Release + "'):\n    time.sleep(0.05)\n"));
					if (Client.Connect(3.0, Error))
					{
						Client.Request(Case.bPlain ? TEXT("execute_code") : TEXT("spin"), Params, 600.0, Reply, Error);
					}
				});
				ASSERT_TRUE(WaitUntil([&]() {
					const std::string Requests = FakeLog(UserFakes.back(), "requests.log");
					return Requests.find(Case.bPlain ? "execute_code" : "spin") != std::string::npos;
				})) << "the long command never reached the user's Blender";
			}
			RestartEditor();

			// Answered at once while the user's Blender is looked for; then said to be busy, as often as asked.
			const FTessaronActionResult First = SceneInfo(true);
			EXPECT_FALSE(First.bSuccess);
			EXPECT_EQ(U8(First.ErrorMessage), U8(FBlenderSessionManager::GuiLookingError));
			FTessaronActionResult Found = RetryWhileStarting([]() { return SceneInfo(true); });
			if (Case.bBusy)
			{
				EXPECT_FALSE(Found.bSuccess);
				EXPECT_EQ(U8(Found.ErrorMessage), U8(FString::Printf(FBlenderSessionManager::FoundBusyError, UserPort)));
				EXPECT_EQ(U8(SceneInfo(true).ErrorMessage), U8(FString::Printf(FBlenderSessionManager::FoundBusyError, UserPort)));
				const TSharedPtr<FJsonObject> Listed = FirstListedSession();
				EXPECT_EQ(Str(Listed, TEXT("kind")), "external");
				EXPECT_EQ(Str(Listed, TEXT("state")), "busy");
				EXPECT_TRUE(FPlatformProcess::IsProcRunning(User));
				EXPECT_EQ(OwnStarts(), 0u) << "a second window was started while the user's ran";

				// The user's command ends: the window answers, and the calls reach it.
				OsTest::WriteBytes(Release, "");
				Long.join();
				EXPECT_TRUE(WaitUntil([&]() {
					Found = SceneInfo(true);
					return Found.bSuccess || U8(Found.ErrorMessage).find("is busy") == std::string::npos;
				})) << "still said to be busy";
			}
			ASSERT_TRUE(Found.bSuccess) << U8(Found.ErrorMessage);
			EXPECT_EQ(Str(Found.Result, TEXT("backend")), Case.bPlain ? "mcp-for-blender" : "dravik_bridge");
			EXPECT_NE(FakeLog(UserFakes.back(), "requests.log").find("get_scene_info"), std::string::npos) << "the call went elsewhere";
			EXPECT_EQ(OwnStarts(), 0u) << "a second window was started";
			FBlenderSessionManager::Get().Stop(TEXT("all"), true);
			EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
			Quit(User);
		}
	}

	// A call to the user's busy window that looks at its port just as the window answers again (the watch clears its
	// marks meanwhile) is told the window was found busy, never of a command that timed out; the next call reaches it.
	TEST_F(FUserBlenderTest, ACallAsTheBusyWindowAnswersAgainIsToldItWasFoundBusy)
	{
		const int32 Port = PortMin;
		FProcHandle& User = StartUserBlender("UserRace", "{\"one_main_thread\": true, \"behaviour\": {\"spin\": \"hold\"}}", false, Port);
		const std::string Release = Temp.Path("UserRace/release");
		std::thread Long([Port, &Release]() {
			FBlenderBridgeClient Client(Port, FBlenderSessionManager::Get().GetToken(), false);
			FString Error;
			TSharedPtr<FJsonObject> Reply;
			TSharedPtr<FJsonObject> Params = MakeShared<FJsonObject>();
			Params->SetStringField(TEXT("code"), F("import os, time\nwhile not os.path.exists('" + Release + "'):\n    time.sleep(0.05)\n"));
			if (Client.Connect(3.0, Error))
			{
				Client.Request(TEXT("spin"), Params, 600.0, Reply, Error);
			}
		});
		ASSERT_TRUE(WaitUntil([&]() { return FakeLog(UserFakes.back(), "requests.log").find("spin") != std::string::npos; }))
			<< "the long command never reached the user's Blender";
		RestartEditor();
		const FString FoundBusy = FString::Printf(FBlenderSessionManager::FoundBusyError, Port);
		const FTessaronActionResult Found = RetryWhileStarting([]() { return SceneInfo(false); });
		EXPECT_EQ(U8(Found.ErrorMessage), U8(FoundBusy));
		FString Error;
		const TSharedPtr<FBlenderSession> Session = FBlenderSessionManager::Get().GetGuiSession(false, Error);
		ASSERT_TRUE(Session.IsValid()) << U8(Error);
		ASSERT_TRUE(Session->bFoundBusy && Session->bStillBusy);

		// While the call looks whether the window still listens, the user's command ends and the watch hears it.
		bool bWatchCleared = false;
		ListenerReadHook::Arm([&]() {
			OsTest::WriteBytes(Release, "");
			bWatchCleared = WaitUntil([&]() { return !Session->bFoundBusy && !Session->bStillBusy; });
		});
		TSharedPtr<FJsonObject> Result;
		EXPECT_FALSE(FBlenderSessionManager::Get().SendCommand(Session, TEXT("get_scene_info"), nullptr, 30.0, Result, Error));
		EXPECT_FALSE(ListenerReadHook::IsArmed()) << "the call never looked at the listeners";
		ListenerReadHook::Disarm();
		EXPECT_TRUE(bWatchCleared) << "the watch never heard the window again";
		EXPECT_EQ(U8(Error), U8(FoundBusy));

		Long.join();
		ASSERT_TRUE(FBlenderSessionManager::Get().SendCommand(Session, TEXT("get_scene_info"), nullptr, 30.0, Result, Error)) << U8(Error);
		EXPECT_EQ(OwnStarts(), 0u) << "a second window was started";
		FBlenderSessionManager::Get().Stop(TEXT("all"), true);
		EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
		Quit(User);
	}
}
