// Sessions with the fake Blender: start-up and its ready line, configure and the token, commands and their
// failures, busy sessions, stopping, idling out and adopting a Blender the user started.
#include "session_test_fixture.h"

#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Serialization/JsonSerializer.h"

#include <malloc.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

// Present when the address sanitizer is linked in.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace
{
	using namespace BlenderTest;

	// Whether the kernel shows a connection to 127.0.0.1:Port that the other end has closed and this process has
	// not (CLOSE_WAIT): the add-on's close of an idle connection has arrived, so the next send meets it.
	bool PeerClosedConnectionTo(int32 Port)
	{
		for (const char* Table : {"/proc/net/tcp", "/proc/net/tcp6"})
		{
			std::ifstream File(Table);
			std::string Line;
			std::getline(File, Line);
			while (std::getline(File, Line))
			{
				std::istringstream Fields(Line);
				std::string Slot, Local, Remote, State;
				Fields >> Slot >> Local >> Remote >> State;
				const size_t Colon = Remote.rfind(':');
				if (State == "08" && Colon != std::string::npos && std::stoi(Remote.substr(Colon + 1), nullptr, 16) == Port)
				{
					return true;
				}
			}
		}
		return false;
	}

	TEST_F(FBlenderSessionTest, ReadyLineVariants)
	{
		struct FCase
		{
			const char* Name;
			std::string Config;
			bool bStarts;
			std::string ErrorPart;
		};
		const std::string Range = std::to_string(PortMin) + "-" + std::to_string(PortMax);
		// The last 1500 characters of the fake's flood and its parting line.
		std::string FloodLine;
		for (int32 Index = 0; Index < 31; ++Index)
		{
			FloodLine += "Blender says something at length ";
		}
		FloodLine += "\n";
		const std::string FloodEnd = FloodLine + FloodLine + "Blender quit\n";
		const std::string FloodTail = FloodEnd.substr(FloodEnd.size() - 1500);
		const FCase Cases[] = {
			{"ready line", "{}", true, ""},
			{"ready text without a line end", "{\"ready\": \"noeol\"}", true, ""},
			{"a port outside the range", "{\"ready\": \"port\", \"ready_port\": " + std::to_string(PlainPort) + "}", true, ""},
			{"error marker", "{\"ready\": \"error\"}", false, "did not start the bridge. Output tail:\nDRAVIK_BLENDER_ERROR could not import bpy"},
			{"every port taken", "{\"ready\": \"taken\"}", false, "DRAVIK_BLENDER_ERROR every port of 127.0.0.1:" + Range + " is taken"},
			{"ends without a word", "{\"ready\": \"exit\"}", false, "did not start the bridge. Output tail:\nBlender quit"},
			{"the ready marker cut in two by the reads", "{\"ready\": \"split\"}", true, ""},
			{"the line end written apart from the port", "{\"ready\": \"eol_apart\"}", true, ""},
			{"pages of output, then the ready line", "{\"flood_mb\": 4}", true, ""},
			{"pages of output, then the end", "{\"flood_mb\": 4, \"ready\": \"exit\"}", false, "did not start the bridge. Output tail:\n" + FloodTail},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			UseFake(Case.Config);
			FBlenderLocator::ResetAll();
			FString Error;
			TSharedPtr<FBlenderSession> Session = FBlenderSessionManager::Get().LaunchGui(FBlenderLaunchOptions(), Error);
			EXPECT_EQ(Session.IsValid(), Case.bStarts) << U8(Error);
			if (Session.IsValid())
			{
				EXPECT_TRUE(Session->IsAlive());
				EXPECT_EQ(U8(Session->Backend), "dravik_bridge");
				EXPECT_EQ(Str(Session->AddonInfo, TEXT("mode")), "gui");
				EXPECT_EQ(RequestTypes(), (std::vector<std::string>{"configure", "get_addon_info"}));
				FBlenderSessionManager::Get().Stop(TEXT("gui"), true);
			}
			else
			{
				EXPECT_NE(U8(Error).find(Case.ErrorPart), std::string::npos) << U8(Error);
				EXPECT_TRUE(U8(Error).rfind("Blender 4.2.3 ", 0) == 0) << U8(Error);
			}
			std::filesystem::remove(Temp.Path("Blender/requests.log"));
		}
	}

	TEST_F(FBlenderSessionTest, ASilentBlenderIsStoppedAfterTheReadyWait)
	{
		UseFake("{\"ready\": \"silent\"}");
		FString Error;
		TOptional<FBlenderInstall> Found;
		FBlenderLocator::FindBlender(Found, Error, false);
		ASSERT_TRUE(Found.IsSet()) << U8(Error);
		StandIn::UseVirtualClock(FPlatformTime::Seconds());
		TSharedPtr<FBlenderSession> Session = FBlenderSessionManager::Get().LaunchGui(FBlenderLaunchOptions(), Error);
		EXPECT_FALSE(Session.IsValid());
		EXPECT_NE(U8(Error).find("did not start the bridge"), std::string::npos) << U8(Error);
	}

	// Bytes the editor's heap holds now (not counting what the address sanitizer keeps in quarantine).
	size_t LiveHeapBytes()
	{
		if (__sanitizer_get_current_allocated_bytes)
		{
			return __sanitizer_get_current_allocated_bytes();
		}
		return mallinfo2().uordblks;
	}

	// A Blender that prints page after page: before its ready line (or instead of it, without end) and after its
	// version. What the editor reads is searched and dropped; its heap stays flat wherever the output passes (the
	// pipe, the start, the version probe), whether the Blender then starts or not. 64 MiB of output held as text
	// would be 128 MiB; what one read of the pipe returns comes and goes. The version probe's flood is smaller: it
	// must end within the probe's own 60 s limit also on a loaded machine, and 24 MiB held would still be 48 MiB.
	TEST_F(FBlenderSessionTest, OutputBeforeTheReadyLineIsNotKept)
	{
		struct FCase
		{
			const char* Name;
			std::string Config;
			// Started with: the worker's start in the background, or the version probe.
			bool bProbeOnly;
			// The start or probe succeeds; otherwise it is stopped once the fake has written this many MiB.
			bool bSucceeds;
			int32 StopAfterMb;
		};
		const FCase Cases[] = {
			{"a talkative Blender: 64 MiB without pause, then the ready line", "{\"flood_mb\": 64, \"flood_nonstop\": true}", false, true, 0},
			{"lines without end, never the ready line", "{\"flood_endless\": true}", false, false, 64},
			{"the version, then 24 MiB without pause", "{\"version_flood_mb\": 24}", true, true, 0},
		};
		FBlenderSessionManager& Manager = FBlenderSessionManager::Get();
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			UseFake(Case.Config);
			FBlenderLocator::ResetAll();
			std::filesystem::remove(Temp.Path("Blender/flooded"));
			const size_t Before = LiveHeapBytes();
			std::atomic<size_t> Peak{Before};
			std::atomic<bool> bDone{false};
			std::thread Sampler([&]() {
				while (!bDone)
				{
					Peak = std::max(Peak.load(), LiveHeapBytes());
					std::this_thread::sleep_for(std::chrono::milliseconds(1));
				}
			});
			bool bOk = false;
			FString Error;
			if (Case.bProbeOnly)
			{
				FBlenderInstall Install;
				bOk = FBlenderLocator::ProbeBlender(F(FakePath), Install, Error);
				EXPECT_EQ(U8(Install.Version), "4.2.3");
			}
			else
			{
				EXPECT_FALSE(Manager.GetWorkerOrStartIt(Error).IsValid());
				if (Case.StopAfterMb > 0)
				{
					EXPECT_TRUE(WaitUntil([&]() { return std::atoi(FakeLog(FakePath, "flooded").c_str()) >= Case.StopAfterMb; }, 600.0))
						<< "the fake wrote " << FakeLog(FakePath, "flooded") << " MiB";
					Manager.Stop(TEXT("worker"), true);
				}
				EXPECT_TRUE(Manager.WaitForBackgroundWork(600.0));
				bOk = Manager.GetWorker(false, Error).IsValid();
			}
			bDone = true;
			Sampler.join();
			EXPECT_EQ(bOk, Case.bSucceeds) << U8(Error);
			EXPECT_LT(Peak.load() - Before, size_t(16) * 1024 * 1024) << "the heap grew with the output";
			Manager.Stop(TEXT("all"), true);
			EXPECT_TRUE(Manager.WaitForBackgroundWork(60.0));
		}
	}

	TEST_F(FBlenderSessionTest, CommandLinesOfWorkerAndGui)
	{
		UseFake();
		Settings().bBlenderGuiUseUserPrefs = false;
		FString Error;
		FBlenderLaunchOptions Options;
		Options.bFactoryStartup = false;
		ASSERT_TRUE(FBlenderSessionManager::Get().LaunchGui(Options, Error).IsValid()) << U8(Error);
		ASSERT_TRUE(FBlenderSessionManager::Get().GetWorker(true, Error).IsValid()) << U8(Error);
		const std::string Calls = FakeLog(FakePath, "calls.log");
		const std::string Script = U8(GetBlenderResourcesDir()) + "/dravik_bridge.py";
		const std::string Ports = "\"--port\", \"" + std::to_string(PortMin) + "\", \"--port-max\", \"" + std::to_string(PortMax) + "\"";
		EXPECT_NE(Calls.find("[\"--factory-startup\", \"--python\", \"" + Script + "\", \"--\", \"--mode\", \"gui\", " + Ports + ", \"--log-file\""),
			std::string::npos) << "user preferences off forces a factory start-up\n" << Calls;
		EXPECT_NE(Calls.find("[\"-b\", \"--factory-startup\", \"--python\", \"" + Script + "\", \"--\", \"--mode\", \"worker\", " + Ports + ", \"--parent-pid\", \"" + std::to_string(getpid()) + "\", \"--log-file\""),
			std::string::npos) << Calls;
		// Each names the project it serves, so that the editors of other projects (and of other checkouts) leave it alone.
		EXPECT_EQ(CountOf(Calls, "\"--project\", \"" + std::filesystem::canonical(ProjectDir).string() + "/DemoProj.uproject\"]"), 2u) << Calls;
		const TSharedRef<FJsonObject> Sessions = FBlenderSessionManager::Get().GetSessionsJson();
		const TArray<TSharedPtr<FJsonValue>>& Entries = Sessions->GetArrayField(TEXT("sessions"));
		ASSERT_EQ(Entries.Num(), 2);
		const TSharedPtr<FJsonObject> WorkerEntry = Entries[0]->AsObject();
		EXPECT_EQ(Str(WorkerEntry, TEXT("kind")), "worker");
		EXPECT_EQ(Str(Entries[1]->AsObject(), TEXT("kind")), "gui");
		EXPECT_TRUE(WorkerEntry->HasField(TEXT("pid")));
		EXPECT_NE(Str(WorkerEntry, TEXT("log_file")).find("/Saved/Dravik/Blender/logs/worker_"), std::string::npos);
		EXPECT_EQ(Str(WorkerEntry, TEXT("blender_version")), "4.2.3");
		EXPECT_EQ(WorkerEntry->GetNumberField(TEXT("upstream_protocol_version")), 1.0);
	}

	// Each Blender is told the project it serves as the system names that project's file: for a project opened through
	// a linked folder, the folder the link led to then, so that a link retargeted later to another checkout never makes
	// this window that checkout's. A path Blender's command line cannot carry starts no Blender at all, rather than one
	// that names no project and so passes for a Blender the user started, open to every project.
	TEST_F(FBlenderSessionTest, EachBlenderIsToldItsProjectAsTheSystemNamesIt)
	{
		UseFake();
		struct FCase
		{
			const char* Name;
			std::string Folder;
			bool bThroughLink;
			bool bStarts;
		};
		const FCase Cases[] = {
			{"a plain folder", "Plain Game", false, true},
			{"a folder of unusual characters", "weird & $HOME 'ü' (v2)", false, true},
			{"opened through a linked folder", "Linked Game", true, true},
			{"a double quote in a folder's name", "say \"cheese\"", false, false},
		};
		// The --project value of each Blender started, from the fake's record of its arguments.
		const auto ProjectsNamed = [this]() {
			std::vector<std::string> Named;
			std::istringstream Lines(FakeLog(FakePath, "calls.log"));
			for (std::string Line; std::getline(Lines, Line);)
			{
				TArray<TSharedPtr<FJsonValue>> Args;
				if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(F(Line)), Args) || !Args.ContainsByPredicate([](const TSharedPtr<FJsonValue>& Arg) {
						return Arg->AsString() == TEXT("--python");
					}))
				{
					continue;
				}
				const int32 At = Args.IndexOfByPredicate([](const TSharedPtr<FJsonValue>& Arg) { return Arg->AsString() == TEXT("--project"); });
				Named.push_back(At != INDEX_NONE && At + 1 < Args.Num() ? U8(Args[At + 1]->AsString()) : std::string("<none>"));
			}
			return Named;
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			const std::string Folder = Temp.Path("Projects/" + Case.Folder);
			std::filesystem::create_directories(Folder);
			OsTest::WriteBytes(Folder + "/DemoProj.uproject", "{\"FileVersion\": 3}\n");
			std::string Opened = Folder;
			if (Case.bThroughLink)
			{
				Opened = Temp.Path("Projects/Current");
				std::filesystem::create_directory_symlink(Folder, Opened);
			}
			StandIn::SetProjectFile(F(Opened + "/DemoProj.uproject"));
			std::filesystem::remove(Temp.Path("Blender/calls.log"));
			FString GuiError;
			FString WorkerError;
			const bool bGui = FBlenderSessionManager::Get().LaunchGui(FBlenderLaunchOptions(), GuiError).IsValid();
			const bool bWorker = FBlenderSessionManager::Get().GetWorker(true, WorkerError).IsValid();
			if (Case.bStarts)
			{
				EXPECT_TRUE(bGui) << U8(GuiError);
				EXPECT_TRUE(bWorker) << U8(WorkerError);
				const std::string Real = std::filesystem::canonical(Folder).string() + "/DemoProj.uproject";
				EXPECT_EQ(ProjectsNamed(), std::vector<std::string>({Real, Real}));
			}
			else
			{
				const std::string Refusal = "the project's path holds a double quote, which Blender's command line cannot carry: " + Opened
					+ "/DemoProj.uproject. Rename that folder to start Blender from this project.";
				EXPECT_FALSE(bGui);
				EXPECT_FALSE(bWorker);
				EXPECT_EQ(U8(GuiError), Refusal);
				EXPECT_EQ(U8(WorkerError), Refusal);
				EXPECT_EQ(ProjectsNamed(), std::vector<std::string>()) << "a Blender was started";
			}
			FBlenderSessionManager::Get().Stop(TEXT("all"), true);
			EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
		}
	}

	TEST_F(FBlenderSessionTest, ConfigureCarriesTheProviderSettingsAndARefusalStopsTheLaunch)
	{
		UseFake();
		Settings().SketchfabApiToken = TEXT("sk-secret");
		Settings().bBlenderEnableSketchfab = false;
		FString Error;
		ASSERT_TRUE(FBlenderSessionManager::Get().LaunchGui(FBlenderLaunchOptions(), Error).IsValid()) << U8(Error);
		const std::string Requests = FakeLog(FakePath, "requests.log");
		const TSharedPtr<FJsonObject> Configure = Json(Requests.substr(0, Requests.find('\n')).c_str());
		EXPECT_EQ(Text(Configure->GetObjectField(TEXT("params"))),
			"{\"env\":{\"BLENDERMCP_SKETCHFAB_API_KEY\":\"sk-secret\",\"BLENDERMCP_POLYPIZZA_API_KEY\":\"\",\"BLENDERMCP_HYPER3D_API_KEY\":\"\","
			"\"BLENDERMCP_HUNYUAN3D_SECRET_ID\":\"\",\"BLENDERMCP_HUNYUAN3D_SECRET_KEY\":\"\",\"BLENDERMCP_HUNYUAN3D_API_URL\":\"" + U8(Settings().BlenderHunyuan3DApiUrl) + "\","
			"\"DRAVIK_BLENDER_HYPER3D_MODE\":\"MAIN_SITE\",\"DRAVIK_BLENDER_HUNYUAN3D_MODE\":\"LOCAL_API\"},"
			"\"providers\":[\"polyhaven\",\"polypizza\",\"hyper3d\",\"hunyuan3d\"]}");
		Settings().SketchfabApiToken.Reset();
		Settings().bBlenderEnableSketchfab = true;
		FBlenderSessionManager::Get().Stop(TEXT("all"), true);

		Script(FakePath, "{\"configure\": \"reject\"}");
		TSharedPtr<FBlenderSession> Refused = FBlenderSessionManager::Get().LaunchGui(FBlenderLaunchOptions(), Error);
		EXPECT_FALSE(Refused.IsValid());
		EXPECT_EQ(U8(Error), "bridge rejected the connection: configure refused");
		EXPECT_EQ(FBlenderSessionManager::Get().GetSessionsJson()->GetArrayField(TEXT("sessions")).Num(), 0);
	}

	TEST_F(FBlenderSessionTest, TokenRules)
	{
		const std::string TokenFile = Temp.Path("LocalAppData/Dravik/blender_token");
		struct FCase
		{
			std::string Existing;
			bool bKept;
		};
		const FCase Cases[] = {
			{"", false},
			{"  " + std::string(31, 'a') + "\n", false},
			{std::string(32, 'b') + "\r\n", true},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Existing);
			std::filesystem::remove(TokenFile);
			if (!Case.Existing.empty())
			{
				std::filesystem::create_directories(std::filesystem::path(TokenFile).parent_path());
				OsTest::WriteBytes(TokenFile, Case.Existing);
			}
			FBlenderSessionManager::Get().ResetForTests();
			const std::string Token = U8(FBlenderSessionManager::Get().GetToken());
			if (Case.bKept)
			{
				EXPECT_EQ(Token, std::string(32, 'b'));
			}
			else
			{
				EXPECT_EQ(Token.size(), 64u);
				EXPECT_EQ(Token.find_first_not_of("0123456789ABCDEF"), std::string::npos);
				EXPECT_EQ(OsTest::ReadBytes(TokenFile), Token);
				struct stat Info{};
				ASSERT_EQ(::stat(TokenFile.c_str(), &Info), 0);
				EXPECT_EQ(Info.st_mode & 0777, 0600u) << "only its owner may read the token";
			}
			EXPECT_EQ(U8(FPlatformMisc::GetEnvironmentVariable(TEXT("DRAVIK_BLENDER_TOKEN"))), Token);
			// No temporary file is left beside it.
			int32 Files = 0;
			for (const auto& Entry : std::filesystem::directory_iterator(std::filesystem::path(TokenFile).parent_path()))
			{
				Files += Entry.is_regular_file() ? 1 : 0;
			}
			EXPECT_EQ(Files, 1);
		}
	}

	TEST_F(FBlenderSessionTest, CommandResultsAndErrors)
	{
		UseFake("{\"behaviour\": {\"five\": \"number\", \"bare\": \"noresult\", \"oops\": \"error_nomsg\", \"steps\": \"progress\", \"old\": \"stale\"}}");
		FString Error;
		TSharedPtr<FBlenderSession> Session = FBlenderSessionManager::Get().LaunchGui(FBlenderLaunchOptions(), Error);
		ASSERT_TRUE(Session.IsValid()) << U8(Error);
		struct FCase
		{
			const TCHAR* Type;
			bool bOk;
			const char* Expected;
		};
		const FCase Cases[] = {
			{TEXT("five"), true, "{\"value\":5}"},
			{TEXT("bare"), true, "{}"},
			{TEXT("echo"), true, "{\"echo\":\"echo\",\"params\":{}}"},
			{TEXT("old"), true, "{\"echo\":\"old\",\"params\":{}}"},
			{TEXT("oops"), false, "Blender returned an error without a message"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(U8(Case.Type));
			TSharedPtr<FJsonObject> Result;
			const bool bOk = FBlenderSessionManager::Get().SendCommand(Session, Case.Type, nullptr, 5.0, Result, Error);
			EXPECT_EQ(bOk, Case.bOk);
			EXPECT_EQ(bOk ? Text(Result) : U8(Error), Case.Expected);
		}
		std::vector<float> Progress;
		TSharedPtr<FJsonObject> Result;
		ASSERT_TRUE(FBlenderSessionManager::Get().SendCommand(Session, TEXT("steps"), nullptr, 5.0, Result, Error,
			[&Progress](float Value, const FString&) { Progress.push_back(Value); }));
		EXPECT_EQ(Progress, (std::vector<float>{0.25f, 0.5f}));
		EXPECT_FALSE(FBlenderSessionManager::Get().SendCommand(nullptr, TEXT("x"), nullptr, 1.0, Result, Error));
		EXPECT_EQ(U8(Error), "no Blender session");
	}

	TEST_F(FBlenderSessionTest, AClosedIdleConnectionIsRetriedOnceAndATimeoutIsNot)
	{
		UseFake("{\"behaviour\": {\"bye\": \"hangup_after\", \"slow\": \"late\"}, \"late_s\": 1.5}");
		FString Error;
		TSharedPtr<FBlenderSession> Session = FBlenderSessionManager::Get().LaunchGui(FBlenderLaunchOptions(), Error);
		ASSERT_TRUE(Session.IsValid()) << U8(Error);
		TSharedPtr<FJsonObject> Result;
		ASSERT_TRUE(FBlenderSessionManager::Get().SendCommand(Session, TEXT("bye"), nullptr, 5.0, Result, Error)) << U8(Error);
		ASSERT_TRUE(WaitUntil([&]() { return PeerClosedConnectionTo(Session->Port); }));
		EXPECT_TRUE(FBlenderSessionManager::Get().SendCommand(Session, TEXT("after"), nullptr, 5.0, Result, Error)) << U8(Error);
		EXPECT_EQ(Str(Result, TEXT("echo")), "after");
		// Reconnecting configures again.
		EXPECT_EQ(RequestTypes(), (std::vector<std::string>{"configure", "get_addon_info", "bye", "configure", "after"}));

		EXPECT_FALSE(FBlenderSessionManager::Get().SendCommand(Session, TEXT("slow"), nullptr, 0.3, Result, Error));
		EXPECT_EQ(U8(Error).rfind("timed out waiting for Blender", 0), 0u) << U8(Error);
		const std::vector<std::string> Types = RequestTypes();
		EXPECT_EQ(std::count(Types.begin(), Types.end(), "slow"), 1) << "a timeout is not sent again";
		EXPECT_FALSE(Session->Client->IsConnected());
	}

	// A command that outlives its timeout keeps Blender's main thread: every later command would queue behind it and
	// time out too. The worker is stopped instead, at once (no probe of it waits on the caller's thread), and the next
	// call gets a fresh Blender.
	TEST_F(FBlenderSessionTest, ATimedOutCommandStopsABlenderThatIsStillBusy)
	{
		UseFake("{\"one_main_thread\": true, \"behaviour\": {\"spin\": \"late\"}, \"late_s\": 600}");
		FString Error;
		TSharedPtr<FBlenderSession> Worker = FBlenderSessionManager::Get().GetWorker(true, Error);
		ASSERT_TRUE(Worker.IsValid()) << U8(Error);
		const uint32 FirstPid = Worker->Pid;
		TSharedPtr<FJsonObject> Result;
		EXPECT_FALSE(FBlenderSessionManager::Get().SendCommand(Worker, TEXT("spin"), nullptr, 0.5, Result, Error));
		EXPECT_EQ(U8(Error), "timed out waiting for Blender after 0.5 s; the Blender worker was stopped (a command it is still running would hold it) and the next "
							 "call starts a new one");
		EXPECT_FALSE(Worker->IsAlive());
		EXPECT_EQ(FBlenderSessionManager::Get().GetSessionsJson()->GetArrayField(TEXT("sessions")).Num(), 0);
		EXPECT_FALSE(FBlenderSessionManager::Get().SendCommand(Worker, TEXT("after"), nullptr, 5.0, Result, Error, FBlenderProgressCallback(), 0.0));
		EXPECT_EQ(U8(Error), "Blender session stopped") << "a caller still holding the stopped session does not wait on it";

		TSharedPtr<FBlenderSession> Fresh = FBlenderSessionManager::Get().GetWorker(true, Error);
		ASSERT_TRUE(Fresh.IsValid()) << U8(Error);
		EXPECT_NE(Fresh->Pid, FirstPid);
		EXPECT_TRUE(FBlenderSessionManager::Get().SendCommand(Fresh, TEXT("after"), nullptr, 5.0, Result, Error)) << U8(Error);
	}

	// The idle clock counts from the last command that did its work: a worker that only fails still idles out.
	TEST_F(FBlenderSessionTest, OnlyACommandThatSucceededCountsAsUse)
	{
		UseFake("{\"errors\": {\"bad\": \"no such thing\"}}");
		FString Error;
		TSharedPtr<FBlenderSession> Worker = FBlenderSessionManager::Get().GetWorker(true, Error);
		ASSERT_TRUE(Worker.IsValid()) << U8(Error);
		const double Started = Worker->LastUsedAt;
		// Only the steps below move the clock, whatever sleeps on other threads meanwhile.
		StandIn::UseVirtualClock(Started, StandIn::EVirtualSleep::RealSlice);
		struct FCase
		{
			const TCHAR* Command;
			bool bSucceeds;
			double LastUsedAfter;
		};
		const FCase Cases[] = {
			{TEXT("bad"), false, Started},
			{TEXT("good"), true, Started + 20.0},
			{TEXT("bad"), false, Started + 20.0},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(U8(Case.Command));
			StandIn::AdvanceClock(10.0);
			TSharedPtr<FJsonObject> Result;
			EXPECT_EQ(FBlenderSessionManager::Get().SendCommand(Worker, Case.Command, nullptr, 5.0, Result, Error), Case.bSucceeds) << U8(Error);
			EXPECT_EQ(Worker->LastUsedAt, Case.LastUsedAfter);
		}
	}

	TEST_F(FBlenderSessionTest, ABusySessionRunsOneCommandAtATime)
	{
		UseFake("{\"behaviour\": {\"slow\": \"late\"}, \"late_s\": 1.0}");
		FString Error;
		TSharedPtr<FBlenderSession> Session = FBlenderSessionManager::Get().LaunchGui(FBlenderLaunchOptions(), Error);
		ASSERT_TRUE(Session.IsValid()) << U8(Error);
		std::atomic<bool> bFirstOk{false};
		std::thread First([&]() {
			TSharedPtr<FJsonObject> Result;
			FString FirstError;
			bFirstOk = FBlenderSessionManager::Get().SendCommand(Session, TEXT("slow"), nullptr, 5.0, Result, FirstError);
		});
		while (Session->BusyLock.TryLock() ? (Session->BusyLock.Unlock(), true) : false)
		{
			FPlatformProcess::Sleep(0.005f);
		}
		TSharedPtr<FJsonObject> Result;
		EXPECT_FALSE(FBlenderSessionManager::Get().SendCommand(Session, TEXT("quick"), nullptr, 5.0, Result, Error, FBlenderProgressCallback(), 0.0));
		EXPECT_EQ(U8(Error), "Blender session is busy with another request (a long job?). Retry when it finishes, or poll its job.");
		EXPECT_TRUE(FBlenderSessionManager::Get().SendCommand(Session, TEXT("queued"), nullptr, 5.0, Result, Error, FBlenderProgressCallback(), 5.0)) << U8(Error);
		First.join();
		EXPECT_TRUE(bFirstOk);
		const std::vector<std::string> Types = RequestTypes();
		EXPECT_EQ(Types.back(), "queued") << "the waiting command ran after the first";
	}

	// Whether a command reached Blender decides whether the files made for it may go: only one that was never sent is
	// known not to run. One that failed after it was sent (an error, a connection closed without a reply) may have
	// run, and may be writing its files.
	TEST_F(FBlenderSessionTest, ACommandSaysWhetherItReachedBlender)
	{
		UseFake("{\"behaviour\": {\"gone\": \"close\", \"bye\": \"hangup_after\"}, \"errors\": {\"bad\": \"no such thing\"}}");
		FBlenderSessionManager& Manager = FBlenderSessionManager::Get();
		FString Error;
		const TSharedPtr<FBlenderSession> Gui = Manager.LaunchGui(FBlenderLaunchOptions(), Error);
		ASSERT_TRUE(Gui.IsValid()) << U8(Error);
		// A Blender the user started that has quit: nothing listens on its port.
		const TSharedPtr<FBlenderSession> Quit = MakeShared<FBlenderSession>();
		Quit->Kind = EBlenderSessionKind::External;
		Quit->Backend = TEXT("dravik_bridge");
		Quit->Port = PlainPort;
		struct FCase
		{
			const char* Name;
			TSharedPtr<FBlenderSession> Session;
			const TCHAR* Command;
			// Holds the session's busy lock from another thread while the command is sent.
			bool bHeldElsewhere;
			bool bOk;
			bool bSent;
		};
		const FCase Cases[] = {
			{"done", Gui, TEXT("ok"), false, true, true},
			{"Blender answered an error", Gui, TEXT("bad"), false, false, true},
			{"the connection closed after the command, without a reply", Gui, TEXT("gone"), false, false, true},
			{"a reply, then the connection closed", Gui, TEXT("bye"), false, true, true},
			{"sent again on a new connection after the idle one was closed", Gui, TEXT("after"), false, true, true},
			{"busy with another command", Gui, TEXT("ok"), true, false, false},
			{"nothing listening", Quit, TEXT("ok"), false, false, false},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			std::atomic<bool> bHeld{false};
			std::atomic<bool> bLetGo{false};
			std::thread Holder;
			if (Case.bHeldElsewhere)
			{
				Holder = std::thread([&]() {
					Case.Session->BusyLock.Lock();
					bHeld = true;
					while (!bLetGo)
					{
						std::this_thread::sleep_for(std::chrono::milliseconds(5));
					}
					Case.Session->BusyLock.Unlock();
				});
				ASSERT_TRUE(WaitUntil([&]() { return bHeld.load(); }));
			}
			if (FCString::Strcmp(Case.Command, TEXT("after")) == 0)
			{
				// The row is about the idle close: the add-on's close must have arrived before the send.
				ASSERT_TRUE(WaitUntil([&]() { return PeerClosedConnectionTo(Case.Session->Port); }));
			}
			bool bSent = !Case.bSent;
			TSharedPtr<FJsonObject> Result;
			EXPECT_EQ(Manager.SendCommand(Case.Session, Case.Command, nullptr, 5.0, Result, Error, FBlenderProgressCallback(), 0.0, &bSent), Case.bOk) << U8(Error);
			EXPECT_EQ(bSent, Case.bSent);
			bLetGo = true;
			if (Holder.joinable())
			{
				Holder.join();
			}
		}
		// A stopped session takes no command.
		Manager.Stop(TEXT("gui"), true);
		EXPECT_TRUE(Manager.WaitForBackgroundWork(60.0));
		bool bSent = true;
		TSharedPtr<FJsonObject> Result;
		EXPECT_FALSE(Manager.SendCommand(Gui, TEXT("ok"), nullptr, 5.0, Result, Error, FBlenderProgressCallback(), 0.0, &bSent));
		EXPECT_EQ(U8(Error), "Blender session stopped");
		EXPECT_FALSE(bSent);
	}

	TEST_F(FBlenderSessionTest, StopTable)
	{
		UseFake();
		FString Error;
		EXPECT_EQ(Text(FBlenderSessionManager::Get().Stop(TEXT("gui"), false)), "{\"stopped\":[]}");

		// A Blender the user started with the plain add-on, adopted first: a launch starts the editor's own beside it.
		const std::string UserFake = PutFake("UserBlender/blender.exe");
		FProcHandle User = StartOwn(UserFake, TEXT("--fake-plain-addon"));
		ASSERT_TRUE(WaitForListener(PlainPort));
		TSharedPtr<FBlenderSession> Adopted = FBlenderSessionManager::Get().WaitForGuiSession(false, Error);
		ASSERT_TRUE(Adopted.IsValid()) << U8(Error);
		EXPECT_EQ(Adopted->Kind, EBlenderSessionKind::External);
		TSharedPtr<FBlenderSession> Gui = FBlenderSessionManager::Get().LaunchGui(FBlenderLaunchOptions(), Error);
		ASSERT_TRUE(Gui.IsValid()) << U8(Error);
		TSharedPtr<FBlenderSession> Worker = FBlenderSessionManager::Get().GetWorker(true, Error);
		ASSERT_TRUE(Worker.IsValid()) << U8(Error);
		EXPECT_EQ(Text(FBlenderSessionManager::Get().Stop(TEXT("ALL"), false)), "{\"stopped\":[\"worker\",\"gui\",\"external (disconnected, not quit)\"]}");
		ASSERT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
		EXPECT_FALSE(Gui->IsAlive());
		EXPECT_FALSE(Worker->IsAlive());
		EXPECT_TRUE(FPlatformProcess::IsProcRunning(User)) << "a Blender the user started keeps running";
		const std::vector<std::string> Types = RequestTypes();
		EXPECT_EQ(std::count(Types.begin(), Types.end(), "shutdown"), 2) << "the editor's own Blenders are asked to quit";
		EXPECT_TRUE(FakeLog(UserFake, "requests.log").find("shutdown") == std::string::npos);
	}

	TEST_F(FBlenderSessionTest, AStopInTheMiddleOfACommandEndsItInsteadOfPullingTheConnectionFromUnderIt)
	{
		// Every command is held in Blender until the test ends: the stop always lands while a thread reads the reply.
		UseFake("{\"behaviour\": {\"slow\": \"hold\"}}");
		FBlenderSessionManager& Manager = FBlenderSessionManager::Get();
		for (int32 Round = 0; Round < 20; ++Round)
		{
			SCOPED_TRACE(Round);
			// The worker stopped, the interactive Blender stopped, and everything shut down as on the editor's exit;
			// asked to quit or forced, in turn.
			const int32 Way = Round % 3;
			const bool bForce = Round % 2 == 1;
			FString Error;
			const TSharedPtr<FBlenderSession> Session = Way == 1 ? Manager.LaunchGui(FBlenderLaunchOptions(), Error) : Manager.GetWorker(true, Error);
			ASSERT_TRUE(Session.IsValid()) << U8(Error);
			const std::vector<std::string> Before = RequestTypes();
			const auto Sent = std::count(Before.begin(), Before.end(), "slow");
			std::atomic<bool> bEnded{false};
			bool bOk = true;
			FString CommandError;
			std::thread Command([&]() {
				TSharedPtr<FJsonObject> Result;
				bOk = Manager.SendCommand(Session, TEXT("slow"), nullptr, 60.0, Result, CommandError, FBlenderProgressCallback(), 60.0);
				bEnded = true;
			});
			for (int32 Attempt = 0; Attempt < 1000; ++Attempt)
			{
				const std::vector<std::string> Types = RequestTypes();
				if (std::count(Types.begin(), Types.end(), "slow") > Sent)
				{
					break;
				}
				FPlatformProcess::Sleep(0.01f);
			}
			if (Way == 2)
			{
				Manager.ShutdownAll();
			}
			else
			{
				Manager.Stop(Way == 1 ? TEXT("gui") : TEXT("worker"), bForce);
			}
			// The stop answers at once; the command using the session ends at its next read, and the stop's work in
			// the background waits for that before it closes the connection.
			EXPECT_TRUE(WaitUntil([&]() { return bEnded.load(); })) << "the command using the session did not end";
			EXPECT_TRUE(Manager.WaitForBackgroundWork(60.0));
			Command.join();
			EXPECT_FALSE(bOk);
			EXPECT_EQ(U8(CommandError), "Blender session stopped");
			EXPECT_FALSE(Session->IsAlive());
			TSharedPtr<FJsonObject> Result;
			EXPECT_FALSE(Manager.SendCommand(Session, TEXT("later"), nullptr, 5.0, Result, Error));
			EXPECT_EQ(U8(Error), "Blender session stopped") << "a stopped session takes no further command";
		}
		const std::vector<std::string> Types = RequestTypes();
		EXPECT_EQ(std::count(Types.begin(), Types.end(), "later"), 0);
	}

	TEST_F(FBlenderSessionTest, ForcedStopSendsNoShutdown)
	{
		UseFake("{\"ignore_shutdown\": true}");
		FString Error;
		TSharedPtr<FBlenderSession> Worker = FBlenderSessionManager::Get().GetWorker(true, Error);
		ASSERT_TRUE(Worker.IsValid()) << U8(Error);
		EXPECT_EQ(Text(FBlenderSessionManager::Get().Stop(TEXT("Worker"), true)), "{\"stopped\":[\"worker\"]}");
		ASSERT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
		EXPECT_FALSE(Worker->IsAlive());
		const std::vector<std::string> Types = RequestTypes();
		EXPECT_EQ(std::count(Types.begin(), Types.end(), "shutdown"), 0);
	}

	// Only the test's steps move the clock: work that sleeps on other threads meanwhile (a stop or a probe ending in
	// the background) cannot carry a worker idle for exactly the limit past it.
	TEST_F(FBlenderSessionTest, IdleWorkerStopsOnlyPastTheLimit)
	{
		UseFake();
		Settings().BlenderWorkerIdleSeconds = 10;  // counts as 30
		struct FCase
		{
			const char* Name;
			bool bOtherThreadSleeps;
		};
		const FCase Cases[] = {
			{"nothing else running", false},
			{"another thread sleeping in a loop meanwhile", true},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			FString Error;
			TSharedPtr<FBlenderSession> Worker = FBlenderSessionManager::Get().GetWorker(true, Error);
			ASSERT_TRUE(Worker.IsValid()) << U8(Error);
			StandIn::UseVirtualClock(Worker->LastUsedAt, StandIn::EVirtualSleep::RealSlice);
			std::atomic<bool> bEnd{false};
			std::atomic<int32> Slept{0};
			std::thread Sleeper;
			if (Case.bOtherThreadSleeps)
			{
				Sleeper = std::thread([&bEnd, &Slept]() {
					while (!bEnd)
					{
						FPlatformProcess::Sleep(0.01f);
						++Slept;
					}
				});
				EXPECT_TRUE(WaitUntil([&Slept]() { return Slept >= 2; })) << "the other thread never slept";
			}
			StandIn::AdvanceClock(30.0);
			FBlenderSessionManager::Get().TickIdle();
			EXPECT_TRUE(FBlenderSessionManager::Get().GetWorker(false, Error).IsValid()) << "idle for exactly the limit";
			StandIn::AdvanceClock(0.01);
			FBlenderSessionManager::Get().TickIdle();
			EXPECT_FALSE(FBlenderSessionManager::Get().GetWorker(false, Error).IsValid());
			EXPECT_EQ(U8(Error), "no worker running");
			bEnd = true;
			if (Sleeper.joinable())
			{
				Sleeper.join();
			}
			// Asked to quit in the background: the tick on the editor's thread does not wait for it.
			StandIn::UseRealClock();
			ASSERT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
			EXPECT_EQ(RequestTypes().back(), "shutdown");
		}
	}

	TEST_F(FBlenderSessionTest, ADeadWorkerLeavesTheStatusAtOnce)
	{
		UseFake();
		FString Error;
		TSharedPtr<FBlenderSession> Worker = FBlenderSessionManager::Get().GetWorker(true, Error);
		ASSERT_TRUE(Worker.IsValid()) << U8(Error);
		FPlatformProcess::TerminateProc(Worker->Process, true);
		while (FPlatformProcess::IsProcRunning(Worker->Process))
		{
			FPlatformProcess::Sleep(0.01f);
		}
		EXPECT_EQ(FBlenderSessionManager::Get().GetSessionsJson()->GetArrayField(TEXT("sessions")).Num(), 0);
		TSharedPtr<FJsonObject> Result;
		EXPECT_FALSE(FBlenderSessionManager::Get().SendCommand(Worker, TEXT("x"), nullptr, 1.0, Result, Error));
		EXPECT_NE(U8(Error).find(" \u2014 Blender exited; log: " + U8(Worker->LogFile)), std::string::npos) << U8(Error);
	}

	// A stop reports the Blenders it stopped: one of the editor's that has already exited (the user closed the
	// window, the worker died) is not among them.
	TEST_F(FBlenderSessionTest, AStopReportsOnlyTheBlendersThatWereThere)
	{
		UseFake();
		struct FCase
		{
			const char* Name;
			const TCHAR* Which;
			bool bExited;
			std::string Stopped;
		};
		const FCase Cases[] = {
			{"the window, running", TEXT("gui"), false, "{\"stopped\":[\"gui\"]}"},
			{"the window, closed", TEXT("gui"), true, "{\"stopped\":[]}"},
			{"the worker, running", TEXT("worker"), false, "{\"stopped\":[\"worker\"]}"},
			{"the worker, exited", TEXT("worker"), true, "{\"stopped\":[]}"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			FString Error;
			const bool bGui = FString(Case.Which) == TEXT("gui");
			const TSharedPtr<FBlenderSession> Session =
				bGui ? FBlenderSessionManager::Get().LaunchGui(FBlenderLaunchOptions(), Error) : FBlenderSessionManager::Get().GetWorker(true, Error);
			ASSERT_TRUE(Session.IsValid()) << U8(Error);
			if (Case.bExited)
			{
				FPlatformProcess::TerminateProc(Session->Process, true);
				ASSERT_TRUE(WaitUntil([&Session]() { return !FPlatformProcess::IsProcRunning(Session->Process); }));
			}
			EXPECT_EQ(Text(FBlenderSessionManager::Get().Stop(Case.Which, true)), Case.Stopped);
			EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
			EXPECT_EQ(Text(FBlenderSessionManager::Get().GetSessionsJson()), "{\"sessions\":[]}");
		}
	}

	TEST_F(FBlenderSessionTest, AdoptionRules)
	{
		UseFake();
		FBlenderSessionManager::Get().GetToken();
		FString Error;
		// A headless bridge is never adopted as the interactive session.
		const std::string WorkerFake = PutFake("UserWorker/blender.exe");
		StartOwn(WorkerFake, FString::Printf(TEXT("--python x -- --mode worker --port %d --port-max %d"), PortMin + 1, PortMin + 1));
		ASSERT_TRUE(WaitForListener(PortMin + 1));
		// The plain add-on below protocol 9 is not adopted either.
		const std::string PlainFake = PutFake("Plain/blender.exe", "{\"plain_protocol_version\": 8}");
		FProcHandle Plain = StartOwn(PlainFake, TEXT("--fake-plain-addon"));
		ASSERT_TRUE(WaitForListener(PlainPort));
		// Virtual time for the probes, so the 2 s between them do not depend on how fast the fakes start, nor on what
		// sleeps on other threads meanwhile.
		const double FirstProbe = FPlatformTime::Seconds();
		StandIn::UseVirtualClock(FirstProbe, StandIn::EVirtualSleep::RealSlice);
		EXPECT_FALSE(FBlenderSessionManager::Get().WaitForGuiSession(false, Error).IsValid());
		StandIn::UseRealClock();
		EXPECT_EQ(U8(Error), "No interactive Blender session. Call blender.launch, or pass auto_launch:true.");
		// Asked what it is, which it says without waiting for Blender's main thread, and left alone.
		EXPECT_NE(FakeLog(WorkerFake, "requests.log").find("get_identity"), std::string::npos);
		EXPECT_EQ(FakeLog(WorkerFake, "requests.log").find("get_addon_info"), std::string::npos);

		// Within 2 s nothing is probed again, even though an adoptable Blender now runs.
		FPlatformProcess::TerminateProc(Plain, true);
		FPlatformProcess::WaitForProc(Plain);
		const std::string PlainNine = PutFake("PlainNine/blender.exe", "{\"plain_protocol_version\": 9}");
		StartOwn(PlainNine, TEXT("--fake-plain-addon"));
		ASSERT_TRUE(WaitForListener(PlainPort));
		StandIn::UseVirtualClock(FirstProbe + 1.0, StandIn::EVirtualSleep::RealSlice);
		EXPECT_FALSE(FBlenderSessionManager::Get().GetGuiSession(false, Error).IsValid());
		EXPECT_EQ(FakeLog(PlainNine, "requests.log").find("get_addon_info"), std::string::npos) << "not probed within 2 s";
		StandIn::AdvanceClock(1.5);
		TSharedPtr<FBlenderSession> Adopted = FBlenderSessionManager::Get().WaitForGuiSession(false, Error);
		ASSERT_TRUE(Adopted.IsValid()) << U8(Error);
		EXPECT_EQ(U8(Adopted->Backend), "mcp-for-blender");
		EXPECT_EQ(Adopted->Port, PlainPort);
		TSharedPtr<FJsonObject> Result;
		StandIn::UseRealClock();
		ASSERT_TRUE(FBlenderSessionManager::Get().SendCommand(Adopted, TEXT("get_scene_info"), nullptr, 3.0, Result, Error)) << U8(Error);
		EXPECT_EQ(Str(Result, TEXT("echo")), "get_scene_info");
		// The plain add-on never sees the token.
		EXPECT_EQ(FakeLog(PlainNine, "requests.log").find("token"), std::string::npos);
	}

	// A Blender the user runs with the bridge on the usual ports, and the plain add-on on its usual port: the
	// editor's sessions take the ports the environment names, and neither of those Blenders is probed or adopted
	// (each would be adoptable there: the bridge knows the token and says it is a GUI).
	TEST_F(FBlenderSessionTest, ABlenderOnTheUsualPortsIsLeftAlone)
	{
		UseFake();
		FBlenderSessionManager::Get().GetToken();
		const std::string UserFake = PutFake("UserBlender/blender.exe");
		StartOwn(UserFake, FString::Printf(TEXT("--python x -- --mode gui --port %d --port-max %d"), FBlenderSessionManager::BridgePortMin,
			FBlenderSessionManager::BridgePortMax));
		const std::string PlainFake = PutFake("UserPlain/blender.exe", "{\"plain_port\": " + std::to_string(FBlenderSessionManager::PlainAddonPort) + "}");
		StartOwn(PlainFake, TEXT("--fake-plain-addon"));
		WaitForListener(FBlenderSessionManager::BridgePortMin);
		WaitForListener(FBlenderSessionManager::PlainAddonPort);

		FString Error;
		const TSharedPtr<FBlenderSession> Gui = FBlenderSessionManager::Get().LaunchGui(FBlenderLaunchOptions(), Error);
		ASSERT_TRUE(Gui.IsValid()) << U8(Error);
		EXPECT_GE(Gui->Port, PortMin);
		EXPECT_LE(Gui->Port, PortMax);
		FBlenderSessionManager::Get().Stop(TEXT("gui"), true);
		StandIn::UseVirtualClock(FPlatformTime::Seconds() + 1.0e6);
		const TSharedPtr<FBlenderSession> Adopted = FBlenderSessionManager::Get().WaitForGuiSession(false, Error);
		StandIn::UseRealClock();
		EXPECT_FALSE(Adopted.IsValid()) << "adopted the Blender on port " << (Adopted.IsValid() ? Adopted->Port : 0);
	}

	TEST(BlenderListenerOwner, FindsTheUidOfTheListenerOnThePort)
	{
		const FString Table = TEXT(
			"  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
			"   0: 0100007F:2690 00000000:0000 01 00000000:00000000 00:00000000 00000000  1000        0 1 1 0\n"
			"   1: 0100007F:2698 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 2 1 0\n"
			"   2: 00000000:2699 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 3 1 0\n"
			// On 9882 this user listens on a LAN address, another user on loopback: loopback is who answers.
			"   3: 0501A8C0:269A 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4 1 0\n"
			"   4: 0100007F:269A 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1002        0 5 1 0\n"
			// 127.0.0.2 does not take connections to 127.0.0.1.
			"   5: 0200007F:269B 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 6 1 0\n"
			// Cut short, a port that is no number, a uid that is none: no listener is made of them.
			"   6: 0100007F:26A0 00000000:0000 0A 00000000:00000000\n"
			"   7: 0100007F:26ZZ 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 6 1 0\n"
			"   8: 0100007F:26A1 00000000:0000 0A 00000000:00000000 00:00000000 00000000  10x0        0 6 1 0\n"
			// The last line without its line end, lower-case hex.
			"   9: 0100007f:26a3 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1005        0 6 1 0");
		const FString Table6 = TEXT(
			"  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
			"   0: 00000000000000000000000000000000:269C 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1003        0 7 1 0\n"
			"   1: 0000000000000000FFFF00000100007F:269D 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1004        0 8 1 0\n"
			"   2: 00000000000000000000000001000000:269E 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 9 1 0\n");
		struct FCase
		{
			const FString* Text;
			int32 Port;
			int64 Uid;
		};
		const FCase Cases[] = {
			{&Table, 9880, 1001},
			{&Table, 9881, 0},
			{&Table, 9872, -1},  // connected, not listening
			{&Table, 9890, -1},
			{&Table, 9882, 1002},
			{&Table, 9883, -1},
			{&Table6, 9884, 1003},  // any address of a dual-stack socket
			{&Table6, 9885, 1004},  // IPv4-mapped 127.0.0.1
			{&Table6, 9886, -1},    // ::1 does not take connections to 127.0.0.1
			{&Table, 9888, -1},
			{&Table, 9889, -1},
			{&Table, 9891, 1005},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Port);
			EXPECT_EQ(BlenderListenerOwner::FindListenerUid(*Case.Text, Case.Port), Case.Uid);
		}
	}

	TEST_F(FBlenderSessionTest, OwnListenerIsRecognised)
	{
		const std::string Fake = PutFake("Own/blender.exe");
		StartOwn(Fake, TEXT("--fake-plain-addon"));
		ASSERT_TRUE(WaitForListener(PlainPort));
		EXPECT_TRUE(BlenderListenerOwner::IsOwnedByCurrentUser(PlainPort));
		EXPECT_FALSE(BlenderListenerOwner::IsOwnedByCurrentUser(PortMax)) << "no listener is nobody's";
	}

	// The tables are read in slices: a listener whose line falls across a slice's end is found like any other. Many
	// real listeners on loopback make the table longer than several slices.
	TEST(BlenderListenerOwner, EveryListenerIsFoundWhereverItsLineFallsInTheTable)
	{
		std::vector<int> Sockets;
		std::vector<int32> Ports;
		for (int Index = 0; Index < 800; ++Index)
		{
			const int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
			ASSERT_GE(Socket, 0);
			Sockets.push_back(Socket);
			sockaddr_in Address{};
			Address.sin_family = AF_INET;
			Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			ASSERT_EQ(::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0);
			ASSERT_EQ(::listen(Socket, 1), 0);
			socklen_t Length = sizeof(Address);
			ASSERT_EQ(::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length), 0);
			Ports.push_back(ntohs(Address.sin_port));
		}
		const BlenderListenerOwner::FListenerTable Table = BlenderListenerOwner::FListenerTable::Read();
		size_t Missed = 0;
		for (const int32 Port : Ports)
		{
			Missed += Table.Find(Port) == BlenderListenerOwner::EListener::OwnUser ? 0 : 1;
		}
		EXPECT_EQ(Missed, 0u) << "of " << Ports.size() << " listeners";
		EXPECT_EQ(BlenderListenerOwner::FindListener(Ports.back()), BlenderListenerOwner::EListener::OwnUser);
		for (const int Socket : Sockets)
		{
			::close(Socket);
		}
		// Closed: nobody listens there any more.
		EXPECT_EQ(BlenderListenerOwner::FListenerTable::Read().Find(Ports.front()), BlenderListenerOwner::EListener::None);
	}

	TEST_F(FBlenderSessionTest, AnotherUsersListenerNeverSeesTheToken)
	{
		if (geteuid() != 0)
		{
			GTEST_SKIP() << "running a listener as another OS user needs root";
		}
		// An editor-started Blender dies, and another user's program takes its port.
		UseFake();
		FString Error;
		TSharedPtr<FBlenderSession> Gui = FBlenderSessionManager::Get().LaunchGui(FBlenderLaunchOptions(), Error);
		ASSERT_TRUE(Gui.IsValid()) << U8(Error);
		const int32 Port = Gui->Port;
		FPlatformProcess::TerminateProc(Gui->Process, true);
		const std::string Taken = StartAsOtherUser("Other/blender.exe",
			{"--python", "x", "--", "--mode", "gui", "--port", std::to_string(Port), "--port-max", std::to_string(Port)});
		ASSERT_TRUE(WaitForListener(Port));
		EXPECT_FALSE(BlenderListenerOwner::IsOwnedByCurrentUser(Port));
		TSharedPtr<FJsonObject> Result;
		EXPECT_FALSE(FBlenderSessionManager::Get().SendCommand(Gui, TEXT("get_scene_info"), nullptr, 3.0, Result, Error));
		// Its session is the process that has gone: nothing connects to whoever holds the port now.
		EXPECT_EQ(U8(Error).rfind("not connecting to 127.0.0.1:" + std::to_string(Port) + ": the Blender started there is no longer running", 0), 0u)
			<< U8(Error);
		FBlenderSessionManager::Get().Stop(TEXT("gui"), true);

		// Nor is such a listener probed for adoption.
		const std::string Other = std::to_string(Port == PortMin ? PortMin + 1 : PortMin);
		const std::string Adoptable = StartAsOtherUser("Other2/blender.exe", {"--python", "x", "--", "--mode", "gui", "--port", Other, "--port-max", Other});
		ASSERT_TRUE(WaitForListener(std::stoi(Other)));
		EXPECT_FALSE(FBlenderSessionManager::Get().GetGuiSession(false, Error).IsValid());
		EXPECT_EQ(U8(Error), "No interactive Blender session. Call blender.launch, or pass auto_launch:true.");
		for (const std::string& Fake : {Taken, Adoptable})
		{
			EXPECT_EQ(FakeLog(Fake, "requests.log"), "") << "another user's listener got a request (and the token)";
		}
	}
}
