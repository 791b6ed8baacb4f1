// Shared helpers of the asset-import tests: a scratch folder, text conversion, and the fake Windows tools
// (SystemRoot and PATH pointed at tests/fakes/windows, with a log of every call).
#pragma once

#include "Dom/JsonObject.h"
#include "Misc/Paths.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "StandIn/GameThread.h"
#include "StandIn/StringInterop.h"
#include "TessaronAsyncJobRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <string>

namespace ImportTest
{
	inline FString Str(const std::string& Text) { return StandIn::FromUtf8(Text); }
	inline std::string Utf8(const FString& Text) { return StandIn::ToUtf8(Text); }
	// An object from JSON text (null when the text is not one).
	inline TSharedPtr<FJsonObject> ParseJsonObject(const std::string& Text)
	{
		TSharedPtr<FJsonObject> Object;
		FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Str(Text)), Object);
		return Object;
	}

	inline std::string ReadText(const std::filesystem::path& Path)
	{
		std::ifstream In(Path, std::ios::binary);
		std::stringstream Buffer;
		Buffer << In.rdbuf();
		return Buffer.str();
	}

	inline void WriteText(const std::filesystem::path& Path, const std::string& Text)
	{
		std::filesystem::create_directories(Path.parent_path());
		std::ofstream(Path, std::ios::binary) << Text;
	}

	// An empty folder under the project's Saved/, named after the running test.
	inline std::filesystem::path MakeTestWorkFolder(const char* Prefix)
	{
		const std::filesystem::path Project = Utf8(FPaths::ConvertRelativePathToFull(FPaths::ProjectDir()));
		const std::filesystem::path Work = Project / "Saved"
			/ (std::string(Prefix) + "-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
		std::filesystem::remove_all(Work);
		std::filesystem::create_directories(Work);
		return Work;
	}

	// Pumps the game thread until the job has ended (a failure after 20 s).
	inline FTessaronAsyncJob WaitForJob(const FString& JobId)
	{
		FTessaronAsyncJob Job;
		const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (std::chrono::steady_clock::now() < Limit)
		{
			StandIn::WaitForGameThreadWork(0.01);
			StandIn::PumpGameThread();
			if (FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job) && FTessaronAsyncJobRegistry::IsTerminal(Job.Status))
			{
				return Job;
			}
		}
		ADD_FAILURE() << "job did not finish: " << Utf8(JobId);
		return Job;
	}

	class FScratch
	{
	public:
		FScratch()
		{
			char Template[] = "/tmp/dravik-import-XXXXXX";
			Root = mkdtemp(Template);
		}
		~FScratch()
		{
			std::error_code Ignored;
			std::filesystem::remove_all(Root, Ignored);
		}
		std::filesystem::path Root;
	};

	// Points the archive extraction at the fake tools for the lifetime of the object.
	class FFakeWindowsTools
	{
	public:
		explicit FFakeWindowsTools(const std::filesystem::path& LogFile, bool bSetSystemRoot = true)
			: Log(LogFile)
		{
			SavedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
			const char* Root = std::getenv("SystemRoot");
			bHadRoot = Root != nullptr;
			SavedRoot = Root ? Root : "";
			if (bSetSystemRoot)
			{
				setenv("SystemRoot", DRAVIK_FAKE_WINDOWS_DIR, 1);
			}
			else
			{
				unsetenv("SystemRoot");
			}
			setenv("PATH", (std::string(DRAVIK_FAKE_WINDOWS_DIR) + ":" + SavedPath).c_str(), 1);
			setenv("DRAVIK_FAKE_WINDOWS_LOG", Log.c_str(), 1);
		}
		~FFakeWindowsTools()
		{
			setenv("PATH", SavedPath.c_str(), 1);
			if (bHadRoot)
			{
				setenv("SystemRoot", SavedRoot.c_str(), 1);
			}
			else
			{
				unsetenv("SystemRoot");
			}
			unsetenv("DRAVIK_FAKE_WINDOWS_LOG");
			unsetenv("DRAVIK_FAKE_TAR_EXIT");
			unsetenv("DRAVIK_FAKE_POWERSHELL_EXIT");
		}
		// The calls so far: each tool name followed by its arguments, one per line.
		std::string Calls() const { return ReadText(Log); }

	private:
		std::filesystem::path Log;
		std::string SavedPath;
		std::string SavedRoot;
		bool bHadRoot = false;
	};

	inline bool HaveBsdtar()
	{
		return std::system("command -v bsdtar >/dev/null 2>&1") == 0;
	}
}
