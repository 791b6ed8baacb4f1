// Shared fixture of the client setup tests: a temporary project, the plug-in mounted where a test puts
// it, and the two settings switches put back afterwards.
#pragma once

#include "CoreFilesTestUtils.h"
#include "CoreMinimal.h"
#include "StandIn/Plugins.h"
#include "StandIn/Project.h"
#include "StandIn/StringInterop.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace McpConfigTest
{
	namespace fs = std::filesystem;

	inline FString F(const std::string& Utf8) { return CoreFilesTest::Str(Utf8); }
	inline std::string U8(const FString& Text) { return CoreFilesTest::Utf8(Text); }
	using CoreFilesTest::ReadBytes;
	using CoreFilesTest::WriteBytes;

	// Every entry below Dir (relative paths), to show that nothing else was written.
	inline std::set<std::string> TreeOf(const fs::path& Dir)
	{
		// Only the iterator reports through the error code: when Dir cannot be opened, the loop
		// does not start and the set comes back empty.
		std::set<std::string> Entries;
		std::error_code Error;
		for (auto It = fs::recursive_directory_iterator(Dir, Error); !Error && It != fs::recursive_directory_iterator(); It.increment(Error))
		{
			// Both paths are resolved before they are compared, so a temporary folder that is
			// itself reached through a link still gives names relative to Dir.
			Entries.insert(fs::relative(It->path(), Dir).string());
		}
		return Entries;
	}

	class FProjectTest : public testing::Test
	{
	protected:
		void SetUp() override
		{
			const char* Tmp = std::getenv("TMPDIR");
			// mkdtemp overwrites the six X in place, which is why it gets a writable string; the
			// unique folder keeps tests from seeing each other's files.
			std::string Template = std::string((Tmp && *Tmp) ? Tmp : "/tmp") + "/dravik-mcpconfig-XXXXXX";
			ASSERT_NE(mkdtemp(Template.data()), nullptr);
			Root = Template;
			ProjectDir = Root / "Proj";
			fs::create_directories(ProjectDir);
			StandIn::SetProjectFile(F((ProjectDir / "Proj.uproject").string()));
			StandIn::ResetPlugins();
			Settings = GetMutableDefault<UTessaronSettings>();
			// The settings are the class default object, shared by the whole process, so the
			// values are saved before both switches are forced on.
			SavedMcpSwitch = Settings->bAutoInstallMcpConfig;
			SavedSkillSwitch = Settings->bAutoInstallSkills;
			Settings->bAutoInstallMcpConfig = true;
			Settings->bAutoInstallSkills = true;
		}

		void TearDown() override
		{
			Settings->bAutoInstallMcpConfig = SavedMcpSwitch;
			Settings->bAutoInstallSkills = SavedSkillSwitch;
			StandIn::ResetPlugins();
			StandIn::ResetProjectAndEngineDirs();
			std::error_code Error;
			fs::remove_all(Root, Error);
		}

		// Mounts the plug-in "Dravik" at Dir.
		void MountPlugin(const fs::path& Dir)
		{
			// Makes the folder but no proxy binary; a test that needs one writes it itself.
			fs::create_directories(Dir);
			StandIn::FPluginEntry Entry;
			Entry.Name = TEXT("Dravik");
			Entry.BaseDir = F(Dir.string());
			StandIn::AddPlugin(Entry);
		}

		fs::path InProjectPluginDir() const { return ProjectDir / "Plugins" / "Dravik"; }

		// The parent of the project folder, so that a test can place files outside the project and
		// TearDown still removes them.
		fs::path Root;
		fs::path ProjectDir;
		UTessaronSettings* Settings = nullptr;
		bool SavedMcpSwitch = true;
		bool SavedSkillSwitch = true;
	};
}
