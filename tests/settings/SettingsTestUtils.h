// Shared fixture of the settings tests: a project folder of its own and freshly loaded settings.
#pragma once

#include "CoreMinimal.h"
#include "HAL/FileManager.h"
#include "Misc/ConfigCacheIni.h"
#include "StandIn/Objects.h"
#include "StandIn/Project.h"
#include "StandIn/StringInterop.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UnrealType.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace SettingsTest
{
	// Gives a test a temporary project folder and loads the plug-in's settings from it. WriteBytes
	// prepares config files, Reload reads them into new default objects, and ReadBytes shows what
	// a save left on disk. The loaded settings are global state, so TearDown points the project
	// elsewhere and reloads before the folder is removed.
	inline std::string U8(const FString& Text) { return StandIn::ToUtf8(Text); }
	inline FString F(const std::string& Text) { return StandIn::FromUtf8(Text); }

	inline std::string ReadBytes(const std::string& Path)
	{
		// Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty
		// string.
		std::ifstream In(Path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
	}

	inline void WriteBytes(const std::string& Path, const std::string& Bytes)
	{
		// An ofstream creates a file but not its folders. Existing content is replaced, not
		// extended.
		std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
		std::ofstream(Path, std::ios::binary) << Bytes;
	}

	inline UClass* UserSecretsClass()
	{
		return FindObject<UClass>(nullptr, TEXT("/Script/TessaronCore.TessaronSettingsUserSecrets"));
	}

	// The exported text of a settings property ("True", "9417", "(Path=\"\")" ...).
	inline std::string Exported(const UTessaronSettings* Settings, const char* PropertyName)
	{
		const FProperty* Property = FindFProperty<FProperty>(UTessaronSettings::StaticClass(), *F(PropertyName));
		if (!Property)
		{
			// A text that no property exports, so a misspelt name fails a comparison visibly.
			return "<no such property>";
		}
		FString Text;
		Property->ExportTextItem_InContainer(Text, Settings, Settings, nullptr, PPF_None);
		return U8(Text);
	}

	class FSettingsTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			const char* Tmp = std::getenv("TMPDIR");
			std::string Template = std::string((Tmp && *Tmp) ? Tmp : "/tmp") + "/dravik-settings-test-XXXXXX";
			// mkdtemp writes the final name over the X characters, which is why it gets the
			// string's own buffer and Root is copied only afterwards.
			ASSERT_NE(mkdtemp(Template.data()), nullptr);
			Root = Template;
			std::filesystem::create_directories(Root + "/Proj/Config");
			StandIn::SetProjectFile(F(Root + "/Proj/Proj.uproject"));
			Reload();
		}

		void TearDown() override
		{
			StandIn::ResetProjectAndEngineDirs();
			Reload();
			std::error_code Error;
			// With an error code passed in, a failed removal does not throw.
			std::filesystem::remove_all(Root, Error);
		}

		// Loads the settings again from the project's files, as an editor start does.
		UTessaronSettings* Reload()
		{
			// The order matters: cached files are dropped first, then the stored keys are rebuilt,
			// then the settings, so that nothing is loaded from the state before.
			GConfig->Reset();
			if (UClass* Secrets = UserSecretsClass())
			{
				StandIn::RecreateClassDefaultObject(Secrets);
			}
			return static_cast<UTessaronSettings*>(StandIn::RecreateClassDefaultObject(UTessaronSettings::StaticClass()));
		}

		UTessaronSettings* Settings() const { return GetMutableDefault<UTessaronSettings>(); }

		std::string ProjectDir() const { return Root + "/Proj"; }
		std::string DefaultIni() const { return Root + "/Proj/Config/DefaultDravik.ini"; }
		std::string UserIni() const { return Root + "/Proj/Saved/Config/LinuxEditor/EditorPerProjectUserSettings.ini"; }

		std::string Root;
	};
}
