// The bridge add-on in Debian's real Blender: start-up as the worker, configure, the token, the editor's death,
// shutdown, and the installed add-on enabled in a temporary Blender profile.
#include "blender_test_fixture.h"

#include "BlenderAddonInstaller.h"
#include "HAL/PlatformProcess.h"
#include "TessaronAsyncJobRegistry.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace
{
	using namespace BlenderTest;

	// Serves both as the Blender the editor code is told to use, through DRAVIK_BLENDER, and as
	// the program some tests start themselves with their own arguments.
	const char* RealBlender = "/usr/bin/blender";

	// Runs the tests against the real program while its profile lives in the test's temporary
	// tree, so saving preferences or enabling an add-on does not change the profile of the person
	// running them.
	class FRealBlenderTest : public FBlenderTest
	{
	protected:
		void SetUp() override
		{
			FBlenderTest::SetUp();
			// A fatal failure in SetUp makes googletest skip the test body, so a machine without
			// Blender reports this one message instead of a chain of launch errors. TearDown still
			// runs.
			ASSERT_TRUE(std::filesystem::exists(RealBlender)) << "these tests need Debian's blender package: scripts/install-deps installs it";
			FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(RealBlender));
			Settings().MinBlenderVersion = TEXT("3.4");
			// Blender's own profile and add-on folders inside the test's tree.
			FPlatformMisc::SetEnvironmentVar(TEXT("BLENDER_USER_CONFIG"), *F(Temp.Path("BlenderConfig")));
		}

		void TearDown() override
		{
			// Environment variables belong to the whole process and are inherited by the Blenders
			// it starts, so a value left here would reach the next test. The scripts folder is set
			// by the add-on test alone but cleared after each test.
			FPlatformMisc::SetEnvironmentVar(TEXT("BLENDER_USER_CONFIG"), TEXT(""));
			FPlatformMisc::SetEnvironmentVar(TEXT("BLENDER_USER_SCRIPTS"), TEXT(""));
			FBlenderTest::TearDown();
		}
	};

	TEST_F(FRealBlenderTest, WorkerStartsConfiguresRefusesStrangersAndShutsDown)
	{
		// Set before the worker starts, because the settings travel with configure at start-up. It
		// is reset before the first ASSERT below, which returns on failure and would otherwise
		// leave the token in the shared settings.
		Settings().SketchfabApiToken = TEXT("sk-must-not-be-logged");
		FString Error;
		TSharedPtr<FBlenderSession> Worker = FBlenderSessionManager::Get().GetWorker(true, Error);
		Settings().SketchfabApiToken.Reset();
		ASSERT_TRUE(Worker.IsValid()) << U8(Error);
		EXPECT_EQ(U8(Worker->Install.Version), "3.4.1");
		EXPECT_GE(Worker->Port, PortMin);
		EXPECT_LE(Worker->Port, PortMax);
		EXPECT_EQ(Str(Worker->AddonInfo, TEXT("mode")), "worker");
		// Install.Version is what the editor found on disk and blender_version is what the running
		// add-on reports. Both are pinned to 3.4.1, so another Blender package needs both lines
		// changed.
		EXPECT_EQ(Str(Worker->AddonInfo, TEXT("blender_version")), "3.4.1");

		TSharedPtr<FJsonObject> Result;
		// Sent with no parameters, so op has no name. The call fails with that message, and the
		// worker must stay usable for the steps below.
		EXPECT_FALSE(FBlenderSessionManager::Get().SendCommand(Worker, TEXT("op"), nullptr, 10.0, Result, Error));
		EXPECT_EQ(U8(Error), "op: 'name' must be a non-empty string");

		// A client without the token is answered with a refusal and nothing runs.
		FBlenderBridgeClient Stranger(Worker->Port, TEXT("not-the-token"), false);
		ASSERT_TRUE(Stranger.Connect(3.0, Error)) << U8(Error);
		TSharedPtr<FJsonObject> Reply;
		// Request returns true because a reply arrived; the refusal is in the reply's status. The
		// command is shutdown because running it would show: the worker would no longer be alive.
		ASSERT_TRUE(Stranger.Request(TEXT("shutdown"), nullptr, 10.0, Reply, Error)) << U8(Error);
		EXPECT_EQ(Str(Reply, TEXT("status")), "error");
		EXPECT_EQ(Str(Reply, TEXT("message")), "unauthorized: missing or wrong bridge token");
		EXPECT_TRUE(Worker->IsAlive());

		const std::string Log = OsTest::ReadBytes(U8(Worker->LogFile));
		// This line must be found first: it shows the log was written and read, without which the
		// two absence checks below would pass on an empty file.
		EXPECT_NE(Log.find("configured: 8 settings"), std::string::npos) << Log;
		EXPECT_EQ(Log.find("sk-must-not-be-logged"), std::string::npos) << "provider keys never reach the log";
		EXPECT_EQ(Log.find(U8(FBlenderSessionManager::Get().GetToken())), std::string::npos);

		EXPECT_EQ(Text(FBlenderSessionManager::Get().Stop(TEXT("worker"), false)), "{\"stopped\":[\"worker\"]}");
		// The worker's exit may still be finishing after Stop has answered, so wait before looking
		// at the process and at the last lines of its log.
		EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
		EXPECT_FALSE(Worker->IsAlive());
		EXPECT_NE(OsTest::ReadBytes(U8(Worker->LogFile)).find("worker exiting"), std::string::npos) << "it quit by itself on shutdown";
	}

	// A command that never ends keeps Blender's main thread: the timeout stops that worker, and the next call gets a
	// new one instead of queueing behind the loop.
	TEST_F(FRealBlenderTest, ACommandThatNeverEndsStopsItsWorker)
	{
		FString Error;
		TSharedPtr<FBlenderSession> Worker = FBlenderSessionManager::Get().GetWorker(true, Error);
		ASSERT_TRUE(Worker.IsValid()) << U8(Error);
		TSharedPtr<FJsonObject> Params = MakeShared<FJsonObject>();
		Params->SetStringField(TEXT("code"), TEXT("while True:\n    pass\n"));
		TSharedPtr<FJsonObject> Result;
		// The script never returns, so the 5 s limit is what ends this call. The error text has to
		// tell the agent that the worker is gone too.
		EXPECT_FALSE(FBlenderSessionManager::Get().SendCommand(Worker, TEXT("execute_blender_code"), Params, 5.0, Result, Error));
		EXPECT_EQ(U8(Error), "timed out waiting for Blender after 5 s; the Blender worker was stopped (a command it is still running would hold it) and the next "
							 "call starts a new one");
		EXPECT_FALSE(Worker->IsAlive());

		TSharedPtr<FBlenderSession> Fresh = FBlenderSessionManager::Get().GetWorker(true, Error);
		ASSERT_TRUE(Fresh.IsValid()) << U8(Error);
		// A call still queued behind the loop could not succeed, so success here shows that the
		// second GetWorker returned a different, working process.
		EXPECT_TRUE(FBlenderSessionManager::Get().SendCommand(Fresh, TEXT("get_scene_info"), nullptr, 60.0, Result, Error)) << U8(Error);
	}

	// Connections that never show the token, more than the worker has file descriptors: the bridge keeps accepting
	// and the editor still gets in.
	TEST_F(FRealBlenderTest, IdleStrangersDoNotShutTheBridge)
	{
		// Fetched before the launch so the token exists when the worker looks for it; the same
		// value lets the last client in below.
		const FString Token = FBlenderSessionManager::Get().GetToken();
		const FString Script = GetBlenderResourcesDir() + TEXT("/dravik_bridge.py");
		// prlimit sets both the soft and the hard limit to 32 open files and then runs Blender
		// under it, so Blender cannot raise the limit again. Blender leaves what follows the bare
		// -- to the script. The parent pid is this test process, which stays alive throughout.
		const FString Params = FString::Printf(TEXT("--nofile=32:32 %s -b --factory-startup --python \"%s\" -- --mode worker --port %d --port-max %d --parent-pid %d --log-file \"%s\""),
			*F(RealBlender), *Script, PortMin, PortMax, static_cast<int32>(getpid()), *F(Temp.Path("strangers.log")));
		void* ReadPipe = nullptr;
		void* WritePipe = nullptr;
		ASSERT_TRUE(FPlatformProcess::CreatePipe(ReadPipe, WritePipe));
		FProcHandle Worker = FPlatformProcess::CreateProc(TEXT("/usr/bin/prlimit"), *Params, false, true, true, nullptr, 0, nullptr, WritePipe);
		ASSERT_TRUE(Worker.IsValid());
		std::string Output;
		// Waits up to about 120 s (1200 rounds of 0.1 s) for the ready line, and stops early if
		// the process ends.
		for (int32 Attempt = 0; Attempt < 1200 && Output.find("DRAVIK_BLENDER_READY ") == std::string::npos && FPlatformProcess::IsProcRunning(Worker); ++Attempt)
		{
			Output += U8(FPlatformProcess::ReadPipe(ReadPipe));
			FPlatformProcess::Sleep(0.1f);
		}
		// One more read picks up what was written between the last read and the end of the loop,
		// such as the final message of a worker that quit.
		Output += U8(FPlatformProcess::ReadPipe(ReadPipe));
		FPlatformProcess::ClosePipe(ReadPipe, WritePipe);
		const size_t Ready = Output.find("DRAVIK_BLENDER_READY ");
		// The marker is 21 characters long including its space, so the number starts right after
		// it. atoi stops at the first character that is no digit, and 0 stands for no port.
		const int32 Port = Ready == std::string::npos ? 0 : std::atoi(Output.c_str() + Ready + 21);
		// An EXPECT, so that a failed start still reaches the clean-up at the end; the steps
		// between check for a port above 0.
		EXPECT_GT(Port, 0) << Output;

		std::vector<int> Strangers;
		// 60 connections against a limit of 32 descriptors. They stay open and send nothing until
		// the real client has been served.
		for (int32 Index = 0; Port > 0 && Index < 60; ++Index)
		{
			const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
			// On Linux the send timeout also bounds connect, so a full accept queue costs at most
			// 10 s here instead of hanging the test.
			timeval Wait{10, 0};
			::setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &Wait, sizeof(Wait));
			sockaddr_in Addr{};
			Addr.sin_family = AF_INET;
			Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			Addr.sin_port = htons(static_cast<uint16_t>(Port));
			// Stored before connecting, so a socket whose connect fails is closed with the others.
			Strangers.push_back(Fd);
			if (::connect(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) != 0)
			{
				break;
			}
		}
		if (Port > 0)
		{
			FBlenderBridgeClient Editor(Port, Token, false);
			FString Error;
			ASSERT_TRUE(Editor.Connect(10.0, Error)) << U8(Error);
			TSharedPtr<FJsonObject> Reply;
			EXPECT_TRUE(Editor.Request(TEXT("get_addon_info"), nullptr, 60.0, Reply, Error)) << U8(Error);
			EXPECT_EQ(Str(Reply, TEXT("status")), "success");
		}
		for (const int Fd : Strangers)
		{
			::close(Fd);
		}
		// The worker watches this process, which is still running, so it would not leave by
		// itself.
		FPlatformProcess::TerminateProc(Worker, true);
		FPlatformProcess::WaitForProc(Worker);
		FPlatformProcess::CloseProc(Worker);
	}

	TEST_F(FRealBlenderTest, AWorkerWhoseEditorIsGoneExits)
	{
		// Called for its effect, not its value: the token has to exist before the worker starts.
		FBlenderSessionManager::Get().GetToken();
		// An "editor" that ends at once: the worker is told its pid.
		const pid_t Editor = fork();
		if (Editor == 0)
		{
			// _exit skips the exit handlers and the buffered output that the child copied from the
			// test program.
			_exit(0);
		}
		// Reaping matters: until it is waited for, an ended child remains as a zombie and its pid
		// still counts as existing.
		waitpid(Editor, nullptr, 0);
		const FString Script = GetBlenderResourcesDir() + TEXT("/dravik_bridge.py");
		const FString Log = F(Temp.Path("orphan.log"));
		const FString Params = FString::Printf(TEXT("-b --factory-startup --python \"%s\" -- --mode worker --port %d --port-max %d --parent-pid %d --log-file \"%s\""),
			*Script, PortMin, PortMax, static_cast<int32>(Editor), *Log);
		FProcHandle Worker = FPlatformProcess::CreateProc(*F(RealBlender), *Params, false, true, true, nullptr, 0, nullptr, nullptr);
		ASSERT_TRUE(Worker.IsValid());
		// Gives the worker up to about 60 s to notice and leave.
		for (int32 Attempt = 0; Attempt < 600 && FPlatformProcess::IsProcRunning(Worker); ++Attempt)
		{
			FPlatformProcess::Sleep(0.1f);
		}
		// Remembered before the clean-up, which ends the process either way and would hide the
		// answer.
		const bool bStillRunning = FPlatformProcess::IsProcRunning(Worker);
		if (bStillRunning)
		{
			FPlatformProcess::TerminateProc(Worker, true);
		}
		FPlatformProcess::WaitForProc(Worker);
		FPlatformProcess::CloseProc(Worker);
		EXPECT_FALSE(bStillRunning) << "the worker outlived its editor";
		EXPECT_NE(OsTest::ReadBytes(U8(Log)).find("is gone; exiting"), std::string::npos);
	}

	TEST_F(FRealBlenderTest, InstalledAddonIsEnabledInTheUsersProfile)
	{
		TOptional<FBlenderInstall> Found;
		FString Error;
		FBlenderLocator::FindBlender(Found, Error, false);
		ASSERT_TRUE(Found.IsSet()) << U8(Error);
		// Blender on this platform looks for add-ons under its user scripts folder: point it at the folder the
		// installer writes.
		const FString Scripts = FPaths::GetPath(FBlenderAddonInstaller::GetUserAddonsDir(*Found));
		// GetPath drops the last folder, because Blender itself looks for addons below its scripts
		// folder. Set before the installer runs so that any Blender it starts inherits it.
		FPlatformMisc::SetEnvironmentVar(TEXT("BLENDER_USER_SCRIPTS"), *Scripts);
		const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("blender"), TEXT("install_addon"));
		// The last field chooses the direction: false installs, true removes. Run works on the job
		// id, so the job is created in the registry first.
		FBlenderAddonJob Job{JobId, *Found, false};
		FBlenderAddonInstaller::Run(Job);
		FTessaronAsyncJob Done;
		ASSERT_TRUE(FTessaronAsyncJobRegistry::Get().GetJob(JobId, Done));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << U8(Done.Error);
		EXPECT_TRUE(std::filesystem::exists(Temp.Path("BlenderConfig/userpref.blend"))) << "preferences saved";

		// A later Blender started by the user has the add-on enabled.
		int32 Code = -1;
		FString Out;
		FString Err;
		// Started without --factory-startup, so that it loads the saved preferences; with that
		// flag the add-on would look disabled even after a good install.
		ASSERT_TRUE(FPlatformProcess::ExecProcess(*F(RealBlender),
			TEXT("-b --python-expr \"import bpy; print('ENABLED' if 'dravik_bridge' in bpy.context.preferences.addons else 'MISSING')\""), &Code, &Out, &Err));
		EXPECT_NE(U8(Out).find("ENABLED"), std::string::npos) << U8(Out) << U8(Err);

		// A job of its own, so that the status read below belongs to the removal and not to the
		// finished install. Its action name is the same in both directions.
		const FString UninstallId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("blender"), TEXT("install_addon"));
		FBlenderAddonJob Uninstall{UninstallId, *Found, true};
		FBlenderAddonInstaller::Run(Uninstall);
		ASSERT_TRUE(FTessaronAsyncJobRegistry::Get().GetJob(UninstallId, Done));
		EXPECT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << U8(Done.Error);
		EXPECT_FALSE(std::filesystem::exists(U8(FBlenderAddonInstaller::GetUserAddonsDir(*Found)) + "/dravik_bridge"));
	}
}
