// A Blender the user runs, as the scene actions and the status meet it: one the user quit (nothing listens on its
// port any more) is said to be gone, once, and a new one is started; one that is busy with a long command when the editor (re)starts is
// found, said to be busy and left alone, never doubled by a second window, and used once it answers again. The
// window the editor opened stays open when the editor restarts, and a launch afterwards uses it.
#include "listener_read_hook.h"
#include "user_blender_fixture.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace
{
	using namespace BlenderTest;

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
	// Blender still running: a launch uses that window with the bridge instead of starting another.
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
			{"running, a launch", false, false, "launch", "", {"external ready user"}, {"external ready user"}},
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
		std::thread Long = StartLongCommand(Port, UserFakes.back(), Release);
		ASSERT_NE(FakeLog(UserFakes.back(), "requests.log").find("spin"), std::string::npos) << "the long command never reached the user's Blender";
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

	// The editor is restarted (closed, or it crashed) while the window it opened stays open, and the agent launches
	// Blender: a Blender with the bridge and its window is looked for first and used, said to be already running, and
	// never doubled by a second window; a stop quits this project's window, as before the restart, and only
	// disconnects the user's. Every other way the look can end starts the
	// editor's own window as before, and a send then reaches the Blender the launch ended with.
	TEST_F(FUserBlenderTest, ALaunchAfterAnEditorRestartUsesTheWindowLeftOpen)
	{
		enum class EThere
		{
			// The window the editor launched before its restart: as it was, adopted by a send after the restart, or
			// busy with the agent's long command.
			OwnWindow,
			OwnWindowAdopted,
			OwnWindowBusy,
			// A window the user started with the bridge installed as an add-on.
			UsersBridgeWindow,
			// A headless Blender with the bridge (another editor's worker).
			HeadlessWorker,
			// A Blender the user runs with the plain add-on, or the same adopted by a send.
			PlainAddon,
			PlainAddonAdopted,
			// Another program of this user's on a bridge port.
			OtherProgram,
			// Another OS user's window with the bridge on a bridge port.
			OtherUsersWindow,
			Nothing,
			// The window the editor launched, closed by the user after the restart, or once a send had adopted it.
			OwnWindowClosed,
			OwnWindowAdoptedThenClosed,
		};
		struct FCase
		{
			const char* Name;
			EThere There;
			// The launch ends with the Blender that was there, and starts none.
			bool bUsed;
			std::string Stopped;
		};
		const std::string OnlyDisconnected = "{\"stopped\":[\"external (disconnected, not quit)\"]}";
		const std::string OwnQuit = "{\"stopped\":[\"gui\"]}";
		const FCase Cases[] = {
			{"the editor's window, left open", EThere::OwnWindow, true, OwnQuit},
			{"the editor's window, adopted by a send after the restart", EThere::OwnWindowAdopted, true, OwnQuit},
			{"the editor's window, busy with a long command", EThere::OwnWindowBusy, true, OwnQuit},
			{"the user's window with the bridge", EThere::UsersBridgeWindow, true, OnlyDisconnected},
			{"a headless Blender with the bridge", EThere::HeadlessWorker, false, OwnQuit},
			{"the user's Blender with the plain add-on", EThere::PlainAddon, false, OwnQuit},
			{"the user's Blender with the plain add-on, adopted by a send", EThere::PlainAddonAdopted, false,
				"{\"stopped\":[\"gui\",\"external (disconnected, not quit)\"]}"},
			{"another program on a bridge port", EThere::OtherProgram, false, OwnQuit},
			{"another OS user's window with the bridge", EThere::OtherUsersWindow, false, OwnQuit},
			{"nothing", EThere::Nothing, false, OwnQuit},
			{"the editor's window, closed by the user", EThere::OwnWindowClosed, false, OwnQuit},
			{"the editor's window adopted by a send, then closed by the user", EThere::OwnWindowAdoptedThenClosed, false, OwnQuit},
		};
		const std::string Held = "{\"one_main_thread\": true, \"behaviour\": {\"spin\": \"hold\"}}";
		const int32 Elsewhere = PortMin + 2;
		int32 Round = 0;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			if (Case.There == EThere::OtherUsersWindow && geteuid() != 0)
			{
				// Running a listener as another OS user needs root.
				continue;
			}
			const std::string Folder = "Launch" + std::to_string(++Round);
			for (const char* Log : {"calls.log", "requests.log", "release"})
			{
				std::filesystem::remove(Temp.Path(std::string("Blender/") + Log));
			}
			Script(OwnFake, Case.There == EThere::OwnWindowBusy ? Held : "{}");
			const bool bOwnWindow = Case.There == EThere::OwnWindow || Case.There == EThere::OwnWindowAdopted || Case.There == EThere::OwnWindowBusy
				|| Case.There == EThere::OwnWindowClosed || Case.There == EThere::OwnWindowAdoptedThenClosed;
			const bool bClosed = Case.There == EThere::OwnWindowClosed || Case.There == EThere::OwnWindowAdoptedThenClosed;
			// What was there: the process and its port, and the fake's folder for what it was sent.
			FProcHandle Window;
			FProcHandle* There = nullptr;
			int32 ThereOn = 0;
			std::string ThereFake;
			std::thread Long;
			std::unique_ptr<FOtherProgram> Other;
			[&]() {
				if (bOwnWindow)
				{
					const TSharedPtr<FBlenderSession> Session = LaunchWindow(Window);
					ASSERT_TRUE(Session.IsValid());
					There = &Window;
					ThereOn = Session->Port;
					ThereFake = OwnFake;
					if (Case.There == EThere::OwnWindowBusy)
					{
						Long = StartLongCommand(ThereOn, OwnFake, Temp.Path("Blender/release"));
					}
				}
				else if (Case.There == EThere::UsersBridgeWindow || Case.There == EThere::HeadlessWorker)
				{
					There = &StartUserBlender(Folder, Case.There == EThere::HeadlessWorker ? "{\"mode_reply\": \"worker\"}" : "{}", false, Elsewhere);
					ThereOn = Elsewhere;
					ThereFake = UserFakes.back();
				}
				else if (Case.There == EThere::PlainAddon || Case.There == EThere::PlainAddonAdopted)
				{
					There = &StartUserBlender(Folder, "{}", true, 0);
					ThereOn = PlainPort;
					ThereFake = UserFakes.back();
				}
				else if (Case.There == EThere::OtherProgram)
				{
					Other = std::make_unique<FOtherProgram>(Elsewhere);
					ASSERT_TRUE(Other->bListening);
				}
				else if (Case.There == EThere::OtherUsersWindow)
				{
					const std::string Port = std::to_string(Elsewhere);
					ThereFake = StartAsOtherUser(Folder + "/blender.exe", {"--python", "x", "--", "--mode", "gui", "--port", Port, "--port-max", Port});
					ASSERT_TRUE(WaitForListener(Elsewhere));
				}

				RestartEditor();
				if (bOwnWindow)
				{
					EXPECT_TRUE(FPlatformProcess::IsProcRunning(Window)) << "the window was closed with the editor";
				}
				if (Case.There == EThere::OwnWindowAdopted || Case.There == EThere::OwnWindowAdoptedThenClosed || Case.There == EThere::PlainAddonAdopted)
				{
					FTessaronActionResult Adopted;
					EXPECT_TRUE(WaitUntil([&Adopted]() {
						Adopted = SceneInfo(false);
						return Adopted.bSuccess;
					}));
					ASSERT_TRUE(Adopted.bSuccess) << U8(Adopted.ErrorMessage);
					EXPECT_EQ(Str(FirstListedSession(), TEXT("kind")), "external");
				}
				if (bClosed)
				{
					Close(Window);
					ASSERT_TRUE(WaitUntil([ThereOn]() { return NothingListensOn(ThereOn); }));
				}
				const size_t StartsBefore = OwnStarts();

				FTessaronAsyncJob Job = LaunchToItsEnd();
				if (Case.There == EThere::OwnWindowBusy)
				{
					// It does not answer, so what it is cannot be known: said to be busy, left alone, and not doubled.
					const std::string FoundBusy = U8(FString::Printf(FBlenderSessionManager::FoundBusyError, ThereOn));
					EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
					EXPECT_EQ(U8(Job.Error), FoundBusy);
					const FTessaronActionResult Again = FBlenderLifecycleActions::HandleLaunch(Json("{}"));
					EXPECT_FALSE(Again.bSuccess);
					EXPECT_EQ(U8(Again.ErrorMessage), FoundBusy);
					ASSERT_EQ(OwnStarts(), StartsBefore) << "a second window was started beside the busy one";
					// The command ends: the window answers, and the next launch uses it.
					OsTest::WriteBytes(Temp.Path("Blender/release"), "");
					Long.join();
					EXPECT_TRUE(WaitUntil([&]() { return !FBlenderLifecycleActions::HandleLaunch(Json("{}")).ErrorMessage.StartsWith(TEXT("The Blender on ")); }))
						<< "still said to be busy";
					Job = LaunchToItsEnd();
				}
				ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
				const int32 LaunchedOn = static_cast<int32>(Job.Result->GetNumberField(TEXT("port")));
				if (Case.bUsed)
				{
					EXPECT_EQ(Str(Job.Result, TEXT("kind")), "external");
					EXPECT_EQ(Str(Job.Result, TEXT("backend")), "dravik_bridge");
					EXPECT_EQ(LaunchedOn, ThereOn);
					bool bAlreadyRunning = false;
					EXPECT_TRUE(Job.Result->TryGetBoolField(TEXT("already_running"), bAlreadyRunning) && bAlreadyRunning);
					EXPECT_NE(Str(Job.Result, TEXT("note")).find("already running on port " + std::to_string(ThereOn)), std::string::npos)
						<< Str(Job.Result, TEXT("note"));
					EXPECT_EQ(OwnStarts(), StartsBefore) << "a second window was started";
				}
				else
				{
					EXPECT_EQ(Str(Job.Result, TEXT("kind")), "gui");
					EXPECT_FALSE(Job.Result->HasField(TEXT("already_running")));
					EXPECT_EQ(OwnStarts(), StartsBefore + 1) << "the editor's window was not started";
				}

				// A send reaches the Blender the launch ended with.
				const FTessaronActionResult Sent = SceneInfo(false);
				EXPECT_TRUE(Sent.bSuccess) << U8(Sent.ErrorMessage);
				const TSharedPtr<FJsonObject> Listed = FirstListedSession();
				EXPECT_EQ(Str(Listed, TEXT("kind")), Case.bUsed ? "external" : "gui");
				EXPECT_EQ(Listed.IsValid() ? static_cast<int32>(Listed->GetNumberField(TEXT("port"))) : 0, LaunchedOn);

				const FTessaronActionResult Stop = FBlenderLifecycleActions::HandleStop(Json("{\"which\": \"all\"}"));
				ASSERT_TRUE(Stop.bSuccess) << U8(Stop.ErrorMessage);
				EXPECT_EQ(Text(Stop.Result), Case.Stopped);
				EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
				if (There && !bClosed && bOwnWindow)
				{
					EXPECT_TRUE(WaitUntil([There]() { return !FPlatformProcess::IsProcRunning(*There); })) << "this project's window was not quit by the stop";
				}
				else if (There && !bClosed)
				{
					EXPECT_TRUE(FPlatformProcess::IsProcRunning(*There)) << "a Blender the editor found running was quit";
				}
				if (!ThereFake.empty() && !bOwnWindow)
				{
					const std::string Requests = FakeLog(ThereFake, "requests.log");
					EXPECT_EQ(Requests.find("shutdown"), std::string::npos) << "it was asked to quit";
					if (Case.There == EThere::OtherUsersWindow)
					{
						EXPECT_EQ(Requests, "") << "another user's listener got a request (and the token)";
					}
				}
			}();

			// Everything of this row goes, so the next finds the ports free.
			FBlenderSessionManager::Get().Stop(TEXT("all"), true);
			EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
			if (Long.joinable())
			{
				OsTest::WriteBytes(Temp.Path("Blender/release"), "");
				Long.join();
			}
			Close(Window);
			if (There && There != &Window)
			{
				Quit(*There);
			}
			Other.reset();
			StopOtherUsers();
			for (const int32 Port : {ThereOn, Elsewhere})
			{
				EXPECT_TRUE(WaitUntil([Port]() { return Port == 0 || NothingListensOn(Port); }));
			}
		}
	}

	// The look for the window left open waits on its answer in the background: the launch answers at once with its
	// job while the window, which says no command holds it, is slow to answer (its main thread comes round late on a
	// loaded machine), the status and a send answer meanwhile, and the job ends with that window once it answers: an
	// idle window that answers late is not taken for a busy one.
	TEST_F(FUserBlenderTest, ALaunchAnswersAtOnceWhileTheWindowLeftOpenIsAskedWhatItIs)
	{
		// The window this project's editor started before it restarted.
		const int32 WindowPort = PortMin + 3;
		const size_t Found = StartBridgeBlender("SlowWindow", "{\"behaviour\": {\"get_addon_info\": \"hold\"}}", "gui", EProject::This, WindowPort);
		const std::string Release = Temp.Path("SlowWindow/release");
		RestartEditor();

		// On a clock that stands still, the look waits for the window's answer for as long as it takes.
		StandIn::UseVirtualClock(FPlatformTime::Seconds(), StandIn::EVirtualSleep::RealSlice);
		std::atomic<bool> bAnswered{false};
		FTessaronActionResult Launch;
		std::thread Editor([&]() {
			Launch = FBlenderLifecycleActions::HandleLaunch(Json("{}"));
			bAnswered = true;
		});
		const bool bAnsweredMeanwhile = WaitUntil([&]() { return bAnswered.load(); });
		EXPECT_TRUE(bAnsweredMeanwhile) << "the launch waited on the window's answer";
		FString JobId;
		if (bAnsweredMeanwhile)
		{
			ASSERT_TRUE(Launch.bSuccess) << U8(Launch.ErrorMessage);
			EXPECT_EQ(Str(Launch.Result, TEXT("status")), "queued");
			JobId = Launch.Result->GetStringField(TEXT("job_id"));
			FTessaronAsyncJob Job;
			ASSERT_TRUE(FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job));
			EXPECT_FALSE(FTessaronAsyncJobRegistry::IsTerminal(Job.Status)) << "the launch ended before the window answered";
			EXPECT_EQ(Text(FBlenderSessionManager::Get().GetSessionsJson()), "{\"sessions\":[]}");
			const FTessaronActionResult Send = SceneInfo(true);
			EXPECT_FALSE(Send.bSuccess);
			EXPECT_EQ(U8(Send.ErrorMessage), U8(FBlenderSessionManager::GuiLookingError));
		}
		OsTest::WriteBytes(Release, "");
		Editor.join();
		StandIn::UseRealClock();
		if (JobId.IsEmpty() && Launch.bSuccess)
		{
			JobId = Launch.Result->GetStringField(TEXT("job_id"));
		}
		FTessaronAsyncJob Job;
		EXPECT_TRUE(WaitUntil([&]() { return FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job) && FTessaronAsyncJobRegistry::IsTerminal(Job.Status); }));
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
		EXPECT_EQ(Str(Job.Result, TEXT("kind")), "external");
		EXPECT_EQ(static_cast<int32>(Job.Result->GetNumberField(TEXT("port"))), WindowPort);
		EXPECT_EQ(OwnStarts(), 0u) << "a second window was started";
		EXPECT_TRUE(FPlatformProcess::IsProcRunning(UserBlenders[Found]));
		FBlenderSessionManager::Get().Stop(TEXT("all"), true);
		EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
	}

	// Two projects of one user, or two checkouts of one project, open at once or one after the other: a launch uses
	// only a window of its own project (also one opened through a link to its folder) or one the user started with
	// the add-on. Another project's window, busy or not, any headless worker, and a listener that says nothing of
	// itself are neither used nor waited for: the launch starts this project's own window beside them, and they get
	// no work. This project's own window busy after a restart is said to be busy and used once it answers.
	TEST_F(FUserBlenderTest, ALaunchUsesOnlyAWindowOfItsOwnProject)
	{
		using EEnd = ELaunchEnd;
		struct FCase
		{
			const char* Name;
			const char* Mode;
			EProject Project;
			// Fake settings besides the main thread that one long command holds (when bBusy).
			const char* Identity;
			bool bBusy;
			EEnd End;
			// How long get_addon_info takes to come round on the main thread (a loaded machine), in seconds.
			const char* LateSeconds = "0";
		};
		const FCase Cases[] = {
			{"another project's window", "gui", EProject::Other, "", false, EEnd::OwnStarted},
			{"another checkout's window of this project", "gui", EProject::OtherCheckout, "", false, EEnd::OwnStarted},
			{"another project's window, busy with a long command", "gui", EProject::Other, "", true, EEnd::OwnStarted},
			{"another project's worker running a job", "worker", EProject::Other, "", true, EEnd::OwnStarted},
			{"this project's worker a killed editor left running a job", "worker", EProject::This, "", true, EEnd::OwnStarted},
			{"a bridge that says nothing of itself, busy", "gui", EProject::None, "silent", true, EEnd::OwnStarted},
			{"this project's window, opened through a linked folder", "gui", EProject::ThisThroughLink, "", false, EEnd::Used},
			{"this project's window, busy with a long command", "gui", EProject::This, "", true, EEnd::BusyThenUsed},
			{"the user's window with an older bridge", "gui", EProject::None, "unknown", false, EEnd::Used},
			{"the user's window with the bridge, busy", "gui", EProject::None, "", true, EEnd::BusyThenUsed},
			{"this project's window, idle but slow to answer", "gui", EProject::This, "", false, EEnd::Used, "5"},
		};
		const int32 Elsewhere = PortMin + 3;
		int32 Round = 0;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			const std::string Folder = "Found" + std::to_string(++Round);
			const std::string Config = std::string("{\"one_main_thread\": true, \"behaviour\": {\"spin\": \"hold\", \"get_addon_info\": \"late\"}, \"late_s\": ")
				+ Case.LateSeconds + ", \"identity\": \"" + Case.Identity + "\"}";
			const size_t Found = StartBridgeBlender(Folder, Config, Case.Mode, Case.Project, Elsewhere);
			const std::string FoundFake = UserFakes.back();
			const std::string Release = Temp.Path(Folder + "/release");
			std::thread Long;
			if (Case.bBusy)
			{
				Long = StartLongCommand(Elsewhere, FoundFake, Release);
			}
			int32 LaunchedOn = 0;
			[&]() {
				RestartEditor();
				LaunchedOn = LaunchEndsAs(Case.End, Elsewhere, Release, Long);
				ASSERT_NE(LaunchedOn, 0);
				// A call reaches the Blender the launch ended with, and nothing else.
				const FTessaronActionResult Sent = SceneInfo(false);
				EXPECT_TRUE(Sent.bSuccess) << U8(Sent.ErrorMessage);
				const std::vector<std::string> Work = WorkSentTo(FoundFake);
				if (Case.End == EEnd::OwnStarted)
				{
					const std::vector<std::string> OnlyItsOwn = Case.bBusy ? std::vector<std::string>{"spin"} : std::vector<std::string>{};
					EXPECT_EQ(Work, OnlyItsOwn) << "the Blender of another was given work";
				}
				else
				{
					EXPECT_NE(std::find(Work.begin(), Work.end(), "get_scene_info"), Work.end()) << "the call went elsewhere";
				}
				// This project's window is quit by a stop as before the restart; anyone else's is left running.
				const bool bThisProjects = Case.End != EEnd::OwnStarted && (Case.Project == EProject::This || Case.Project == EProject::ThisThroughLink);
				const FTessaronActionResult Stop = FBlenderLifecycleActions::HandleStop(Json("{\"which\": \"all\"}"));
				ASSERT_TRUE(Stop.bSuccess) << U8(Stop.ErrorMessage);
				EXPECT_EQ(Text(Stop.Result),
					Case.End == EEnd::OwnStarted || bThisProjects ? "{\"stopped\":[\"gui\"]}" : "{\"stopped\":[\"external (disconnected, not quit)\"]}");
				EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
				if (bThisProjects)
				{
					EXPECT_TRUE(WaitUntil([&]() { return !FPlatformProcess::IsProcRunning(UserBlenders[Found]); })) << "this project's window was not quit";
					EXPECT_NE(FakeLog(FoundFake, "requests.log").find("shutdown"), std::string::npos) << "it was killed, not asked to quit";
				}
				else
				{
					EXPECT_TRUE(FPlatformProcess::IsProcRunning(UserBlenders[Found])) << "a Blender the editor found running was quit";
					EXPECT_EQ(FakeLog(FoundFake, "requests.log").find("shutdown"), std::string::npos) << "it was asked to quit";
				}
			}();

			// Everything of this row goes, so the next finds the ports free.
			FBlenderSessionManager::Get().Stop(TEXT("all"), true);
			EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
			if (Long.joinable())
			{
				OsTest::WriteBytes(Release, "");
				Long.join();
			}
			Quit(UserBlenders[Found]);
			EXPECT_TRUE(WaitUntil([Elsewhere]() { return NothingListensOn(Elsewhere); }));
			EXPECT_TRUE(WaitUntil([LaunchedOn]() { return LaunchedOn == 0 || NothingListensOn(LaunchedOn); })) << "the editor's window did not quit";
		}
	}

	// A call that needs a window and the Tools menu, with no window of the editor's own: a window of this project
	// (left open before a restart) or of the user's is used, as before; another project's window or another
	// checkout's, busy or not, and a worker of anyone's are not. Without auto_launch the call says there is no
	// window; with it, or from the menu, the editor's own window is started and gets the call.
	TEST_F(FUserBlenderTest, ACallAndTheToolsMenuNeverUseAnotherProjectsBlender)
	{
		struct FCase
		{
			const char* Name;
			const char* Mode;
			EProject Project;
			bool bBusy;
			bool bUsed;
		};
		const FCase Cases[] = {
			{"another project's window", "gui", EProject::Other, false, false},
			{"another checkout's window of this project", "gui", EProject::OtherCheckout, false, false},
			{"another project's window, busy with a long command", "gui", EProject::Other, true, false},
			{"another project's worker running a job", "worker", EProject::Other, true, false},
			{"this project's window left open before a restart", "gui", EProject::This, false, true},
			{"the user's window with the bridge", "gui", EProject::None, false, true},
		};
		const int32 Elsewhere = PortMin + 3;
		int32 Round = 0;
		for (const FCase& Case : Cases)
		{
			for (const bool bMenu : {false, true})
			{
				SCOPED_TRACE(std::string(Case.Name) + (bMenu ? ", the Tools menu" : ", a call"));
				const std::string Folder = "Call" + std::to_string(++Round);
				const size_t Found = StartBridgeBlender(Folder, "{\"one_main_thread\": true, \"behaviour\": {\"spin\": \"hold\"}}", Case.Mode, Case.Project, Elsewhere);
				const std::string FoundFake = UserFakes.back();
				const std::string Release = Temp.Path(Folder + "/release");
				std::thread Long;
				if (Case.bBusy)
				{
					Long = StartLongCommand(Elsewhere, FoundFake, Release);
				}
				int32 OwnPort = 0;
				[&]() {
					RestartEditor();
					const size_t StartsBefore = OwnStarts();
					if (bMenu)
					{
						FBlenderLifecycleActions::OnMenuLaunchBlender();
						EXPECT_TRUE(WaitUntil([]() {
							const TSharedPtr<FJsonObject> Listed = FirstListedSession();
							return Listed.IsValid() && Str(Listed, TEXT("state")) == "ready";
						})) << "the menu connected no Blender";
					}
					else
					{
						const FTessaronActionResult Without = RetryWhileStarting([]() { return SceneInfo(false); });
						if (Case.bUsed)
						{
							EXPECT_TRUE(Without.bSuccess) << U8(Without.ErrorMessage);
						}
						else
						{
							EXPECT_FALSE(Without.bSuccess);
							EXPECT_EQ(U8(Without.ErrorMessage), U8(FBlenderSessionManager::NoGuiSessionError));
						}
					}
					const FTessaronActionResult With = RetryWhileStarting([]() { return SceneInfo(true); });
					EXPECT_TRUE(With.bSuccess) << U8(With.ErrorMessage);
					const TSharedPtr<FJsonObject> Listed = FirstListedSession();
					ASSERT_TRUE(Listed.IsValid());
					OwnPort = static_cast<int32>(Listed->GetNumberField(TEXT("port")));
					EXPECT_EQ(Str(Listed, TEXT("kind")), Case.bUsed ? "external" : "gui");
					EXPECT_EQ(OwnPort == Elsewhere, Case.bUsed);
					EXPECT_EQ(OwnStarts(), StartsBefore + (Case.bUsed ? 0 : 1));
					const std::vector<std::string> Work = WorkSentTo(FoundFake);
					if (Case.bUsed)
					{
						EXPECT_NE(std::find(Work.begin(), Work.end(), "get_scene_info"), Work.end()) << "the call went elsewhere";
					}
					else
					{
						EXPECT_EQ(Work, Case.bBusy ? std::vector<std::string>{"spin"} : std::vector<std::string>{}) << "the Blender of another was given work";
					}
				}();

				FBlenderSessionManager::Get().Stop(TEXT("all"), true);
				EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
				// This project's window is quit by the stop, as before the restart.
				EXPECT_EQ(FPlatformProcess::IsProcRunning(UserBlenders[Found]), Case.Project != EProject::This)
					<< "a Blender the editor found running was quit, or this project's was left";
				if (Long.joinable())
				{
					OsTest::WriteBytes(Release, "");
					Long.join();
				}
				Quit(UserBlenders[Found]);
				EXPECT_TRUE(WaitUntil([Elsewhere]() { return NothingListensOn(Elsewhere); }));
				EXPECT_TRUE(WaitUntil([OwnPort]() { return OwnPort == 0 || NothingListensOn(OwnPort); }));
			}
		}
	}

	// After a restart, the window this project's editor started is known even when its bridge cannot answer at all (a
	// command that holds Blender's Python for minutes): its note in the project's Saved folder names its process,
	// which still holds the port. Said to be busy, never doubled, used once free. A note of a window that has quit
	// (another project's Blender took its port since), a damaged note, or one a copy of the project's folder brought
	// along names nothing. A window names its project
	// as the system names it: one started through a link to another checkout is never this one's after the link is
	// retargeted here.
	TEST_F(FUserBlenderTest, AWindowThisProjectStartedIsKnownAfterARestartEvenWhenItCannotAnswer)
	{
		enum class EThen
		{
			Nothing,
			// The user closes the window; another project's Blender that cannot answer takes its port.
			ClosedAndPortTakenByAnother,
			NoteDamaged,
			// The project was opened through a link; the link then leads to another checkout, opened the same way.
			LinkRetargeted,
			// Opened through the same link both times.
			SameLink,
			// The editor opens a copy of the project's folder, its Saved folder (and the note) copied along.
			ProjectCopied,
		};
		using EEnd = ELaunchEnd;
		struct FCase
		{
			const char* Name;
			const char* WindowConfig;
			bool bBusy;
			EThen Then;
			EEnd End;
		};
		const char* const Silent = "{\"one_main_thread\": true, \"behaviour\": {\"spin\": \"hold\"}, \"identity\": \"silent\"}";
		const FCase Cases[] = {
			{"this project's window, whose bridge cannot answer while a command holds it", Silent, true, EThen::Nothing, EEnd::BusyThenUsed},
			{"this project's window, answering", "{}", false, EThen::Nothing, EEnd::Used},
			{"the noted window quit, and another project's Blender that cannot answer took its port", "{}", false,
				EThen::ClosedAndPortTakenByAnother, EEnd::OwnStarted},
			{"this project's window that cannot answer, its note damaged", Silent, true, EThen::NoteDamaged, EEnd::OwnStarted},
			{"another checkout's window, the link this project is opened through retargeted from it", "{}", false, EThen::LinkRetargeted,
				EEnd::OwnStarted},
			{"this project's window, the project opened through the same link both times", "{}", false, EThen::SameLink, EEnd::Used},
			{"the window of the project this one was copied from, the note copied along, its bridge unable to answer", Silent, true,
				EThen::ProjectCopied, EEnd::OwnStarted},
		};
		const std::string OwnProjectFile = ProjectDir + "/DemoProj.uproject";
		const std::string Link = Temp.Path("Current Project");
		int32 Round = 0;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			++Round;
			for (const char* Log : {"calls.log", "requests.log", "release"})
			{
				std::filesystem::remove(Temp.Path(std::string("Blender/") + Log));
			}
			const bool bThroughLink = Case.Then == EThen::LinkRetargeted || Case.Then == EThen::SameLink;
			if (bThroughLink)
			{
				std::filesystem::create_directory_symlink(ProjectDir, Link);
				StandIn::SetProjectFile(F(Link + "/DemoProj.uproject"));
			}
			Script(OwnFake, Case.WindowConfig);
			FProcHandle Window;
			int32 WindowPort = 0;
			int32 LaunchedOn = 0;
			size_t Taker = SIZE_MAX;
			std::string TakerRelease;
			std::thread Long;
			std::thread TakersLong;
			[&]() {
				const TSharedPtr<FBlenderSession> Session = LaunchWindow(Window);
				ASSERT_TRUE(Session.IsValid());
				WindowPort = Session->Port;
				if (Case.bBusy)
				{
					Long = StartLongCommand(WindowPort, OwnFake, Temp.Path("Blender/release"));
				}
				if (Case.Then == EThen::ClosedAndPortTakenByAnother)
				{
					Close(Window);
					ASSERT_TRUE(WaitUntil([WindowPort]() { return NothingListensOn(WindowPort); }));
					const std::string Folder = "Taker" + std::to_string(Round);
					Taker = StartBridgeBlender(Folder, Silent, "gui", EProject::Other, WindowPort);
					TakerRelease = Temp.Path(Folder + "/release");
					TakersLong = StartLongCommand(WindowPort, UserFakes.back(), TakerRelease);
				}
				else if (Case.Then == EThen::NoteDamaged)
				{
					OsTest::WriteBytes(ProjectDir + "/Saved/Dravik/Blender/gui_window.json", "{\"pid\": \"not a pid\"");
				}
				else if (Case.Then == EThen::ProjectCopied)
				{
					const std::string Copy = Temp.Path("Copied Project/Demo Proj");
					std::filesystem::create_directories(Copy);
					std::filesystem::copy(ProjectDir, Copy, std::filesystem::copy_options::recursive);
					StandIn::SetProjectFile(F(Copy + "/DemoProj.uproject"));
				}
				else if (Case.Then == EThen::LinkRetargeted)
				{
					const std::string Other = Temp.Path("Second Checkout/Demo Proj");
					std::filesystem::create_directories(Other);
					OsTest::WriteBytes(Other + "/DemoProj.uproject", "{\"FileVersion\": 3}\n");
					std::filesystem::remove(Link);
					std::filesystem::create_directory_symlink(Other, Link);
				}
				RestartEditor();
				LaunchedOn = LaunchEndsAs(Case.End, WindowPort, Temp.Path("Blender/release"), Long);
			}();

			FBlenderSessionManager::Get().Stop(TEXT("all"), true);
			EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
			OsTest::WriteBytes(Temp.Path("Blender/release"), "");
			if (Long.joinable())
			{
				Long.join();
			}
			if (TakersLong.joinable())
			{
				OsTest::WriteBytes(TakerRelease, "");
				TakersLong.join();
			}
			Close(Window);
			if (Taker != SIZE_MAX)
			{
				Quit(UserBlenders[Taker]);
			}
			for (const int32 Port : {WindowPort, LaunchedOn})
			{
				EXPECT_TRUE(WaitUntil([Port]() { return Port == 0 || NothingListensOn(Port); }));
			}
			if (bThroughLink)
			{
				std::filesystem::remove(Link);
			}
			StandIn::SetProjectFile(F(OwnProjectFile));
		}
	}
}

