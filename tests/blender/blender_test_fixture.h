// A project of its own, a per-user folder and Blender profile in a temporary tree, the Dravik plug-in at the
// repository root, and helpers to put the fake Blender (tests/fakes/blender) where a test wants it.
#pragma once

#include "os_test_helpers.h"
#include "TessaronTestUtils.h"

#include "BlenderLocator.h"
#include "BlenderSession.h"
#include "CoreMinimal.h"
#include "HAL/PlatformMisc.h"
#include "Misc/ConfigCacheIni.h"
#include "StandIn/Clock.h"
#include "StandIn/Plugins.h"
#include "StandIn/Project.h"
#include "TessaronActionTypes.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

namespace BlenderTest
{
	using OsTest::F;
	using OsTest::U8;
	using TessaronTest::Json;
	using TessaronTest::Text;

	inline std::string FakeBlenderSource() { return std::string(DRAVIK_SOURCE_DIR) + "/tests/fakes/blender/blender.exe"; }

	inline std::string Str(const TSharedPtr<FJsonObject>& Object, const TCHAR* Key)
	{
		FString Value;
		return Object.IsValid() && Object->TryGetStringField(Key, Value) ? U8(Value) : std::string("<absent>");
	}

	inline UTessaronSettings& Settings() { return *GetMutableDefault<UTessaronSettings>(); }

	// How often Needle occurs in Text (how many Blenders a fake's calls.log says were started, say).
	inline size_t CountOf(const std::string& Text, const std::string& Needle)
	{
		size_t Count = 0;
		for (size_t At = Text.find(Needle); At != std::string::npos; At = Text.find(Needle, At + 1))
		{
			++Count;
		}
		return Count;
	}

