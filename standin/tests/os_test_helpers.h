// Shared helpers for the OS-layer tests: UTF-8 views of FString and real temporary folders.
#pragma once

#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "Internationalization/Text.h"
#include "StandIn/StringInterop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace OsTest
{
	// FString's == ignores case; tests compare the exact UTF-8 text instead.
	inline std::string U8(const FString& Str) { return StandIn::ToUtf8(Str); }
	inline std::string U8(const TCHAR* Str) { return StandIn::ToUtf8(FString(Str)); }
	inline std::string U8(const FText& Text) { return StandIn::ToUtf8(Text.ToString()); }
	inline std::vector<std::string> U8(const TArray<FString>& Strings)
	{
		std::vector<std::string> Out;
		for (const FString& Str : Strings)
		{
			Out.push_back(StandIn::ToUtf8(Str));
		}
		return Out;
	}
	inline FString F(const std::string& Utf8) { return StandIn::FromUtf8(Utf8); }

	// A fresh folder under the system temp directory, removed with everything in it at the end.
	class FTempDir
	{
	public:
		FTempDir()
		{
			const char* Tmp = std::getenv("TMPDIR");
			std::string Template = std::string((Tmp && *Tmp) ? Tmp : "/tmp") + "/dravik-os-test-XXXXXX";
			char* Made = mkdtemp(Template.data());
			EXPECT_NE(Made, nullptr) << "mkdtemp failed";
			Root = Template;
		}
		~FTempDir()
		{
			std::error_code Error;
			std::filesystem::permissions(Root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, Error);
			std::filesystem::remove_all(Root, Error);
		}
		FTempDir(const FTempDir&) = delete;
		FTempDir& operator=(const FTempDir&) = delete;

		// The folder without a trailing slash.
		const std::string& Path() const { return Root; }
		std::string Path(const std::string& Relative) const { return Root + "/" + Relative; }
		FString Dir() const { return F(Root); }
		FString File(const std::string& Relative) const { return F(Path(Relative)); }

	private:
		std::string Root;
	};

	inline std::string ReadBytes(const std::string& Path)
	{
		std::ifstream In(Path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
	}

	inline void WriteBytes(const std::string& Path, const std::string& Bytes)
	{
		std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
		std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
		Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
	}
}
