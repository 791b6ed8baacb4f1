// A Blender the editor adopted (this project's window left open across a restart, or a Blender the user started) is
// the process that held its port when it was adopted. Once that process has quit, whatever takes the port next
// (another project's window or worker) gets nothing from this editor: no configuration, no command. After a restart
// this project's window is still this project's (a stop quits it) and comes before a Blender the user started.
#include "user_blender_fixture.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace
{
	using namespace BlenderTest;

	class FAdoptedBlenderTest : public FUserBlenderTest
	{
	protected:
		enum class EAdopted
		{
			// The window this project's editor started before it restarted.
			ThisProjectsWindow,
			// A window the user started with the bridge installed as an add-on.
			UsersWindow,
			// A Blender the user runs with the plain add-on.
			UsersPlainAddon,
		};

		// The Blender a row adopts, and how to close it as the user would.
		struct FAdoptedBlender
		{
			int32 Port = 0;
			std::string Fake;
			FProcHandle Window;
			size_t UserIndex = SIZE_MAX;
		};

		// Puts the Blender of the kind there, restarts the editor, and has a call adopt it.
		FAdoptedBlender Adopt(EAdopted Kind, const std::string& Folder, int32 Port)
		{
			FAdoptedBlender Adopted;
			if (Kind == EAdopted::ThisProjectsWindow)
			{
				Script(OwnFake, "{}");
				const TSharedPtr<FBlenderSession> Session = LaunchWindow(Adopted.Window);
				Adopted.Port = Session.IsValid() ? Session->Port : 0;
				Adopted.Fake = OwnFake;
			}
			else if (Kind == EAdopted::UsersWindow)
			{
				Adopted.UserIndex = StartBridgeBlender(Folder, "{}", "gui", EProject::None, Port);
				Adopted.Port = Port;
				Adopted.Fake = UserFakes.back();
			}
			else
			{
				StartUserBlender(Folder, "{}", true, 0);
				Adopted.UserIndex = UserBlenders.size() - 1;
				Adopted.Port = PlainPort;
				Adopted.Fake = UserFakes.back();
			}
			RestartEditor();
			FTessaronActionResult Found;
			EXPECT_TRUE(WaitUntil([&Found]() {
				Found = SceneInfo(false);
				return Found.bSuccess;
			})) << U8(Found.ErrorMessage);
			return Adopted;
		}

		void CloseAdopted(FAdoptedBlender& Adopted)
		{
			if (Adopted.UserIndex != SIZE_MAX)
			{
				Quit(UserBlenders[Adopted.UserIndex]);
			}
			else
			{
				Close(Adopted.Window);
			}
			const int32 Port = Adopted.Port;
			EXPECT_TRUE(WaitUntil([Port]() { return NothingListensOn(Port); })) << "the adopted Blender never let go of its port";
		}

		static FString AdoptedSessionOrNull()
		{
			FString Error;
			const TSharedPtr<FBlenderSession> Session = FBlenderSessionManager::Get().GetGuiSession(false, Error);
			return Session.IsValid() ? FString(FBlenderSession::KindName(Session->Kind)) : Error;
		}

		// The sessions the status lists, as "<kind> <state> <port>".
		static std::vector<std::string> Listed()
		{
			std::vector<std::string> Entries;
			const TSharedRef<FJsonObject> Status = FBlenderSessionManager::Get().GetSessionsJson();
			for (const TSharedPtr<FJsonValue>& Value : Status->GetArrayField(TEXT("sessions")))
			{
				const TSharedPtr<FJsonObject> Entry = Value->AsObject();
				const int32 Port = Entry->HasField(TEXT("port")) ? static_cast<int32>(Entry->GetNumberField(TEXT("port"))) : 0;
				Entries.push_back(Str(Entry, TEXT("kind")) + " " + Str(Entry, TEXT("state")) + " " + std::to_string(Port));
			}
			return Entries;
		}

		// blender.stop with Params, checked against what it answers (Stopped) and whether Process is quit.
		static void StopEndsAs(const std::string& Params, const std::string& Stopped, bool bQuit, FProcHandle* Process)
		{
			const FTessaronActionResult Stop = FBlenderLifecycleActions::HandleStop(Json(Params.c_str()));
			ASSERT_TRUE(Stop.bSuccess) << U8(Stop.ErrorMessage);
			EXPECT_EQ(Text(Stop.Result), Stopped);
			EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
			if (bQuit)
			{
				EXPECT_TRUE(WaitUntil([Process]() { return !FPlatformProcess::IsProcRunning(*Process); })) << "the window was not quit";
			}
			else
			{
				EXPECT_TRUE(FPlatformProcess::IsProcRunning(*Process)) << "a Blender the stop should have left open was quit";
			}
		}

		void EndRow()
		{
			FBlenderSessionManager::Get().Stop(TEXT("all"), true);
			EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
			for (FProcHandle& Handle : UserBlenders)
			{
				if (Handle.IsValid() && FPlatformProcess::IsProcRunning(Handle))
				{
					Quit(Handle);
				}
			}
			const int32 First = PortMin;
			const int32 Last = PlainPort;
			EXPECT_TRUE(WaitUntil([First, Last]() {
				for (int32 Port = First; Port <= Last; ++Port)
				{
					if (!NothingListensOn(Port))
					{
						return false;
					}
				}
				return true;
			})) << "a Blender of the row still holds its port";
			for (const char* Log : {"calls.log", "requests.log", "release"})
			{
				std::filesystem::remove(Temp.Path(std::string("Blender/") + Log));
			}
		}
	};

	// The adopted Blender quits and another Blender takes its port: the status lists it as gone (once), a send on the
	// session a job still holds says it has quit, a call finds no window (it never adopts another project's), and a
	// call with auto_launch starts this project's own window; the Blender on the port now is configured with nothing
	// and runs nothing. Beside them, the adopted Blender still running is used, and one whose port nobody took is said
	// to be gone as before.
	TEST_F(FAdoptedBlenderTest, WhatTakesThePortOfAnAdoptedBlenderThatQuitGetsNothing)
	{
		enum class EThen
		{
			StillRunning,
			ClosedNothingTookItsPort,
			ClosedPortTakenByAnotherProjectsWindow,
			ClosedPortTakenByAnotherProjectsWorker,
			// The user closes their Blender with the plain add-on and starts another.
			ClosedPortTakenByAnotherPlainAddon,
		};
		struct FCase
		{
			const char* Name;
			EAdopted Adopted;
			EThen Then;
		};
		const FCase Cases[] = {
			{"this project's window, still running", EAdopted::ThisProjectsWindow, EThen::StillRunning},
			{"this project's window closed, its port free", EAdopted::ThisProjectsWindow, EThen::ClosedNothingTookItsPort},
			{"this project's window closed, its port taken by another project's window", EAdopted::ThisProjectsWindow,
				EThen::ClosedPortTakenByAnotherProjectsWindow},
			{"this project's window closed, its port taken by another project's worker", EAdopted::ThisProjectsWindow,
				EThen::ClosedPortTakenByAnotherProjectsWorker},
			{"the user's window, still running", EAdopted::UsersWindow, EThen::StillRunning},
			{"the user's window closed, its port free", EAdopted::UsersWindow, EThen::ClosedNothingTookItsPort},
			{"the user's window closed, its port taken by another project's window", EAdopted::UsersWindow,
				EThen::ClosedPortTakenByAnotherProjectsWindow},
			{"the user's window closed, its port taken by another project's worker", EAdopted::UsersWindow, EThen::ClosedPortTakenByAnotherProjectsWorker},
			{"the user's plain add-on, still running", EAdopted::UsersPlainAddon, EThen::StillRunning},
			{"the user's plain add-on closed, another started on its port", EAdopted::UsersPlainAddon, EThen::ClosedPortTakenByAnotherPlainAddon},
		};
		int32 Round = 0;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			const std::string Folder = "Adopted" + std::to_string(++Round);
			[&]() {
				FAdoptedBlender Adopted = Adopt(Case.Adopted, Folder, PortMin + 1);
				ASSERT_NE(Adopted.Port, 0);
				// What a job that found the session before the user closed it still holds.
				FString Error;
				const TSharedPtr<FBlenderSession> Held = FBlenderSessionManager::Get().GetGuiSession(false, Error);
				ASSERT_TRUE(Held.IsValid()) << U8(Error);
				ASSERT_EQ(Held->Kind, EBlenderSessionKind::External);
				const std::string Port = std::to_string(Adopted.Port);

				std::string TakerFake;
				if (Case.Then != EThen::StillRunning)
				{
					CloseAdopted(Adopted);
				}
				if (Case.Then == EThen::ClosedPortTakenByAnotherProjectsWindow || Case.Then == EThen::ClosedPortTakenByAnotherProjectsWorker)
				{
					const char* Mode = Case.Then == EThen::ClosedPortTakenByAnotherProjectsWorker ? "worker" : "gui";
					StartBridgeBlender("Taker" + std::to_string(Round), "{}", Mode, EProject::Other, Adopted.Port);
					TakerFake = UserFakes.back();
				}
				else if (Case.Then == EThen::ClosedPortTakenByAnotherPlainAddon)
				{
					StartUserBlender("Taker" + std::to_string(Round), "{}", true, 0);
					TakerFake = UserFakes.back();
				}
				const bool bGone = Case.Then != EThen::StillRunning;
				const std::string GoneText = U8(FBlenderSessionManager::DescribeGone(Adopted.Port));

				// The status: gone once, then not listed; or listed as it runs.
				if (bGone)
				{
					EXPECT_EQ(Listed(), std::vector<std::string>{"external gone " + Port});
					EXPECT_EQ(Listed(), std::vector<std::string>{});
				}
				else
				{
					EXPECT_EQ(Listed(), std::vector<std::string>{"external ready " + Port});
				}

				// The session a job holds: its next command reconnects only to the Blender it is.
				TSharedPtr<FJsonObject> Result;
				const bool bSent = FBlenderSessionManager::Get().SendCommand(Held, TEXT("get_scene_info"), nullptr, 30.0, Result, Error);
				EXPECT_EQ(bSent, !bGone) << U8(Error);
				if (bGone)
				{
					EXPECT_EQ(U8(Error), GoneText + " It is forgotten; the next call looks for another or starts one.");
					EXPECT_EQ(GoneText.find("another program listens") != std::string::npos, !TakerFake.empty()) << GoneText;
				}

				// A call without auto_launch: no window of this project's or the user's is there any more.
				if (Case.Then == EThen::ClosedPortTakenByAnotherPlainAddon)
				{
					// The user's other Blender is another Blender the user started: found at the next look (the ports
					// are looked at once every 2 s at most) and used, as any such.
					FTessaronActionResult Call;
					EXPECT_TRUE(WaitUntil([&Call]() {
						Call = SceneInfo(false);
						return Call.bSuccess;
					})) << U8(Call.ErrorMessage);
				}
				else
				{
					const FTessaronActionResult Call = RetryWhileStarting([]() { return SceneInfo(false); });
					if (bGone)
					{
						EXPECT_EQ(U8(Call.ErrorMessage), U8(FBlenderSessionManager::NoGuiSessionError));
					}
					else
					{
						EXPECT_TRUE(Call.bSuccess) << U8(Call.ErrorMessage);
					}
				}

				// With auto_launch, this project's own window is started and gets the call.
				const size_t StartsBefore = OwnStarts();
				const FTessaronActionResult Launched = RetryWhileStarting([]() { return SceneInfo(true); });
				EXPECT_TRUE(Launched.bSuccess) << U8(Launched.ErrorMessage);
				const bool bOwnStarted = bGone && Case.Then != EThen::ClosedPortTakenByAnotherPlainAddon;
				EXPECT_EQ(OwnStarts(), StartsBefore + (bOwnStarted ? 1 : 0));
				const TSharedPtr<FJsonObject> Listed = FirstListedSession();
				EXPECT_EQ(Str(Listed, TEXT("kind")), bOwnStarted ? "gui" : "external");

				if (!TakerFake.empty() && Case.Then != EThen::ClosedPortTakenByAnotherPlainAddon)
				{
					EXPECT_EQ(WorkSentTo(TakerFake), std::vector<std::string>{}) << "another project's Blender was configured or given work";
				}
				if (!bGone)
				{
					const std::vector<std::string> Work = WorkSentTo(Adopted.Fake);
					EXPECT_NE(std::find(Work.begin(), Work.end(), "get_scene_info"), Work.end()) << "the adopted Blender got no call";
				}
				Close(Adopted.Window);
			}();
			EndRow();
		}
	}

	// A job (execute_blender_code) as the first call after the adopted Blender quit: it says so, as any other call
	// does, in its reply and in its error when no Blender comes of its wait; what took the port gets nothing. Beside
	// it: with the port free the call is refused at once, saying so; the user's own Blender reopened on that port is
	// found and runs the job; with auto_launch this project's own window is started for it; the adopted Blender still
	// running runs it, and nothing is said.
	TEST_F(FAdoptedBlenderTest, AJobAsTheFirstCallAfterTheAdoptedBlenderQuitSaysSo)
	{
		enum class EThen
		{
			StillRunning,
			ClosedPortFree,
			ClosedPortTakenByAnotherProjectsWindow,
			// The user closes their Blender and opens another with the add-on, on the same port.
			ClosedUserReopensOnItsPort,
		};
		enum class EEnd
		{
			RefusedAtOnce,
			Fails,
			RunsInTheAdopted,
			RunsInTheReopened,
			RunsInAnOwnWindow,
		};
		struct FCase
		{
			const char* Name;
			EAdopted Adopted;
			EThen Then;
			bool bAutoLaunch;
			EEnd End;
		};
		const FCase Cases[] = {
			{"this project's window closed, its port taken by another project's window", EAdopted::ThisProjectsWindow,
				EThen::ClosedPortTakenByAnotherProjectsWindow, false, EEnd::Fails},
			{"the user's window closed, its port taken by another project's window", EAdopted::UsersWindow, EThen::ClosedPortTakenByAnotherProjectsWindow,
				false, EEnd::Fails},
			{"the user's window closed, its port free", EAdopted::UsersWindow, EThen::ClosedPortFree, false, EEnd::RefusedAtOnce},
			{"the user's window closed, the user's Blender reopened on its port", EAdopted::UsersWindow, EThen::ClosedUserReopensOnItsPort, false,
				EEnd::RunsInTheReopened},
			{"this project's window closed, auto_launch", EAdopted::ThisProjectsWindow, EThen::ClosedPortFree, true, EEnd::RunsInAnOwnWindow},
			{"this project's window still running", EAdopted::ThisProjectsWindow, EThen::StillRunning, false, EEnd::RunsInTheAdopted},
		};
		int32 Round = 0;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			const std::string Folder = "Job" + std::to_string(++Round);
			[&]() {
				FAdoptedBlender Adopted = Adopt(Case.Adopted, Folder, PortMin + 1);
				ASSERT_NE(Adopted.Port, 0);
				std::string OtherFake;
				if (Case.Then != EThen::StillRunning)
				{
					CloseAdopted(Adopted);
				}
				if (Case.Then == EThen::ClosedPortTakenByAnotherProjectsWindow)
				{
					StartBridgeBlender("Taker" + std::to_string(Round), "{}", "gui", EProject::Other, Adopted.Port);
					OtherFake = UserFakes.back();
				}
				else if (Case.Then == EThen::ClosedUserReopensOnItsPort)
				{
					StartBridgeBlender("Reopened" + std::to_string(Round), "{}", "gui", EProject::None, Adopted.Port);
					OtherFake = UserFakes.back();
				}
				const std::string GoneText = Case.Then == EThen::StillRunning ? std::string() : U8(FBlenderSessionManager::DescribeGone(Adopted.Port));
				// Past the pause between looks for a Blender the user started: the call looks at once.
				FBlenderSessionManager::Get().ResetForTests();
				const size_t StartsBefore = OwnStarts();

				const FTessaronActionResult Call = FTessaronBlenderSceneActions::HandleSceneAction(TEXT("execute_blender_code"),
					EBlenderSceneActionKind::CodeJob, Json(Case.bAutoLaunch ? "{\"code\": \"x = 1\"}" : "{\"code\": \"x = 1\", \"auto_launch\": false}"));
				if (Case.End == EEnd::RefusedAtOnce)
				{
					EXPECT_FALSE(Call.bSuccess);
					EXPECT_EQ(U8(Call.ErrorMessage), GoneText + " " + U8(FBlenderSessionManager::NoGuiSessionError));
					return;
				}
				ASSERT_TRUE(Call.bSuccess) << U8(Call.ErrorMessage);
				EXPECT_EQ(Str(Call.Result, TEXT("status")), "queued");
				EXPECT_EQ(Call.Result->HasField(TEXT("note")) ? Str(Call.Result, TEXT("note")) : std::string(), GoneText)
					<< "what the reply says of the adopted Blender";
				const FString JobId = Call.Result->GetStringField(TEXT("job_id"));
				FTessaronAsyncJob Job;
				ASSERT_TRUE(WaitUntil([&]() { return FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job) && FTessaronAsyncJobRegistry::IsTerminal(Job.Status); }))
					<< "the job never ended";
				if (Case.End == EEnd::Fails)
				{
					EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
					EXPECT_EQ(U8(Job.Error), GoneText + " " + U8(FBlenderSessionManager::NoGuiSessionError));
					EXPECT_EQ(WorkSentTo(OtherFake), std::vector<std::string>{}) << "another project's Blender was configured or given work";
					EXPECT_EQ(OwnStarts(), StartsBefore) << "a Blender was started without auto_launch";
					return;
				}
				EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
				const std::string RanIn = Case.End == EEnd::RunsInTheReopened ? OtherFake : Adopted.Fake;
				const std::vector<std::string> Work = WorkSentTo(RanIn);
				EXPECT_NE(std::find(Work.begin(), Work.end(), "execute_blender_code"), Work.end()) << "the job ran elsewhere";
				EXPECT_EQ(OwnStarts(), StartsBefore + (Case.End == EEnd::RunsInAnOwnWindow ? 1 : 0));
				EXPECT_EQ(Str(FirstListedSession(), TEXT("kind")), Case.End == EEnd::RunsInAnOwnWindow ? "gui" : "external");
			}();
			EndRow();
		}
	}

	// A window adopted while busy (a long command held it when the editor restarted) that the user then closes is
	// said to be gone as any adopted Blender that quit: the status lists it as gone once, or the next call says it has
	// quit; what took its port gets nothing. Beside them, the busy window whose command ends is used, and listed
	// ready.
	TEST_F(FAdoptedBlenderTest, ABusyAdoptedBlenderThatQuitIsSaidToBeGone)
	{
		enum class EThen
		{
			CommandEnds,
			Closed,
			ClosedPortTakenByAnotherProjectsWindow,
		};
		struct FCase
		{
			const char* Name;
			bool bThisProjects;
			EThen Then;
			// Asked next: the status, else a call.
			bool bStatusFirst;
		};
		const FCase Cases[] = {
			{"this project's busy window closed, then the status", true, EThen::Closed, true},
			{"this project's busy window closed, then a call", true, EThen::Closed, false},
			{"the user's busy window closed, then a call", false, EThen::Closed, false},
			{"the user's busy window closed, its port taken by another project's window, then a call", false,
				EThen::ClosedPortTakenByAnotherProjectsWindow, false},
			{"the user's busy window, its command ends, then the status", false, EThen::CommandEnds, true},
			{"this project's busy window, its command ends, then a call", true, EThen::CommandEnds, false},
		};
		const char* const Held = "{\"one_main_thread\": true, \"behaviour\": {\"spin\": \"hold\"}}";
		int32 Round = 0;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			const std::string Folder = "Busy" + std::to_string(++Round);
			std::thread Long;
			FProcHandle Window;
			std::string Release;
			[&]() {
				int32 Port = 0;
				std::string Fake;
				size_t UserIndex = SIZE_MAX;
				if (Case.bThisProjects)
				{
					Script(OwnFake, Held);
					const TSharedPtr<FBlenderSession> Session = LaunchWindow(Window);
					ASSERT_TRUE(Session.IsValid());
					Port = Session->Port;
					Fake = OwnFake;
					Release = Temp.Path("Blender/release");
				}
				else
				{
					Port = PortMin + 1;
					UserIndex = StartBridgeBlender(Folder, Held, "gui", EProject::None, Port);
					Fake = UserFakes.back();
					Release = Temp.Path(Folder + "/release");
				}
				Long = StartLongCommand(Port, Fake, Release);
				RestartEditor();
				const FTessaronActionResult Found = RetryWhileStarting([]() { return SceneInfo(false); });
				ASSERT_EQ(U8(Found.ErrorMessage), U8(FString::Printf(FBlenderSessionManager::FoundBusyError, Port)));
				FString Error;
				const TSharedPtr<FBlenderSession> Adopted = FBlenderSessionManager::Get().GetGuiSession(false, Error);
				ASSERT_TRUE(Adopted.IsValid() && Adopted->bFoundBusy) << U8(Error);

				std::string TakerFake;
				if (Case.Then == EThen::CommandEnds)
				{
					OsTest::WriteBytes(Release, "");
				}
				else
				{
					if (UserIndex != SIZE_MAX)
					{
						Quit(UserBlenders[UserIndex]);
					}
					else
					{
						Close(Window);
					}
					ASSERT_TRUE(WaitUntil([Port]() { return NothingListensOn(Port); }));
					if (Case.Then == EThen::ClosedPortTakenByAnotherProjectsWindow)
					{
						StartBridgeBlender("Taker" + std::to_string(Round), "{}", "gui", EProject::Other, Port);
						TakerFake = UserFakes.back();
					}
				}
				Long.join();
				// The watch of the busy window has heard it answer, or seen it gone.
				ASSERT_TRUE(WaitUntil([&Adopted]() { return !Adopted->bStillBusy && !Adopted->bBusyWatch; }));
				const bool bGone = Case.Then != EThen::CommandEnds;
				const std::string PortText = std::to_string(Port);
				if (Case.bStatusFirst)
				{
					EXPECT_EQ(Listed(), std::vector<std::string>{std::string(bGone ? "external gone " : "external ready ") + PortText});
					EXPECT_EQ(Listed(), bGone ? std::vector<std::string>{} : std::vector<std::string>{"external ready " + PortText});
				}
				else
				{
					const FTessaronActionResult Call = SceneInfo(false);
					if (bGone)
					{
						EXPECT_FALSE(Call.bSuccess);
						EXPECT_EQ(U8(Call.ErrorMessage).rfind(U8(FBlenderSessionManager::DescribeGone(Port)) + " ", 0), 0u) << U8(Call.ErrorMessage);
						// Said once.
						EXPECT_EQ(U8(RetryWhileStarting([]() { return SceneInfo(false); }).ErrorMessage), U8(FBlenderSessionManager::NoGuiSessionError));
					}
					else
					{
						EXPECT_TRUE(Call.bSuccess) << U8(Call.ErrorMessage);
						const std::vector<std::string> Work = WorkSentTo(Fake);
						EXPECT_NE(std::find(Work.begin(), Work.end(), "get_scene_info"), Work.end()) << "the call went elsewhere";
					}
				}
				if (!TakerFake.empty())
				{
					EXPECT_EQ(WorkSentTo(TakerFake), std::vector<std::string>{}) << "another project's Blender was configured or given work";
				}
				EXPECT_EQ(OwnStarts(), Case.bThisProjects ? 1u : 0u) << "a Blender was started without auto_launch";
			}();
			if (!Release.empty())
			{
				OsTest::WriteBytes(Release, "");
			}
			if (Long.joinable())
			{
				Long.join();
			}
			Close(Window);
			EndRow();
		}
	}

	// A launch after the adopted Blender quit, its port taken by another project's window: the launch starts this
	// project's own window and never reports the other as already running. Beside it: the adopted window still there
	// is used, and one whose port is free is replaced by a window of the editor's own, as before.
	TEST_F(FAdoptedBlenderTest, ALaunchAfterTheAdoptedBlenderQuitNeverReportsWhatTookItsPort)
	{
		struct FCase
		{
			const char* Name;
			EAdopted Adopted;
			bool bClosed;
			bool bTaken;
		};
		const FCase Cases[] = {
			{"this project's window closed, its port taken by another project's window", EAdopted::ThisProjectsWindow, true, true},
			{"the user's window closed, its port taken by another project's window", EAdopted::UsersWindow, true, true},
			{"this project's window closed, its port free", EAdopted::ThisProjectsWindow, true, false},
			{"this project's window still running", EAdopted::ThisProjectsWindow, false, false},
			{"the user's window still running", EAdopted::UsersWindow, false, false},
		};
		int32 Round = 0;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			const std::string Folder = "Launch" + std::to_string(++Round);
			[&]() {
				FAdoptedBlender Adopted = Adopt(Case.Adopted, Folder, PortMin + 1);
				ASSERT_NE(Adopted.Port, 0);
				std::string TakerFake;
				if (Case.bClosed)
				{
					CloseAdopted(Adopted);
				}
				if (Case.bTaken)
				{
					StartBridgeBlender("Taker" + std::to_string(Round), "{}", "gui", EProject::Other, Adopted.Port);
					TakerFake = UserFakes.back();
				}
				const size_t StartsBefore = OwnStarts();
				const FTessaronAsyncJob Job = LaunchToItsEnd();
				ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
				const int32 LaunchedOn = static_cast<int32>(Job.Result->GetNumberField(TEXT("port")));
				if (Case.bClosed)
				{
					EXPECT_EQ(Str(Job.Result, TEXT("kind")), "gui");
					EXPECT_FALSE(Job.Result->HasField(TEXT("already_running")));
					EXPECT_EQ(OwnStarts(), StartsBefore + 1);
					if (Case.bTaken)
					{
						EXPECT_NE(LaunchedOn, Adopted.Port);
					}
				}
				else
				{
					EXPECT_EQ(Str(Job.Result, TEXT("kind")), "external");
					EXPECT_EQ(LaunchedOn, Adopted.Port);
					EXPECT_EQ(OwnStarts(), StartsBefore);
				}
				const FTessaronActionResult Sent = SceneInfo(false);
				EXPECT_TRUE(Sent.bSuccess) << U8(Sent.ErrorMessage);
				if (!TakerFake.empty())
				{
					EXPECT_EQ(WorkSentTo(TakerFake), std::vector<std::string>{}) << "another project's Blender was configured or given work";
				}
				Close(Adopted.Window);
			}();
			EndRow();
		}
	}

	// A launch as the first call after the adopted Blender quit says so, as any other call does: in its reply's note,
	// and in its job's error when no Blender comes of it (also the launch that waits); the status lists it no more.
	// Beside them: a launch with nothing adopted, or with the adopted Blender still running (already_running), says
	// nothing of a quit.
	TEST_F(FAdoptedBlenderTest, ALaunchAsTheFirstCallAfterTheAdoptedBlenderQuitSaysSo)
	{
		enum class EThen
		{
			NothingAdopted,
			StillRunning,
			ClosedPortFree,
			ClosedPortTakenByAnotherProjectsWindow,
			// Closed, and this editor's own window then fails to start.
			ClosedOwnStartFails,
		};
		struct FCase
		{
			const char* Name;
			EAdopted Adopted;
			EThen Then;
			// LaunchGui, which waits, rather than blender.launch.
			bool bWaits;
		};
		const FCase Cases[] = {
			{"this project's window closed, its port free", EAdopted::ThisProjectsWindow, EThen::ClosedPortFree, false},
			{"the user's window closed, its port taken by another project's window", EAdopted::UsersWindow, EThen::ClosedPortTakenByAnotherProjectsWindow,
				false},
			{"this project's window closed, the own window fails to start", EAdopted::ThisProjectsWindow, EThen::ClosedOwnStartFails, false},
			{"this project's window closed, the own window fails to start, a launch that waits", EAdopted::ThisProjectsWindow, EThen::ClosedOwnStartFails,
				true},
			{"nothing adopted", EAdopted::ThisProjectsWindow, EThen::NothingAdopted, false},
			{"this project's window still running", EAdopted::ThisProjectsWindow, EThen::StillRunning, false},
			{"the user's window still running", EAdopted::UsersWindow, EThen::StillRunning, false},
		};
		int32 Round = 0;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			const std::string Folder = "LaunchSays" + std::to_string(++Round);
			FAdoptedBlender Adopted;
			[&]() {
				std::string TakerFake;
				std::string GoneText;
				if (Case.Then != EThen::NothingAdopted)
				{
					Adopted = Adopt(Case.Adopted, Folder, PortMin + 1);
					ASSERT_NE(Adopted.Port, 0);
				}
				if (Case.Then != EThen::NothingAdopted && Case.Then != EThen::StillRunning)
				{
					CloseAdopted(Adopted);
					if (Case.Then == EThen::ClosedPortTakenByAnotherProjectsWindow)
					{
						StartBridgeBlender("Taker" + std::to_string(Round), "{}", "gui", EProject::Other, Adopted.Port);
						TakerFake = UserFakes.back();
					}
					GoneText = U8(FBlenderSessionManager::DescribeGone(Adopted.Port));
				}
				Script(OwnFake, Case.Then == EThen::ClosedOwnStartFails ? "{\"ready\": \"exit\"}" : "{}");
				const bool bFails = Case.Then == EThen::ClosedOwnStartFails;
				if (Case.bWaits)
				{
					FString Error;
					const TSharedPtr<FBlenderSession> Session = FBlenderSessionManager::Get().LaunchGui(FBlenderLaunchOptions(), Error);
					EXPECT_FALSE(Session.IsValid());
					EXPECT_EQ(U8(Error).rfind(GoneText + " ", 0), 0u) << U8(Error);
					EXPECT_EQ(Listed(), std::vector<std::string>{});
					return;
				}
				const FTessaronActionResult Launch = FBlenderLifecycleActions::HandleLaunch(Json("{}"));
				ASSERT_TRUE(Launch.bSuccess) << U8(Launch.ErrorMessage);
				EXPECT_EQ(Launch.Result->HasField(TEXT("note")) ? Str(Launch.Result, TEXT("note")) : std::string(), GoneText)
					<< "what the launch's reply says of the adopted Blender";
				const FString JobId = Launch.Result->GetStringField(TEXT("job_id"));
				FTessaronAsyncJob Job;
				ASSERT_TRUE(WaitUntil([&]() { return FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job) && FTessaronAsyncJobRegistry::IsTerminal(Job.Status); }))
					<< "the launch never ended";
				if (bFails)
				{
					EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
					EXPECT_EQ(U8(Job.Error).rfind(GoneText + " ", 0), 0u) << U8(Job.Error);
					EXPECT_EQ(Listed(), std::vector<std::string>{});
					return;
				}
				ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
				const bool bRunning = Case.Then == EThen::StillRunning;
				EXPECT_EQ(Str(Job.Result, TEXT("kind")), bRunning ? "external" : "gui");
				EXPECT_EQ(Job.Result->HasField(TEXT("already_running")), bRunning);
				// Said once: the status lists the launched window alone.
				const std::vector<std::string> Sessions = Listed();
				EXPECT_EQ(Sessions.size(), 1u);
				EXPECT_EQ(std::count_if(Sessions.begin(), Sessions.end(), [](const std::string& Entry) { return Entry.find(" gone ") != std::string::npos; }), 0)
					<< "the quit Blender is listed gone after the launch said it";
				if (!TakerFake.empty())
				{
					EXPECT_EQ(WorkSentTo(TakerFake), std::vector<std::string>{}) << "another project's Blender was configured or given work";
				}
			}();
			Close(Adopted.Window);
			EndRow();
		}
	}

	// After a restart, a stop quits this project's window as it did before the restart (asked to quit, or killed when
	// forced), so that the next launch starts a fresh window with the options asked for; a Blender the user started is
	// only disconnected, and the window this editor started in its current run is quit as before. The editor that
	// started a window is known by its process id and when that process started: once it has exited, a process that
	// got its id since is not that editor. A note without the start, or with one that is no start, is judged by the id
	// alone.
	TEST_F(FAdoptedBlenderTest, AStopAfterARestartQuitsThisProjectsWindowAndOnlyLetsGoOfTheUsers)
	{
		enum class EWindow
		{
			ThisProjectsAdoptedByALaunch,
			ThisProjectsAdoptedByASend,
			// Its bridge cannot answer while a command holds it: known by the project's note.
			ThisProjectsFoundBusy,
			// Not found by any call since the restart: the stop is the first call.
			ThisProjectsNotFoundYet,
			// Started and noted by another editor of this project that still runs.
			AnotherRunningEditorsOfThisProject,
			// The same, adopted while that editor ran; then it exits.
			AnotherEditorsOfThisProjectThatExits,
			// Started and noted by another editor of this project; the stop is the first call since the restart.
			AnotherEditorsOfThisProjectNotFoundYet,
			UsersWindow,
			// Started by this editor in its current run: no restart.
			StartedThisRun,
		};
		// What the note of a window another editor started says of when that editor's process started.
		enum class EEditorStart
		{
			// Nothing: a note written before starts were noted.
			NotNoted,
			// The start of the process that has the editor's id: it is that editor, still running.
			ItsOwn,
			// Another start: that editor exited, and its process id is another process's now.
			Another,
			// Another start as a JSON number rather than the text of one: no start.
			NotText,
		};
		struct FCase
		{
			const char* Name;
			EWindow Window;
			const char* Which;
			bool bForce;
			std::string Stopped;
			bool bQuit;
			// Asked to quit (a shutdown command), rather than killed.
			bool bAskedToQuit;
			EEditorStart EditorStart = EEditorStart::NotNoted;
		};
		const std::string Quit = "{\"stopped\":[\"gui\"]}";
		const std::string LetGo = "{\"stopped\":[\"external (disconnected, not quit)\"]}";
		const FCase Cases[] = {
			{"this project's window, adopted by a launch, stop all", EWindow::ThisProjectsAdoptedByALaunch, "all", false, Quit, true, true},
			{"this project's window, adopted by a send, stop gui", EWindow::ThisProjectsAdoptedByASend, "gui", false, Quit, true, true},
			{"this project's window, adopted by a launch, forced", EWindow::ThisProjectsAdoptedByALaunch, "all", true, Quit, true, false},
			{"this project's window, found busy", EWindow::ThisProjectsFoundBusy, "all", false, Quit, true, false},
			{"this project's window, stop worker", EWindow::ThisProjectsAdoptedByALaunch, "worker", false, "{\"stopped\":[]}", false, false},
			{"this project's window, not found since the restart", EWindow::ThisProjectsNotFoundYet, "all", false, Quit, true, true},
			{"this project's window, not found since the restart, stop worker", EWindow::ThisProjectsNotFoundYet, "worker", false, "{\"stopped\":[]}",
				false, false},
			{"the window another editor of this project runs, adopted by a launch", EWindow::AnotherRunningEditorsOfThisProject, "all", false, LetGo, false,
				false},
			{"the window another editor of this project ran, adopted by a launch, that editor exited since", EWindow::AnotherEditorsOfThisProjectThatExits,
				"all", false, Quit, true, true},
			{"the window another editor of this project runs, its start noted, adopted by a launch", EWindow::AnotherRunningEditorsOfThisProject, "all",
				false, LetGo, false, false, EEditorStart::ItsOwn},
			{"the window another editor of this project runs, its start noted, not found since the restart", EWindow::AnotherEditorsOfThisProjectNotFoundYet,
				"all", false, "{\"stopped\":[]}", false, false, EEditorStart::ItsOwn},
			{"the window of an editor of this project whose process id another process holds now, adopted by a launch",
				EWindow::AnotherRunningEditorsOfThisProject, "all", false, Quit, true, true, EEditorStart::Another},
			{"the window of an editor of this project whose process id another process holds now, not found since the restart",
				EWindow::AnotherEditorsOfThisProjectNotFoundYet, "all", false, Quit, true, true, EEditorStart::Another},
			{"the window another editor of this project runs, a start noted that is no start, adopted by a launch",
				EWindow::AnotherRunningEditorsOfThisProject, "all", false, LetGo, false, false, EEditorStart::NotText},
			{"the user's window", EWindow::UsersWindow, "all", false, LetGo, false, false},
			{"the user's window, forced", EWindow::UsersWindow, "all", true, LetGo, false, false},
			{"the window started in this run", EWindow::StartedThisRun, "all", false, Quit, true, true},
		};
		int32 Round = 0;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			const std::string Folder = "Stop" + std::to_string(++Round);
			std::thread Long;
			FProcHandle Window;
			FProcHandle OtherEditor;
			[&]() {
				int32 Port = 0;
				std::string Fake = OwnFake;
				FProcHandle* Process = &Window;
				const bool bOtherEditor = Case.Window == EWindow::AnotherRunningEditorsOfThisProject || Case.Window == EWindow::AnotherEditorsOfThisProjectThatExits
					|| Case.Window == EWindow::AnotherEditorsOfThisProjectNotFoundYet;
				if (Case.Window == EWindow::UsersWindow || bOtherEditor)
				{
					const bool bUsers = Case.Window == EWindow::UsersWindow;
					const size_t Index = StartBridgeBlender(Folder, "{}", "gui", bUsers ? EProject::None : EProject::This, PortMin + 1);
					Port = PortMin + 1;
					Fake = UserFakes.back();
					Process = &UserBlenders[Index];
					if (!bUsers)
					{
						// The editor's process id, held by a process that runs: the editor itself, or one that got its id.
						OtherEditor = FPlatformProcess::CreateProc(TEXT("/bin/sleep"), TEXT("600"), false, true, true, nullptr, 0, nullptr, nullptr);
						ASSERT_TRUE(OtherEditor.IsValid());
						std::string EditorStart;
						if (Case.EditorStart != EEditorStart::NotNoted)
						{
							uint64 Start = 0;
							ASSERT_TRUE(BlenderProcessStart::Read(OtherEditor.Pid, Start));
							const std::string Other = std::to_string(Start + 1);
							if (Case.EditorStart == EEditorStart::ItsOwn)
							{
								EditorStart = "\"" + std::to_string(Start) + "\"";
							}
							else if (Case.EditorStart == EEditorStart::Another)
							{
								EditorStart = "\"" + Other + "\"";
							}
							else
							{
								EditorStart = Other;
							}
						}
						const uint32 WindowPid = BlenderListenerOwner::FindListenerProcess(Port);
						NoteWindow(WindowPid, Port, ProjectFileOf(EProject::This), OtherEditor.Pid, EditorStart, NotedStartOf(WindowPid));
					}
				}
				else
				{
					Script(OwnFake,
						Case.Window == EWindow::ThisProjectsFoundBusy ? "{\"one_main_thread\": true, \"behaviour\": {\"spin\": \"hold\"}, \"identity\": \"silent\"}" : "{}");
					const TSharedPtr<FBlenderSession> Session = LaunchWindow(Window);
					ASSERT_TRUE(Session.IsValid());
					Port = Session->Port;
					if (Case.Window == EWindow::ThisProjectsFoundBusy)
					{
						Long = StartLongCommand(Port, OwnFake, Temp.Path("Blender/release"));
					}
				}
				if (Case.Window != EWindow::StartedThisRun)
				{
					RestartEditor();
					if (Case.Window == EWindow::ThisProjectsNotFoundYet || Case.Window == EWindow::AnotherEditorsOfThisProjectNotFoundYet)
					{
						EXPECT_EQ(Listed(), std::vector<std::string>{}) << "the window was found before the stop";
					}
					else if (Case.Window == EWindow::ThisProjectsAdoptedByASend || Case.Window == EWindow::UsersWindow)
					{
						FTessaronActionResult Adopted;
						EXPECT_TRUE(WaitUntil([&Adopted]() {
							Adopted = SceneInfo(false);
							return Adopted.bSuccess;
						})) << U8(Adopted.ErrorMessage);
					}
					else
					{
						const FTessaronAsyncJob Job = LaunchToItsEnd();
						if (Case.Window == EWindow::ThisProjectsFoundBusy)
						{
							EXPECT_EQ(U8(Job.Error), U8(FString::Printf(FBlenderSessionManager::FoundBusyError, Port)));
						}
						else
						{
							ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
							EXPECT_EQ(Str(Job.Result, TEXT("kind")), "external");
							// What the launch says a stop will do with the window it found.
							const std::string Note = Str(Job.Result, TEXT("note"));
							if (Case.bQuit && Case.Window != EWindow::AnotherEditorsOfThisProjectThatExits)
							{
								EXPECT_NE(Note.find("blender.stop quits it"), std::string::npos) << Note;
							}
							else if (bOtherEditor)
							{
								EXPECT_NE(Note.find("blender.stop only disconnects it"), std::string::npos) << Note;
							}
						}
					}
				}
				if (Case.Window == EWindow::AnotherEditorsOfThisProjectThatExits)
				{
					Close(OtherEditor);
					// Asked again, the window is now said to be this project's to quit.
					const FTessaronAsyncJob Again = LaunchToItsEnd();
					ASSERT_EQ(Again.Status, ETessaronAsyncJobStatus::Completed) << U8(Again.Error);
					EXPECT_NE(Str(Again.Result, TEXT("note")).find("blender.stop quits it"), std::string::npos) << Str(Again.Result, TEXT("note"));
				}
				StopEndsAs("{\"which\": \"" + std::string(Case.Which) + "\", \"force\": " + (Case.bForce ? "true" : "false") + "}", Case.Stopped, Case.bQuit,
					Process);
				if (HasFatalFailure())
				{
					return;
				}
				EXPECT_EQ(FakeLog(Fake, "requests.log").find("shutdown") != std::string::npos, Case.bAskedToQuit);

				// The next launch: a fresh window with the options asked for once this project's was quit.
				if (Case.bQuit)
				{
					const size_t StartsBefore = OwnStarts();
					Script(OwnFake, "{}");
					const FTessaronAsyncJob Fresh = LaunchToItsEnd("{\"factory_startup\": true}");
					ASSERT_EQ(Fresh.Status, ETessaronAsyncJobStatus::Completed) << U8(Fresh.Error);
					EXPECT_EQ(Str(Fresh.Result, TEXT("kind")), "gui");
					EXPECT_EQ(OwnStarts(), StartsBefore + 1);
					std::string Calls = FakeLog(OwnFake, "calls.log");
					while (!Calls.empty() && Calls.back() == '\n')
					{
						Calls.pop_back();
					}
					const std::string LastStart = Calls.substr(Calls.rfind('\n') == std::string::npos ? 0 : Calls.rfind('\n') + 1);
					EXPECT_NE(LastStart.find("--factory-startup"), std::string::npos) << "the fresh window was not started with factory_startup: " << LastStart;
				}
			}();
			OsTest::WriteBytes(Temp.Path("Blender/release"), "");
			if (Long.joinable())
			{
				Long.join();
			}
			Close(Window);
			Close(OtherEditor);
			EndRow();
		}
	}

	// The note names the window by its process id and when its process started. Once the noted window has quit, a
	// Blender that got its id and took its port (another project's window or worker, the user's Blender) is not this
	// project's window: a stop as the first call after a restart leaves it running and lists nothing, a launch never
	// takes it for this project's window (busy or not), and a stop after the launch only lets go of it. Beside them,
	// this project's window with the start its editor noted is quit, as the first call and after a launch, and a note
	// written before starts were noted is judged by the id alone, as before.
	TEST_F(FAdoptedBlenderTest, TheNotedWindowIsTheProcessOfItsIdThatStartedWhenItDid)
	{
		enum class EHolder
		{
			// The window this project's editor started and noted before it restarted.
			ThisProjectsWindow,
			OtherProjectsWindow,
			OtherProjectsWorker,
			UsersWindow,
			// A window the user started whose bridge says nothing of itself.
			UsersSilentWindow,
		};
		// What the note says of when the window's process started.
		enum class EStart
		{
			// What the editor wrote: the start of the window's process.
			AsWritten,
			// Another start: the noted window quit, and the Blender on its port got its process id.
			Another,
			// None: a note written before starts were noted.
			NotNoted,
			// A JSON number rather than the text of one.
			NotText,
		};
		struct FCase
		{
			const char* Name;
			EHolder Holder;
			EStart Start;
			// The kind blender.launch ends with before the stop, or null when the stop is the first call.
			const char* LaunchedKind;
			std::string Stopped;
			// Whether the Blender on the noted port is quit.
			bool bQuit;
		};
		const std::string Quit = "{\"stopped\":[\"gui\"]}";
		const std::string LetGo = "{\"stopped\":[\"external (disconnected, not quit)\"]}";
		const std::string Nothing = "{\"stopped\":[]}";
		const FCase Cases[] = {
			{"another project's window with the noted id, another start, stop first", EHolder::OtherProjectsWindow, EStart::Another, nullptr, Nothing, false},
			{"another project's window with the noted id, another start, launch then stop", EHolder::OtherProjectsWindow, EStart::Another, "gui", Quit,
				false},
			{"another project's worker with the noted id, another start, stop first", EHolder::OtherProjectsWorker, EStart::Another, nullptr, Nothing, false},
			{"another project's worker with the noted id, another start, launch then stop", EHolder::OtherProjectsWorker, EStart::Another, "gui", Quit,
				false},
			{"the user's window with the noted id, another start, stop first", EHolder::UsersWindow, EStart::Another, nullptr, Nothing, false},
			{"the user's window with the noted id, another start, launch then stop", EHolder::UsersWindow, EStart::Another, "external", LetGo, false},
			{"the user's window that says nothing, with the noted id, another start, launch then stop", EHolder::UsersSilentWindow, EStart::Another, "gui",
				Quit, false},
			{"this project's window as its editor noted it, stop first", EHolder::ThisProjectsWindow, EStart::AsWritten, nullptr, Quit, true},
			{"this project's window as its editor noted it, launch then stop", EHolder::ThisProjectsWindow, EStart::AsWritten, "external", Quit, true},
			{"this project's window, a note without its start, stop first", EHolder::ThisProjectsWindow, EStart::NotNoted, nullptr, Quit, true},
			{"this project's window, a note without its start, launch then stop", EHolder::ThisProjectsWindow, EStart::NotNoted, "external", Quit, true},
			{"this project's window, a noted start that is no start, stop first", EHolder::ThisProjectsWindow, EStart::NotText, nullptr, Nothing, false},
		};
		const std::string NotePath = ProjectDir + "/Saved/Dravik/Blender/gui_window.json";
		int32 Round = 0;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			const std::string Folder = "Noted" + std::to_string(++Round);
			FProcHandle Window;
			[&]() {
				int32 Port = PortMin + 1;
				std::string Fake = OwnFake;
				FProcHandle* Process = &Window;
				if (Case.Holder == EHolder::ThisProjectsWindow)
				{
					Script(OwnFake, "{}");
					const TSharedPtr<FBlenderSession> Session = LaunchWindow(Window);
					ASSERT_TRUE(Session.IsValid());
					Port = Session->Port;
					const TSharedPtr<FJsonObject> Written = Json(OsTest::ReadBytes(NotePath).c_str());
					EXPECT_EQ("\"" + Str(Written, TEXT("start")) + "\"", NotedStartOf(Session->Pid)) << "the editor did not note when its window started";
				}
				else
				{
					const bool bOther = Case.Holder == EHolder::OtherProjectsWindow || Case.Holder == EHolder::OtherProjectsWorker;
					const char* Config = Case.Holder == EHolder::UsersSilentWindow ? "{\"identity\": \"silent\"}" : "{}";
					const size_t Index = StartBridgeBlender(Folder, Config, Case.Holder == EHolder::OtherProjectsWorker ? "worker" : "gui",
						bOther ? EProject::Other : EProject::None, Port);
					Fake = UserFakes.back();
					Process = &UserBlenders[Index];
				}
				const uint32 Holder = BlenderListenerOwner::FindListenerProcess(Port);
				ASSERT_NE(Holder, 0u);
				// The note as an earlier run of this editor, which has left the window, would have written it.
				const std::string Project = ProjectFileOf(EProject::This);
				const uint32 Editor = FPlatformProcess::GetCurrentProcessId();
				if (Case.Start == EStart::Another)
				{
					NoteWindow(Holder, Port, Project, Editor, "", NotedStartOf(Holder, 1));
				}
				else if (Case.Start == EStart::NotNoted)
				{
					NoteWindow(Holder, Port, Project, Editor);
				}
				else if (Case.Start == EStart::NotText)
				{
					const std::string Start = NotedStartOf(Holder);
					NoteWindow(Holder, Port, Project, Editor, "", Start.substr(1, Start.size() - 2));
				}
				RestartEditor();
				if (Case.LaunchedKind)
				{
					const FTessaronAsyncJob Job = LaunchToItsEnd();
					ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
					EXPECT_EQ(Str(Job.Result, TEXT("kind")), Case.LaunchedKind);
					EXPECT_EQ(static_cast<int32>(Job.Result->GetNumberField(TEXT("port"))) == Port, std::string(Case.LaunchedKind) == "external");
				}
				else
				{
					EXPECT_EQ(Listed(), std::vector<std::string>{}) << "the window was found before the stop";
				}
				StopEndsAs("{\"which\": \"all\"}", Case.Stopped, Case.bQuit, Process);
				if (!Case.bQuit)
				{
					EXPECT_EQ(FakeLog(Fake, "requests.log").find("shutdown"), std::string::npos) << "the Blender on the noted port was asked to quit";
				}
			}();
			Close(Window);
			EndRow();
		}
	}

	// After a restart, this project's window comes before a Blender the user started, whichever port either took: the
	// agent's scene is in its project's window. This project's window busy is said to be busy rather than passed over
	// for the user's. Beside them, the user's window alone, or this project's alone, is used as before.
	TEST_F(FAdoptedBlenderTest, AfterARestartThisProjectsWindowComesBeforeTheUsers)
	{
		struct FCase
		{
			const char* Name;
			bool bUsersWindow;
			bool bUsersLower;
			bool bThisProjectsWindow;
			bool bThisProjectsBusy;
			// How it is found: by blender.launch, or by a call.
			bool bByLaunch;
		};
		const FCase Cases[] = {
			{"the user's window on a lower port, a launch", true, true, true, false, true},
			{"the user's window on a lower port, a call", true, true, true, false, false},
			{"the user's window on a lower port, this project's busy, a launch", true, true, true, true, true},
			{"the user's window on a higher port, a launch", true, false, true, false, true},
			{"the user's window alone, a launch", true, true, false, false, true},
			{"this project's window alone, a launch", false, false, true, false, true},
		};
		int32 Round = 0;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			const std::string Folder = "Order" + std::to_string(++Round);
			const int32 UsersPort = Case.bUsersLower ? PortMin : PortMin + 2;
			std::thread Long;
			FProcHandle Window;
			[&]() {
				int32 WindowPort = 0;
				if (Case.bThisProjectsWindow)
				{
					// The editor's window takes the first port free when it starts: the user's comes after.
					std::unique_ptr<FOtherProgram> Placeholder;
					if (Case.bUsersLower)
					{
						Placeholder = std::make_unique<FOtherProgram>(UsersPort);
						ASSERT_TRUE(Placeholder->bListening);
					}
					Script(OwnFake, Case.bThisProjectsBusy ? "{\"one_main_thread\": true, \"behaviour\": {\"spin\": \"hold\"}}" : "{}");
					const TSharedPtr<FBlenderSession> Session = LaunchWindow(Window);
					ASSERT_TRUE(Session.IsValid());
					WindowPort = Session->Port;
					ASSERT_EQ(WindowPort < UsersPort, !Case.bUsersLower);
					if (Case.bThisProjectsBusy)
					{
						Long = StartLongCommand(WindowPort, OwnFake, Temp.Path("Blender/release"));
					}
				}
				std::string UsersFake;
				if (Case.bUsersWindow)
				{
					StartBridgeBlender(Folder, "{}", "gui", EProject::None, UsersPort);
					UsersFake = UserFakes.back();
				}
				RestartEditor();
				const int32 Expected = Case.bThisProjectsWindow ? WindowPort : UsersPort;
				if (Case.bThisProjectsBusy)
				{
					const FTessaronAsyncJob Job = LaunchToItsEnd();
					EXPECT_EQ(U8(Job.Error), U8(FString::Printf(FBlenderSessionManager::FoundBusyError, WindowPort)));
					OsTest::WriteBytes(Temp.Path("Blender/release"), "");
					Long.join();
					EXPECT_TRUE(WaitUntil([]() { return !FBlenderLifecycleActions::HandleLaunch(Json("{}")).ErrorMessage.StartsWith(TEXT("The Blender on ")); }))
						<< "still said to be busy";
				}
				if (Case.bByLaunch)
				{
					const FTessaronAsyncJob Job = LaunchToItsEnd();
					ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
					EXPECT_EQ(Str(Job.Result, TEXT("kind")), "external");
					EXPECT_EQ(static_cast<int32>(Job.Result->GetNumberField(TEXT("port"))), Expected);
				}
				const FTessaronActionResult Sent = RetryWhileStarting([]() { return SceneInfo(false); });
				EXPECT_TRUE(Sent.bSuccess) << U8(Sent.ErrorMessage);
				const TSharedPtr<FJsonObject> Listed = FirstListedSession();
				EXPECT_EQ(Listed.IsValid() ? static_cast<int32>(Listed->GetNumberField(TEXT("port"))) : 0, Expected);
				EXPECT_EQ(OwnStarts(), Case.bThisProjectsWindow ? 1u : 0u) << "a window was started beside the one there";
				if (!UsersFake.empty() && Case.bThisProjectsWindow)
				{
					EXPECT_EQ(WorkSentTo(UsersFake), std::vector<std::string>{}) << "the user's Blender got the call";
				}
			}();
			OsTest::WriteBytes(Temp.Path("Blender/release"), "");
			if (Long.joinable())
			{
				Long.join();
			}
			Close(Window);
			EndRow();
		}
	}

	// A Blender is the process the system names as the holder of its port, whatever it says of its own process id (a
	// Blender in a sandbox's process namespace of its own counts from 1): it is adopted, and said to be gone once that
	// process has quit.
	TEST_F(FAdoptedBlenderTest, ABlenderIsTheProcessTheSystemNamesWhateverItSaysOfItself)
	{
		struct FCase
		{
			const char* Name;
			EProject Project;
			// The process id its bridge says, when it says another than its own.
			const char* SaidPid;
		};
		const FCase Cases[] = {
			{"the user's window, saying its own process id", EProject::None, nullptr},
			{"the user's window in a process namespace of its own", EProject::None, "1"},
			{"this project's window in a process namespace of its own", EProject::This, "1"},
			{"the user's window saying another running process's id", EProject::None, "self"},
		};
		int32 Round = 0;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			const std::string Folder = "Said" + std::to_string(++Round);
			const std::string SaidPid = !Case.SaidPid ? std::string() : std::string(Case.SaidPid) == "self" ? std::to_string(FPlatformProcess::GetCurrentProcessId())
																										  : std::string(Case.SaidPid);
			const std::string Config = SaidPid.empty() ? std::string("{}") : "{\"identity_pid\": " + SaidPid + "}";
			const int32 Port = PortMin + 1;
			[&]() {
				const size_t Index = StartBridgeBlender(Folder, Config, "gui", Case.Project, Port);
				RestartEditor();
				const FTessaronAsyncJob Job = LaunchToItsEnd();
				ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
				EXPECT_EQ(Str(Job.Result, TEXT("kind")), "external");
				EXPECT_EQ(static_cast<int32>(Job.Result->GetNumberField(TEXT("port"))), Port);
				EXPECT_EQ(OwnStarts(), 0u) << "a window was started beside it";
				const FTessaronActionResult Sent = SceneInfo(false);
				EXPECT_TRUE(Sent.bSuccess) << U8(Sent.ErrorMessage);
				Quit(UserBlenders[Index]);
				EXPECT_TRUE(WaitUntil([Port]() { return NothingListensOn(Port); }));
				EXPECT_EQ(Listed(), std::vector<std::string>{"external gone " + std::to_string(Port)});
			}();
			EndRow();
		}
	}
}
