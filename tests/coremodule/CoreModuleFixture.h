#pragma once

// A fresh editor environment per test: its own user folder ($LOCALAPPDATA), project, plug-in folder and
// base port, and settings put back afterwards. The core module is loaded and unloaded through the module
// manager, as the engine does.

#include "CoreModuleTestUtils.h"
#include "Misc/CommandLine.h"
#include "Modules/ModuleManager.h"
#include "StandIn/Clock.h"
#include "StandIn/GameThread.h"
#include "StandIn/Globals.h"
#include "StandIn/LogCapture.h"
#include "StandIn/Plugins.h"
#include "StandIn/Project.h"
#include "TessaronCoreModule.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>

namespace CoreModuleTest
{
	namespace fs = std::filesystem;

	inline std::string ReadFileBytes(const fs::path& Path)
	{
		std::ifstream In(Path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
	}

	inline void WriteFileBytes(const fs::path& Path, const std::string& Bytes)
	{
		fs::create_directories(Path.parent_path());
		std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
		Out << Bytes;
	}

	// A TCP socket on 127.0.0.1:Port that holds the port: listening (something answers there) or only
	// bound (the probe finds nothing, yet nobody else can bind).
	class FPortHolder
	{
	public:
		FPortHolder(int Port, bool bListen)
		{
			Fd = socket(AF_INET, SOCK_STREAM, 0);
			sockaddr_in Address{};
			Address.sin_family = AF_INET;
			Address.sin_port = htons(static_cast<uint16_t>(Port));
			Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			bHeld = bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0 && (!bListen || listen(Fd, 8) == 0);
		}
		~FPortHolder() { Release(); }
		void Release()
		{
			if (Fd >= 0)
			{
				close(Fd);
				Fd = -1;
			}
		}
		bool IsHeld() const { return bHeld; }

	private:
		int Fd = -1;
		bool bHeld = false;
	};

	// Whether 127.0.0.1:Port can be bound right now.
	inline bool CanBind(int Port)
	{
		FPortHolder Holder(Port, false);
		return Holder.IsHeld();
	}

	// The first of Count consecutive ports that are all free, from a random start so parallel test
	// processes rarely meet.
	inline int FindFreePortBlock(int Count)
	{
		std::mt19937 Random(std::random_device{}());
		std::uniform_int_distribution<int> Start(20000, 60000);
		for (int Attempt = 0; Attempt < 200; ++Attempt)
		{
			const int Base = Start(Random);
			bool bAllFree = true;
			for (int Port = Base; Port < Base + Count && bAllFree; ++Port)
			{
				bAllFree = CanBind(Port);
			}
			if (bAllFree)
			{
				return Base;
			}
		}
		return 0;
	}

	class FCoreModuleTest : public testing::Test
	{
	protected:
		void SetUp() override
		{
			char Template[] = "/tmp/coremodule-XXXXXX";
			Root = fs::path(mkdtemp(Template));
			if (const char* Old = std::getenv("LOCALAPPDATA"))
			{
				PreviousLocalAppData = Old;
			}
			setenv("LOCALAPPDATA", (Root / "local").c_str(), 1);

			ProjectFile = Root / "Projects" / "Demo" / "Demo.uproject";
			WriteFileBytes(ProjectFile, "{\"FileVersion\":3,\"EngineAssociation\":\"5.8\"}");
			StandIn::SetProjectFile(Str(ProjectFile.string()));

			// A copy of the plug-in's descriptor and guide: start-up may touch file times in the plug-in folder.
			PluginDir = Root / "Plugins" / "Dravik";
			fs::create_directories(PluginDir / "Docs");
			fs::copy_file(fs::path(DRAVIK_SOURCE_DIR) / "Dravik.uplugin", PluginDir / "Dravik.uplugin");
			fs::copy_file(fs::path(DRAVIK_SOURCE_DIR) / "Docs" / "DRAVIK_GUIDE.md", PluginDir / "Docs" / "DRAVIK_GUIDE.md");
			StandIn::ResetPlugins();
			ASSERT_TRUE(StandIn::AddPluginFromDescriptor(Str((PluginDir / "Dravik.uplugin").string())));

			BasePort = FindFreePortBlock(16);
			ASSERT_NE(BasePort, 0);

			UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
			Saved = { Settings->bMcpServerEnabled, Settings->ServerPort, Settings->bAutoSelectPort, Settings->PortScanRange, Settings->bEnablePieInput };
			Settings->bMcpServerEnabled = true;
			Settings->ServerPort = BasePort;
			Settings->bAutoSelectPort = true;
			Settings->PortScanRange = 16;
			Settings->bEnablePieInput = false;

			FCommandLine::Set(TEXT(""));
			StandIn::SetRunningCommandlet(false);
		}

		void TearDown() override
		{
			UnloadCore();
			UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
			Settings->bMcpServerEnabled = Saved.bMcpServerEnabled;
			Settings->ServerPort = Saved.ServerPort;
			Settings->bAutoSelectPort = Saved.bAutoSelectPort;
			Settings->PortScanRange = Saved.PortScanRange;
			Settings->bEnablePieInput = Saved.bEnablePieInput;

			FCommandLine::Set(TEXT(""));
			StandIn::SetRunningCommandlet(false);
			StandIn::UseRealClock();
			StandIn::ResetPlugins();
			StandIn::ResetProjectAndEngineDirs();
			if (PreviousLocalAppData)
			{
				setenv("LOCALAPPDATA", PreviousLocalAppData->c_str(), 1);
			}
			else
			{
				unsetenv("LOCALAPPDATA");
			}
			std::error_code Error;
			fs::remove_all(Root, Error);
		}

		FTessaronCoreModule* LoadCore()
		{
			return static_cast<FTessaronCoreModule*>(FModuleManager::Get().LoadModule(TEXT("TessaronCore")));
		}

		void UnloadCore()
		{
			if (FModuleManager::Get().IsModuleLoaded(TEXT("TessaronCore")))
			{
				FModuleManager::Get().UnloadModule(TEXT("TessaronCore"));
			}
			// The engine's listeners outlive the core module's server; they close with the HTTP module.
			if (FModuleManager::Get().IsModuleLoaded(TEXT("HTTPServer")))
			{
				FModuleManager::Get().UnloadModule(TEXT("HTTPServer"));
			}
		}

		fs::path InstancesDir() const { return Root / "local" / "Dravik" / "instances"; }
		fs::path InstanceFile() const { return InstancesDir() / ("dravik-" + std::to_string(getpid()) + ".json"); }

		fs::path Root;
		fs::path ProjectFile;
		fs::path PluginDir;
		int BasePort = 0;

	private:
		struct FSavedSettings
		{
			bool bMcpServerEnabled;
			int32 ServerPort;
			bool bAutoSelectPort;
			int32 PortScanRange;
			bool bEnablePieInput;
		};
		FSavedSettings Saved{};
		std::optional<std::string> PreviousLocalAppData;
	};

	// Each expected text must occur in a later captured line than the one before it.
	inline testing::AssertionResult LinesInOrder(const StandIn::FLogCapture& Log, const std::vector<std::string>& Expected)
	{
		const TArray<StandIn::FLogCapture::FLine> Lines = Log.GetLines();
		int32 Next = 0;
		for (const std::string& Text : Expected)
		{
			const FString Wanted = Str(Text);
			bool bFound = false;
			for (; Next < Lines.Num(); ++Next)
			{
				if (Lines[Next].Message.Contains(Wanted, ESearchCase::CaseSensitive))
				{
					bFound = true;
					++Next;
					break;
				}
			}
			if (!bFound)
			{
				std::string All;
				for (const auto& Line : Lines)
				{
					All += "  " + Utf8(Line.Message) + "\n";
				}
				return testing::AssertionFailure() << "missing, or out of order: \"" << Text << "\"\ncaptured:\n" << All;
			}
		}
		return testing::AssertionSuccess();
	}
}
