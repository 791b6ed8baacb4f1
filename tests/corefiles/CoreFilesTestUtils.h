#pragma once

#include "CoreMinimal.h"
#include "Misc/DateTime.h"
#include "StandIn/Clock.h"
#include "StandIn/Project.h"
#include "StandIn/StringInterop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

namespace CoreFilesTest
{
	namespace fs = std::filesystem;

	inline FString Str(const std::string& Utf8) { return StandIn::FromUtf8(Utf8); }
	inline std::string Utf8(const FString& Text) { return StandIn::ToUtf8(Text); }

	// Sets (or, with nullopt, removes) an environment variable for one scope.
	class FScopedEnv
	{
	public:
		FScopedEnv(const char* InName, const std::optional<std::string>& Value) : Name(InName)
		{
			if (const char* Old = std::getenv(InName))
			{
				Previous = Old;
			}
			Apply(Value);
		}
		~FScopedEnv() { Apply(Previous); }

	private:
		void Apply(const std::optional<std::string>& Value)
		{
			if (Value)
			{
				setenv(Name.c_str(), Value->c_str(), 1);
			}
			else
			{
				unsetenv(Name.c_str());
			}
		}

		std::string Name;
		std::optional<std::string> Previous;
	};

	inline std::string ReadBytes(const fs::path& Path)
	{
		std::ifstream In(Path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
	}

	inline void WriteBytes(const fs::path& Path, const std::string& Bytes)
	{
		fs::create_directories(Path.parent_path());
		std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
		Out << Bytes;
	}

	inline std::set<std::string> FileNames(const fs::path& Dir)
	{
		std::set<std::string> Names;
		std::error_code Error;
		for (const auto& Entry : fs::directory_iterator(Dir, Error))
		{
			Names.insert(Entry.path().filename().string());
		}
		return Names;
	}

	// 2026-01-01T00:00:00Z, where the stand-in's virtual clock starts.
	inline constexpr int64 VirtualEpochSeconds = 1767225600;

	// Each test gets its own user folder ($LOCALAPPDATA), project file and a virtual clock.
	class FCoreFilesTest : public testing::Test
	{
	protected:
		void SetUp() override
		{
			char Template[] = "/tmp/corefiles-XXXXXX";
			Root = fs::path(mkdtemp(Template));
			LocalAppData.emplace("LOCALAPPDATA", (Root / "local").string());
			ProjectFile = Root / "Projects" / "MyGame" / "MyGame.uproject";
			StandIn::SetProjectFile(Str(ProjectFile.string()));
			StandIn::UseVirtualClock();
		}

		void TearDown() override
		{
			StandIn::UseRealClock();
			StandIn::ResetProjectAndEngineDirs();
			LocalAppData.reset();
			std::error_code Error;
			fs::remove_all(Root, Error);
		}

		fs::path UserDir() const { return Root / "local" / "Dravik"; }
		fs::path InstancesDir() const { return UserDir() / "instances"; }

		fs::path Root;
		fs::path ProjectFile;
		std::optional<FScopedEnv> LocalAppData;
	};
}