	// Waits in real time until Condition holds; false when it did not within Seconds (a guard for a hang, not a measure).
	template <typename FCondition>
	bool WaitUntil(FCondition&& Condition, double Seconds = 120.0)
	{
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
		while (!Condition())
		{
			if (std::chrono::steady_clock::now() > Deadline)
			{
				return false;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		return true;
	}

	// The first entry of the status's sessions, or null when it lists none.
	inline TSharedPtr<FJsonObject> FirstListedSession()
	{
		const TArray<TSharedPtr<FJsonValue>> Sessions = FBlenderSessionManager::Get().GetSessionsJson()->GetArrayField(TEXT("sessions"));
		return Sessions.Num() > 0 ? Sessions[0]->AsObject() : nullptr;
	}

	// Whether an error says that a Blender is being started or looked for, and to retry shortly.
	inline bool SaysRetryShortly(const FString& Error)
	{
		return Error.EndsWith(FBlenderSessionManager::GuiStartingError) || Error.EndsWith(FBlenderSessionManager::GuiLookingError)
			|| Error.EndsWith(FBlenderSessionManager::WorkerStartingError);
	}

	// Calls Call again while it is refused because Blender is still starting or being looked for, as an agent
	// retries; the first answer of another kind.
	template <typename FCall>
	auto RetryWhileStarting(FCall&& Call) -> decltype(Call())
	{
		auto Result = Call();
		WaitUntil([&]() {
			if (Result.bSuccess || !SaysRetryShortly(Result.ErrorMessage))
			{
				return true;
			}
			Result = Call();
			return false;
		});
		return Result;
	}

	// Whether an answer says that a Blender's version is still being probed in the background, and to retry shortly.
	inline bool SaysStillChecking(const FString& Error) { return Error.StartsWith(TEXT("Still checking the Blender at ")); }

	// Calls Call again while its answer is that a version probe still runs (a refusal, or a status or detect that
	// lists what is being probed), as an agent retries; the first answer of another kind.
	template <typename FCall>
	FTessaronActionResult RetryWhileChecking(FCall&& Call)
	{
		FTessaronActionResult Result = Call();
		const auto StillChecking = [&Result]() {
			return Result.bSuccess ? Result.Result.IsValid() && Result.Result->HasField(TEXT("probing")) : SaysStillChecking(Result.ErrorMessage);
		};
		WaitUntil([&]() {
			if (!StillChecking())
			{
				return true;
			}
			Result = Call();
			return false;
		});
		return Result;
	}

	// Whether a listener could take 127.0.0.1:Port now (as the bridges bind: reuse of a port in TIME_WAIT).
	inline bool PortIsFree(int Port)
	{
		const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
		const int Yes = 1;
		::setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &Yes, sizeof(Yes));
		sockaddr_in Addr{};
		Addr.sin_family = AF_INET;
		Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		Addr.sin_port = htons(static_cast<uint16_t>(Port));
		const bool bFree = ::bind(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) == 0;
		::close(Fd);
		return bFree;
	}

	// Ports of a test's own, outside the range the system hands out to outgoing connections: BridgePortCount
	// for the bridges and the next one for the plain add-on, all free when chosen. A Blender the user runs on
	// the product's own ports, or another test program running beside, is left alone.
	constexpr int BridgePortCount = 8;
	inline int ChooseTestPortBase()
	{
		static std::mt19937 Random(static_cast<unsigned>(std::random_device()()) ^ static_cast<unsigned>(getpid()));
		std::uniform_int_distribution<int> Slot(0, (32000 - 20000) / (BridgePortCount + 1) - 1);
		for (int Attempt = 0; Attempt < 200; ++Attempt)
		{
			const int Base = 20000 + Slot(Random) * (BridgePortCount + 1);
			bool bAllFree = true;
			for (int Port = Base; Port <= Base + BridgePortCount && bAllFree; ++Port)
			{
				bAllFree = PortIsFree(Port);
			}
			if (bAllFree)
			{
				return Base;
			}
		}
		ADD_FAILURE() << "no run of " << BridgePortCount + 1 << " free loopback ports between 20000 and 32000";
		return 20000;
	}

	class FBlenderTest : public testing::Test
	{
	protected:
		void SetUp() override
		{
			ProjectDir = Temp.Path("Unreal Projects/Demo Proj");
			std::filesystem::create_directories(ProjectDir + "/Content");
			OsTest::WriteBytes(ProjectDir + "/DemoProj.uproject", "{\"FileVersion\": 3}\n");
			StandIn::SetProjectFile(F(ProjectDir + "/DemoProj.uproject"));
			GConfig->Reset();
			StandIn::ResetPlugins();
			StandIn::AddPluginFromDescriptor(F(std::string(DRAVIK_SOURCE_DIR) + "/Dravik.uplugin"));
			for (const char* Variable : {"LOCALAPPDATA", "APPDATA", "ProgramFiles", "ProgramW6432", "ProgramFiles(x86)", "DRAVIK_BLENDER", "BLENDER_PATH",
					 "DRAVIK_BLENDER_TOKEN", "DRAVIK_BLENDER_BRIDGE_PORTS", "DRAVIK_BLENDER_PLAIN_PORT"})
			{
				SavedEnv.emplace_back(Variable, U8(FPlatformMisc::GetEnvironmentVariable(*F(Variable))));
				FPlatformMisc::SetEnvironmentVar(*F(Variable), TEXT(""));
			}
			SavedEnv.emplace_back("PATH", U8(FPlatformMisc::GetEnvironmentVariable(TEXT("PATH"))));
			FPlatformMisc::SetEnvironmentVar(TEXT("LOCALAPPDATA"), *F(Temp.Path("LocalAppData")));
			FPlatformMisc::SetEnvironmentVar(TEXT("APPDATA"), *F(Temp.Path("AppData")));
			PortMin = ChooseTestPortBase();
			PortMax = PortMin + BridgePortCount - 1;
			PlainPort = PortMax + 1;
			FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER_BRIDGE_PORTS"), *FString::Printf(TEXT("%d-%d"), PortMin, PortMax));
			FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER_PLAIN_PORT"), *FString::Printf(TEXT("%d"), PlainPort));
			ResetSettings();
			FBlenderLocator::ResetAll();
			FBlenderSessionManager::Get().ShutdownAll();
			FBlenderSessionManager::Get().ResetForTests();
		}

		void TearDown() override
		{
			FBlenderSessionManager::Get().Stop(TEXT("all"), true);
			FBlenderSessionManager::Get().ShutdownAll();
			// Nothing of this test's may still run when the next one starts (its ports, its folders).
			EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(120.0)) << "Blender work still running after the test";
			FBlenderSessionManager::Get().ResetForTests();
			FBlenderLocator::ResetAll();
			ResetSettings();
			for (const auto& [Name, Value] : SavedEnv)
			{
				FPlatformMisc::SetEnvironmentVar(*F(Name), *F(Value));
			}
			StandIn::ResetPlugins();
			GConfig->Reset();
			StandIn::ResetProjectAndEngineDirs();
			StandIn::UseRealClock();
		}

		static void ResetSettings()
		{
			UTessaronSettings& S = Settings();
			S.bEnableBlender = true;
			S.BlenderExecutablePath.Reset();
			S.MinBlenderVersion = TEXT("4.2");
			S.BlenderWorkerIdleSeconds = 300;
			S.bBlenderGuiUseUserPrefs = true;
			S.bBlenderAutoApproveDownload = false;
		}

		// The fake Blender copied to <temp>/Relative (a path ending in blender.exe), scripted by ConfigJson.
		std::string PutFake(const std::string& Relative, const std::string& ConfigJson = "{}")
		{
			const std::string Path = Temp.Path(Relative);
			std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
			std::filesystem::copy_file(FakeBlenderSource(), Path, std::filesystem::copy_options::overwrite_existing);
			std::filesystem::permissions(Path, std::filesystem::perms::owner_all);
			Script(Path, ConfigJson);
			return Path;
		}

		static void Script(const std::string& FakePath, const std::string& ConfigJson)
		{
			OsTest::WriteBytes((std::filesystem::path(FakePath).parent_path() / "fake_blender.json").string(), ConfigJson);
		}

		static std::string FakeLog(const std::string& FakePath, const char* Name)
		{
			return OsTest::ReadBytes((std::filesystem::path(FakePath).parent_path() / Name).string());
		}

		OsTest::FTempDir Temp;
		std::string ProjectDir;
		// This test's bridge ports and plain add-on port (the product reads them from the environment).
		int32 PortMin = 0;
		int32 PortMax = 0;
		int32 PlainPort = 0;
		std::vector<std::pair<std::string, std::string>> SavedEnv;
	};
}
