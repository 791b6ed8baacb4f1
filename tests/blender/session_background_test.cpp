// Sessions that must not hold the editor: a Blender that hangs in its start, one asked to quit, an adoption probe
// that waits, and an interactive Blender that timed out and stays busy.
#include "session_test_fixture.h"

#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace
{
	using namespace BlenderTest;

	// Runs Work on a thread of its own, as the editor's thread would while another thread waits on Blender
	// (bWaitEnded turns true when that wait ends), and expects Work to be done first. The thread is returned to be
	// joined once the wait has been released.
	std::thread ExpectAnswersMeanwhile(std::function<void()> Work, const std::atomic<bool>& bWaitEnded)
	{
		const auto bAnswered = std::make_shared<std::atomic<bool>>(false);
		std::thread Thread([Work, bAnswered]() {
			Work();
			*bAnswered = true;
		});
		EXPECT_TRUE(WaitUntil([&]() { return bAnswered->load() || bWaitEnded.load(); })) << "the editor's thread still waits";
		EXPECT_TRUE(bAnswered->load() && !bWaitEnded.load()) << "the editor's thread answered only once the wait had ended";
		return Thread;
	}

	// A Blender that printed its version and then hangs in its start: the status (which lists it as starting), the
	// idle tick and every other caller of the manager answer at once meanwhile. A second caller for the same slot waits for the same start
	// instead of starting a second Blender, and a stop ends the start.
	TEST_F(FBlenderSessionTest, NothingWaitsOnABlenderThatHangsInItsStart)
	{
		struct FCase
		{
			const char* Name;
			const TCHAR* Which;
			EBlenderSessionKind Kind;
			std::function<TSharedPtr<FBlenderSession>(FString&)> Starter;
			std::function<TSharedPtr<FBlenderSession>(FString&)> Joiner;
			// What other callers get at once while it starts: {call, expected error}.
			std::vector<std::pair<std::function<TSharedPtr<FBlenderSession>(FString&)>, std::string>> Refused;
		};
		FBlenderSessionManager& Manager = FBlenderSessionManager::Get();
		const auto Worker = [&Manager](FString& Error) { return Manager.GetWorker(true, Error); };
		const auto NoAutoStartWorker = [&Manager](FString& Error) { return Manager.GetWorker(false, Error); };
		const auto Launch = [&Manager](FString& Error) { return Manager.LaunchGui(FBlenderLaunchOptions(), Error); };
		const auto AutoGui = [&Manager](FString& Error) { return Manager.GetGuiSession(true, Error); };
		const auto WaitForGui = [&Manager](FString& Error) { return Manager.WaitForGuiSession(true, Error); };
		const auto Gui = [&Manager](FString& Error) { return Manager.GetGuiSession(false, Error); };
		const auto WorkerNoWait = [&Manager](FString& Error) { return Manager.GetWorkerOrStartIt(Error); };
		// blender.launch from the editor's thread: a launch under way is joined, the answer coming at once (no error)
		// and the outcome later.
		const auto LaunchInBackground = [&Manager](FString& Error) {
			Manager.LaunchGuiInBackground(FBlenderLaunchOptions(), nullptr, Error);
			return TSharedPtr<FBlenderSession>();
		};
		const FCase Cases[] = {
			{"worker", TEXT("worker"), EBlenderSessionKind::Worker, Worker, Worker,
				{{NoAutoStartWorker, "no worker running"}, {WorkerNoWait, U8(FBlenderSessionManager::WorkerStartingError)}}},
			{"gui", TEXT("gui"), EBlenderSessionKind::Gui, Launch, WaitForGui,
				{{LaunchInBackground, ""},
					{Gui, U8(FBlenderSessionManager::GuiStartingError)}, {AutoGui, U8(FBlenderSessionManager::GuiStartingError)}}},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			UseFake("{\"ready\": \"silent\"}");
			std::filesystem::remove(Temp.Path("Blender/calls.log"));
			const auto Launches = [this]() {
				const std::string Calls = FakeLog(FakePath, "calls.log");
				size_t Count = 0;
				for (size_t At = Calls.find("\"--python\""); At != std::string::npos; At = Calls.find("\"--python\"", At + 1))
				{
					++Count;
				}
				return Count;
			};
			std::atomic<bool> bStarterDone{false};
			FString StarterError;
			TSharedPtr<FBlenderSession> StarterSession;
			std::thread Starter([&]() {
				StarterSession = Case.Starter(StarterError);
				bStarterDone = true;
			});
			ASSERT_TRUE(WaitUntil([&]() { return Launches() == 1 || bStarterDone; })) << "Blender was never started";

			const int32 AwaitingBefore = Manager.CountAwaitingStartForTests(Case.Kind);
			std::atomic<bool> bJoinerDone{false};
			FString JoinerError;
			TSharedPtr<FBlenderSession> JoinerSession;
			std::thread Joiner([&]() {
				JoinerSession = Case.Joiner(JoinerError);
				bJoinerDone = true;
			});
			// The editor's thread meanwhile: the status, the idle tick and the callers that must not wait.
			std::vector<std::string> Errors;
			std::string Sessions;
			std::thread EditorThread = ExpectAnswersMeanwhile([&]() {
				Sessions = Text(Manager.GetSessionsJson());
				Manager.TickIdle();
				for (const auto& [Call, Expected] : Case.Refused)
				{
					FString Error;
					EXPECT_FALSE(Call(Error).IsValid());
					Errors.push_back(U8(Error));
				}
			}, bStarterDone);
			EXPECT_EQ(Sessions, "{\"sessions\":[{\"kind\":\"" + std::string(Case.Name) + "\",\"state\":\"starting\"}]}");
			// A thread that has only just been made may not have asked yet: stopped before it joins, it would
			// start a Blender of its own.
			EXPECT_TRUE(WaitUntil([&]() { return Manager.CountAwaitingStartForTests(Case.Kind) == AwaitingBefore + 1 || bJoinerDone; }))
				<< "the second caller never joined the start";

			EXPECT_EQ(Text(Manager.Stop(Case.Which, false)), "{\"stopped\":[\"" + std::string(Case.Name) + "\"]}");
			Starter.join();
			Joiner.join();
			EditorThread.join();
			for (size_t Index = 0; Index < Case.Refused.size() && Index < Errors.size(); ++Index)
			{
				EXPECT_EQ(Errors[Index], Case.Refused[Index].second);
			}
			EXPECT_FALSE(StarterSession.IsValid());
			EXPECT_FALSE(JoinerSession.IsValid());
			EXPECT_EQ(U8(StarterError), "Blender session stopped");
			EXPECT_EQ(U8(JoinerError), "Blender session stopped") << "the second caller waited for the first one's start";
			EXPECT_EQ(Launches(), 1u) << "two callers started two Blenders";
			EXPECT_EQ(Manager.GetSessionsJson()->GetArrayField(TEXT("sessions")).Num(), 0);
		}
		// And a start that is not stopped ends in the slot, for both callers.
		UseFake();
		FString FirstError;
		FString SecondError;
		TSharedPtr<FBlenderSession> First;
		std::thread Other([&]() { First = Manager.GetWorker(true, FirstError); });
		const TSharedPtr<FBlenderSession> Second = Manager.GetWorker(true, SecondError);
		Other.join();
		ASSERT_TRUE(First.IsValid()) << U8(FirstError);
		EXPECT_EQ(First, Second);
		EXPECT_EQ(Manager.GetWorker(false, FirstError), First);
	}

	// Blender asked to quit takes its time to answer: the stop itself answers at once, and the status and the other
	// callers do not wait for it either.
	TEST_F(FBlenderSessionTest, NothingWaitsOnABlenderAskedToQuit)
	{
		UseFake("{\"behaviour\": {\"shutdown\": \"hold\"}}");
		FBlenderSessionManager& Manager = FBlenderSessionManager::Get();
		FString Error;
		const TSharedPtr<FBlenderSession> Worker = Manager.GetWorker(true, Error);
		ASSERT_TRUE(Worker.IsValid()) << U8(Error);
		// On a clock that stands still the shutdown's answer is waited for as long as it takes.
		StandIn::UseVirtualClock(FPlatformTime::Seconds(), StandIn::EVirtualSleep::RealSlice);
		std::atomic<bool> bReleased{false};
		std::thread EditorThread = ExpectAnswersMeanwhile([&]() {
			EXPECT_EQ(Text(Manager.Stop(TEXT("worker"), false)), "{\"stopped\":[\"worker\"]}");
			EXPECT_EQ(Manager.GetSessionsJson()->GetArrayField(TEXT("sessions")).Num(), 0);
			Manager.TickIdle();
			FString NoWorker;
			EXPECT_FALSE(Manager.GetWorker(false, NoWorker).IsValid());
		}, bReleased);
		EditorThread.join();
		ASSERT_TRUE(WaitUntil([&]() {
			const std::vector<std::string> Types = RequestTypes();
			return std::count(Types.begin(), Types.end(), "shutdown") == 1;
		})) << "the worker was not asked to quit";
		EXPECT_TRUE(Worker->IsAlive()) << "held in its shutdown";
		OsTest::WriteBytes(Temp.Path("Blender/release"), "");
		bReleased = true;
		StandIn::UseRealClock();
		EXPECT_TRUE(Manager.WaitForBackgroundWork(60.0));
		EXPECT_FALSE(Worker->IsAlive());
	}

	// The probe for a Blender the user started waits on each port's answer: the call that asked answers at once, the
	// status answers meanwhile, and a job's thread may wait for the outcome, the Blender the user started.
	TEST_F(FBlenderSessionTest, TheStatusAnswersWhileTheAdoptionProbeWaits)
	{
		UseFake();
		FBlenderSessionManager& Manager = FBlenderSessionManager::Get();
		Manager.GetToken();
		const std::string UserFake = PutFake("UserBlender/blender.exe", "{\"behaviour\": {\"get_addon_info\": \"hold\"}}");
		StartOwn(UserFake, FString::Printf(TEXT("--python x -- --mode gui --port %d --port-max %d"), PortMin, PortMin));
		ASSERT_TRUE(WaitForListener(PortMin));
		// On a clock that stands still the probe waits for the held answer as long as it takes.
		StandIn::UseVirtualClock(FPlatformTime::Seconds(), StandIn::EVirtualSleep::RealSlice);
		std::atomic<bool> bProbeDone{false};
		FString ProbeError;
		TSharedPtr<FBlenderSession> Adopted;
		std::thread Job([&]() {
			Adopted = Manager.WaitForGuiSession(false, ProbeError);
			bProbeDone = true;
		});
		ASSERT_TRUE(WaitUntil([&]() { return FakeLog(UserFake, "requests.log").find("get_addon_info") != std::string::npos; }));
		std::thread EditorThread = ExpectAnswersMeanwhile([&]() {
			EXPECT_EQ(Manager.GetSessionsJson()->GetArrayField(TEXT("sessions")).Num(), 0);
			Manager.TickIdle();
			FString Error;
			FBlenderSessionManager::FAwaitSession UnderWay;
			EXPECT_FALSE(Manager.GetGuiSession(false, Error, &UnderWay).IsValid());
			EXPECT_EQ(U8(Error), U8(FBlenderSessionManager::GuiLookingError));
			EXPECT_TRUE(UnderWay);
		}, bProbeDone);
		OsTest::WriteBytes(Temp.Path("UserBlender/release"), "");
		Job.join();
		EditorThread.join();
		StandIn::UseRealClock();
		ASSERT_TRUE(Adopted.IsValid()) << U8(ProbeError);
		EXPECT_EQ(Adopted->Kind, EBlenderSessionKind::External);
		EXPECT_EQ(Adopted->Port, PortMin);
	}

	// A command that outlives its timeout in a Blender with a window: the window stays, with whatever the user has
	// in it. The session says it is still busy, refuses commands meanwhile, and takes them again once it answers.
	TEST_F(FBlenderSessionTest, AnInteractiveBlenderThatTimedOutIsMarkedBusyAndNeverStopped)
	{
		struct FCase
		{
			const char* Name;
			// Starts the Blender and returns the session; the command "spin" then runs until the file Release exists.
			std::function<TSharedPtr<FBlenderSession>()> Start;
			const TCHAR* Spin;
			std::function<TSharedPtr<FJsonObject>()> SpinParams;
			std::string Release;
			const char* Kind;
		};
		FBlenderSessionManager& Manager = FBlenderSessionManager::Get();
		const std::string Held = "{\"one_main_thread\": true, \"behaviour\": {\"spin\": \"hold\"}}";
		FProcHandle UserBlender;
		// Adopted on a clock far on, further each time, so the pause between adoption probes has passed.
		double Ahead = 0.0;
		const auto Adopt = [&Manager, &Ahead]() {
			Ahead += 1.0e6;
			StandIn::UseVirtualClock(FPlatformTime::Seconds() + Ahead);
			FString Error;
			TSharedPtr<FBlenderSession> Session = Manager.WaitForGuiSession(false, Error);
			StandIn::UseRealClock();
			EXPECT_TRUE(Session.IsValid()) << U8(Error);
			return Session;
		};
		const FCase Cases[] = {
			{"the GUI the editor launched", [&]() {
				 UseFake(Held);
				 FString Error;
				 TSharedPtr<FBlenderSession> Session = Manager.LaunchGui(FBlenderLaunchOptions(), Error);
				 EXPECT_TRUE(Session.IsValid()) << U8(Error);
				 UserBlender = Session.IsValid() ? Session->Process : FProcHandle();
				 return Session;
			 },
				TEXT("spin"), []() { return TSharedPtr<FJsonObject>(); }, Temp.Path("Blender/release"), "gui"},
			{"a Blender the user started with the bridge", [&]() {
				 UseFake();
				 Manager.GetToken();
				 const std::string User = PutFake("UserBlender/blender.exe", Held);
				 UserBlender = StartOwn(User, FString::Printf(TEXT("--python x -- --mode gui --port %d --port-max %d"), PortMin + 2, PortMin + 2));
				 EXPECT_TRUE(WaitForListener(PortMin + 2));
				 return Adopt();
			 },
				TEXT("spin"), []() { return TSharedPtr<FJsonObject>(); }, Temp.Path("UserBlender/release"), "external"},
			{"a Blender the user started with the plain add-on", [&]() {
				 UseFake();
				 const std::string User = PutFake("UserPlain/blender.exe");
				 UserBlender = StartOwn(User, TEXT("--fake-plain-addon"));
				 EXPECT_TRUE(WaitForListener(PlainPort));
				 return Adopt();
			 },
				TEXT("execute_code"),
				[this]() {
					TSharedPtr<FJsonObject> Params = MakeShared<FJsonObject>();
					Params->SetStringField(TEXT("code"), F("import os, time\nwhile not os.path.exists(" + std::string("'") + Temp.Path("UserPlain/release") + "'):\n    time.sleep(0.05)\n"));
					return Params;
				},
				Temp.Path("UserPlain/release"), "external"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			const TSharedPtr<FBlenderSession> Session = Case.Start();
			ASSERT_TRUE(Session.IsValid());
			TSharedPtr<FJsonObject> Result;
			FString Error;
			EXPECT_FALSE(Manager.SendCommand(Session, Case.Spin, Case.SpinParams(), 0.5, Result, Error));
			EXPECT_EQ(U8(Error), "timed out waiting for Blender after 0.5 s; Blender is still busy with that command. Its window is left open; further calls "
								 "are refused until it has finished");
			EXPECT_TRUE(FPlatformProcess::IsProcRunning(UserBlender)) << "the window was closed";
			const TArray<TSharedPtr<FJsonValue>> Listed = Manager.GetSessionsJson()->GetArrayField(TEXT("sessions"));
			ASSERT_EQ(Listed.Num(), 1) << "the busy Blender left the status";
			EXPECT_EQ(Str(Listed[0]->AsObject(), TEXT("kind")), Case.Kind);
			EXPECT_EQ(Manager.GetGuiSession(false, Error), Session) << U8(Error);

			// Refused from what is known, at once: on a clock that stands still, a probe of Blender on the caller's
			// thread would wait for the busy main thread's answer until the command ends.
			StandIn::UseVirtualClock(FPlatformTime::Seconds(), StandIn::EVirtualSleep::RealSlice);
			std::atomic<bool> bReleased{false};
			std::thread EditorThread = ExpectAnswersMeanwhile([&]() {
				FString BusyError;
				TSharedPtr<FJsonObject> BusyResult;
				EXPECT_FALSE(Manager.SendCommand(Session, TEXT("get_scene_info"), nullptr, 5.0, BusyResult, BusyError));
				EXPECT_EQ(U8(BusyError), "Blender is still busy with an earlier command that timed out; retry when it has finished. Its window is left open, "
										 "so nothing in it is lost.");
			}, bReleased);
			EditorThread.join();
			StandIn::UseRealClock();
			EXPECT_TRUE(FPlatformProcess::IsProcRunning(UserBlender));
			EXPECT_EQ(Str(FirstListedSession(), TEXT("state")), "busy");

			OsTest::WriteBytes(Case.Release, "");
			bReleased = true;
			bool bOk = false;
			EXPECT_TRUE(WaitUntil([&]() {
				bOk = Manager.SendCommand(Session, TEXT("get_scene_info"), nullptr, 5.0, Result, Error);
				return bOk || U8(Error).rfind("Blender is still busy", 0) != 0;
			}));
			EXPECT_TRUE(bOk) << U8(Error);
			EXPECT_EQ(Str(Result, TEXT("echo")), "get_scene_info");
			Manager.Stop(TEXT("gui"), true);
			if (Case.Kind == std::string("external"))
			{
				// The user closes it, so the next case finds no Blender of this one's on its ports.
				FPlatformProcess::TerminateProc(UserBlender, true);
				FPlatformProcess::WaitForProc(UserBlender);
			}
		}
	}

	// A Blender the user closed while it was marked busy is not refused as busy for ever: it is gone, and forgotten.
	TEST_F(FBlenderSessionTest, ABusyBlenderThatWasClosedIsForgotten)
	{
		UseFake();
		FBlenderSessionManager& Manager = FBlenderSessionManager::Get();
		Manager.GetToken();
		const std::string User = PutFake("UserBlender/blender.exe", "{\"one_main_thread\": true, \"behaviour\": {\"spin\": \"hold\"}}");
		FProcHandle UserBlender = StartOwn(User, FString::Printf(TEXT("--python x -- --mode gui --port %d --port-max %d"), PortMin, PortMin));
		ASSERT_TRUE(WaitForListener(PortMin));
		StandIn::UseVirtualClock(FPlatformTime::Seconds() + 1.0e6);
		FString Error;
		const TSharedPtr<FBlenderSession> Session = Manager.WaitForGuiSession(false, Error);
		StandIn::UseRealClock();
		ASSERT_TRUE(Session.IsValid()) << U8(Error);
		TSharedPtr<FJsonObject> Result;
		EXPECT_FALSE(Manager.SendCommand(Session, TEXT("spin"), nullptr, 0.5, Result, Error));
		EXPECT_EQ(U8(Error).rfind("timed out waiting for Blender after 0.5 s; Blender is still busy", 0), 0u) << U8(Error);

		FPlatformProcess::TerminateProc(UserBlender, true);
		FPlatformProcess::WaitForProc(UserBlender);
		EXPECT_FALSE(Manager.SendCommand(Session, TEXT("get_scene_info"), nullptr, 5.0, Result, Error));
		EXPECT_NE(U8(Error).rfind("Blender is still busy", 0), 0u) << U8(Error);
		EXPECT_EQ(Manager.GetSessionsJson()->GetArrayField(TEXT("sessions")).Num(), 0);
	}
}
