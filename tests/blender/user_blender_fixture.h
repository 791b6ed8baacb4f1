// The fixture of the tests of Blenders the editor finds on the machine: the editor's own fake Blender, Blenders the
// user (or another project's editor) started, the editor restarted, and what each fake was sent.
#pragma once

#include "session_test_fixture.h"

#include "BlenderLifecycleActions.h"
#include "BlenderSceneActions.h"
#include "HAL/PlatformProcess.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronJsonUtils.h"

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace BlenderTest
{

	class FUserBlenderTest : public FBlenderSessionTest
	{
	protected:
		void SetUp() override
		{
			FBlenderSessionTest::SetUp();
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
			FBlenderSessionTest::TearDown();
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
		size_t OwnStarts() const { return CountOf(FakeLog(OwnFake, "calls.log"), "\"--python\""); }

		// Forgets everything but the token, as an editor that was closed and opened again.
		static void RestartEditor()
		{
			FBlenderSessionManager::Get().ShutdownAll();
			EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
			FBlenderSessionManager::Get().ResetForTests();
			FBlenderSessionManager::Get().GetToken();
		}

		// blender.launch to the end of its job, as an agent polls it.
		static FTessaronAsyncJob LaunchToItsEnd(const char* Params = "{}")
		{
			FTessaronAsyncJob Job;
			const FTessaronActionResult Launch = FBlenderLifecycleActions::HandleLaunch(Json(Params));
			EXPECT_TRUE(Launch.bSuccess) << U8(Launch.ErrorMessage);
			if (!Launch.bSuccess)
			{
				Job.Status = ETessaronAsyncJobStatus::Failed;
				Job.Error = Launch.ErrorMessage;
				return Job;
			}
			const FString JobId = Launch.Result->GetStringField(TEXT("job_id"));
			EXPECT_TRUE(WaitUntil([&]() { return FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job) && FTessaronAsyncJobRegistry::IsTerminal(Job.Status); }))
				<< "the launch never ended";
			return Job;
		}

		// The agent's long command in a Blender with the bridge, sent before the editor restarts: it runs until the
		// file Release exists. Returns once Blender has it.
		std::thread StartLongCommand(int32 Port, const std::string& FakePath, const std::string& Release)
		{
			std::thread Long([Port, Release]() {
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
			EXPECT_TRUE(WaitUntil([&]() { return FakeLog(FakePath, "requests.log").find("spin") != std::string::npos; }))
				<< "the long command never reached Blender";
			return Long;
		}

		// The window the editor launches before it restarts; Window is a handle on its process that outlives the
		// editor's, for the test to close it as the user would.
		TSharedPtr<FBlenderSession> LaunchWindow(FProcHandle& Window)
		{
			FString Error;
			const TSharedPtr<FBlenderSession> Session = FBlenderSessionManager::Get().LaunchGui(FBlenderLaunchOptions(), Error);
			EXPECT_TRUE(Session.IsValid()) << U8(Error);
			if (Session.IsValid())
			{
				Window = FPlatformProcess::OpenProcess(Session->Pid);
			}
			return Session;
		}

		static void Close(FProcHandle& Window)
		{
			if (Window.IsValid())
			{
				FPlatformProcess::TerminateProc(Window, true);
				FPlatformProcess::WaitForProc(Window);
				FPlatformProcess::CloseProc(Window);
			}
		}

		static bool NothingListensOn(int32 Port) { return BlenderListenerOwner::FindListener(Port) == BlenderListenerOwner::EListener::None; }

		// Whose a Blender found on the machine is, as the editor that started it passed it (--project).
		enum class EProject
		{
			// A Blender the user started with the add-on: it names no project.
			None,
			This,
			// This project's file reached through a link to its folder.
			ThisThroughLink,
			Other,
			// The same project's file name in another checkout's folder.
			OtherCheckout,
		};

		std::string ProjectFileOf(EProject Project)
		{
			const auto Made = [this](const std::string& Folder, const std::string& Name) {
				std::filesystem::create_directories(Temp.Path(Folder));
				OsTest::WriteBytes(Temp.Path(Folder + "/" + Name), "{\"FileVersion\": 3}\n");
				return Temp.Path(Folder + "/" + Name);
			};
			switch (Project)
			{
			case EProject::This:
				return ProjectDir + "/DemoProj.uproject";
			case EProject::ThisThroughLink:
				if (!std::filesystem::exists(std::filesystem::symlink_status(Temp.Path("Linked Project"))))
				{
					std::filesystem::create_directory_symlink(ProjectDir, Temp.Path("Linked Project"));
				}
				return Temp.Path("Linked Project/DemoProj.uproject");
			case EProject::Other:
				return Made("Other Game", "OtherGame.uproject");
			case EProject::OtherCheckout:
				return Made("Second Checkout/Demo Proj", "DemoProj.uproject");
			default:
				return std::string();
			}
		}

		// What an editor of this project notes of the window it starts (Saved/Dravik/Blender/gui_window.json): its
		// process, port and project, and the editor's process; EditorStartJson and WindowStartJson, when given, are the
		// JSON values noted for when those processes started (a note written before starts were noted has none).
		void NoteWindow(uint32 WindowPid, int32 Port, const std::string& ProjectFile, uint32 EditorPid, const std::string& EditorStartJson = "",
			const std::string& WindowStartJson = "")
		{
			std::filesystem::create_directories(ProjectDir + "/Saved/Dravik/Blender");
			OsTest::WriteBytes(ProjectDir + "/Saved/Dravik/Blender/gui_window.json",
				"{\"pid\": " + std::to_string(WindowPid) + (WindowStartJson.empty() ? "" : ", \"start\": " + WindowStartJson) + ", \"port\": "
					+ std::to_string(Port) + ", \"project\": \"" + ProjectFile + "\", \"editor_pid\": " + std::to_string(EditorPid)
					+ (EditorStartJson.empty() ? "" : ", \"editor_start\": " + EditorStartJson) + "}");
		}

		// When process Pid started, plus Later, as a note keeps it (the text of its digits); a Later other than 0
		// names another process that got the id. Empty when it cannot be read.
		static std::string NotedStartOf(uint32 Pid, uint64 Later = 0)
		{
			uint64 Start = 0;
			const bool bRead = BlenderProcessStart::Read(Pid, Start);
			EXPECT_TRUE(bRead) << "the start of process " << Pid << " cannot be read";
			return bRead ? "\"" + std::to_string(Start + Later) + "\"" : std::string();
		}

		// A Blender with the bridge that this editor did not start (another editor did, or the user): a window
		// ("gui") or a headless worker, on Port, serving Project. A window of this project is the one this project's
		// editor started and noted before it restarted. Returns its index in UserBlenders.
		size_t StartBridgeBlender(const std::string& Folder, const std::string& ConfigJson, const char* Mode, EProject Project, int32 Port)
		{
			const std::string Fake = PutFake(Folder + "/blender.exe", ConfigJson);
			UserFakes.push_back(Fake);
			FString Params = FString::Printf(TEXT("--python x -- --mode %s --port %d --port-max %d"), *F(Mode), Port, Port);
			const std::string ProjectFile = ProjectFileOf(Project);
			if (!ProjectFile.empty())
			{
				Params += TEXT(" --project \"") + F(ProjectFile) + TEXT("\"");
			}
			UserBlenders.push_back(FPlatformProcess::CreateProc(*F(Fake), *Params, false, true, true, nullptr, 0, nullptr, nullptr));
			EXPECT_TRUE(WaitUntil([Port]() { return !NothingListensOn(Port); })) << "the Blender never listened";
			if (std::string(Mode) == "gui" && (Project == EProject::This || Project == EProject::ThisThroughLink))
			{
				const uint32 Window = BlenderListenerOwner::FindListenerProcess(Port);
				NoteWindow(Window, Port, ProjectFile, FPlatformProcess::GetCurrentProcessId(), "", NotedStartOf(Window));
			}
			return UserBlenders.size() - 1;
		}

		// How a launch after a restart ends, for a Blender found on FoundPort.
		enum class ELaunchEnd
		{
			// It ends with that Blender, and starts none.
			Used,
			// Said to be busy while its command runs, then used once Release has let the command (Long) end.
			BusyThenUsed,
			// The editor's own window is started beside it.
			OwnStarted,
		};

		// blender.launch to its end, checked against Expected, as an agent goes on after a busy answer. The port the
		// launch ended on, or 0 when it did not end with a Blender.
		int32 LaunchEndsAs(ELaunchEnd Expected, int32 FoundPort, const std::string& Release, std::thread& Long)
		{
			const size_t StartsBefore = OwnStarts();
			FTessaronAsyncJob Job = LaunchToItsEnd();
			if (Expected == ELaunchEnd::BusyThenUsed)
			{
				EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
				EXPECT_EQ(U8(Job.Error), U8(FString::Printf(FBlenderSessionManager::FoundBusyError, FoundPort)));
				EXPECT_EQ(OwnStarts(), StartsBefore) << "a second window was started beside the busy one";
				OsTest::WriteBytes(Release, "");
				Long.join();
				EXPECT_TRUE(WaitUntil([]() { return !FBlenderLifecycleActions::HandleLaunch(Json("{}")).ErrorMessage.StartsWith(TEXT("The Blender on ")); }))
					<< "still said to be busy";
				Job = LaunchToItsEnd();
			}
			EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
			if (Job.Status != ETessaronAsyncJobStatus::Completed)
			{
				return 0;
			}
			const int32 LaunchedOn = static_cast<int32>(Job.Result->GetNumberField(TEXT("port")));
			if (Expected == ELaunchEnd::OwnStarted)
			{
				EXPECT_EQ(Str(Job.Result, TEXT("kind")), "gui");
				EXPECT_NE(LaunchedOn, FoundPort);
				EXPECT_FALSE(Job.Result->HasField(TEXT("already_running")));
				EXPECT_EQ(OwnStarts(), StartsBefore + 1) << "the editor's own window was not started";
			}
			else
			{
				EXPECT_EQ(Str(Job.Result, TEXT("kind")), "external");
				EXPECT_EQ(LaunchedOn, FoundPort);
				EXPECT_EQ(OwnStarts(), StartsBefore) << "a second window was started";
			}
			return LaunchedOn;
		}

		// The requests a found Blender was sent, but for the questions of what it is.
		std::vector<std::string> WorkSentTo(const std::string& Fake) const
		{
			std::vector<std::string> Types;
			const std::string Log = FakeLog(Fake, "requests.log");
			for (size_t Start = 0; Start < Log.size();)
			{
				const size_t End = Log.find('\n', Start);
				const std::string Type = Str(Json(Log.substr(Start, End - Start).c_str()), TEXT("type"));
				if (Type != "get_identity" && Type != "get_addon_info")
				{
					Types.push_back(Type);
				}
				Start = End == std::string::npos ? Log.size() : End + 1;
			}
			return Types;
		}

		std::string OwnFake;
		std::vector<std::string> UserFakes;
		std::vector<FProcHandle> UserBlenders;
	};

	// Another program of this user's that listens on a bridge port and is no Blender: it answers in a protocol of its
	// own and hangs up.
	class FOtherProgram
	{
	public:
		explicit FOtherProgram(int32 Port)
		{
			Listener = ::socket(AF_INET, SOCK_STREAM, 0);
			const int Yes = 1;
			::setsockopt(Listener, SOL_SOCKET, SO_REUSEADDR, &Yes, sizeof(Yes));
			sockaddr_in Addr{};
			Addr.sin_family = AF_INET;
			Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			Addr.sin_port = htons(static_cast<uint16_t>(Port));
			bListening = ::bind(Listener, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) == 0 && ::listen(Listener, 8) == 0;
			Thread = std::thread([this]() {
				for (;;)
				{
					const int Connection = ::accept(Listener, nullptr, nullptr);
					if (Connection < 0)
					{
						if (errno == EINTR)
						{
							continue;
						}
						return;
					}
					char Request[512];
					if (::recv(Connection, Request, sizeof(Request), 0) > 0)
					{
						const char Reply[] = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
						::send(Connection, Reply, sizeof(Reply) - 1, MSG_NOSIGNAL);
					}
					::close(Connection);
				}
			});
		}

		~FOtherProgram()
		{
			::shutdown(Listener, SHUT_RDWR);
			Thread.join();
			::close(Listener);
		}

		bool bListening = false;

	private:
		int Listener = -1;
		std::thread Thread;
	};
}
