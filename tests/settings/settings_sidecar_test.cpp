// The offline-namespaces sidecar that tells the proxy whether it may answer the offline namespaces.
#include "SettingsTestUtils.h"
#include "StandIn/DetailsPanel.h"
#include "StandIn/LogCapture.h"
#include "StandIn/Plugins.h"

using namespace SettingsTest;

namespace
{
	// Checks the small JSON file that mirrors bEnableOfflineNamespaces: where it goes, its exact
	// bytes, what causes a write and what a failed write leaves behind. The tests call
	// WriteOfflineNamespacesSidecar directly or turn the switch in the panel, then read the file
	// from disk. Loading the settings does not write it, so a test that changes the ini file must
	// ask for the write itself.
	class SettingsSidecar : public FSettingsTest
	{
	protected:
		void TearDown() override
		{
			// Done here and not in the test that adds the plugin, since TearDown also runs after a
			// failed ASSERT. A plugin left registered would move the sidecar for the tests that
			// follow.
			StandIn::RemovePlugin(TEXT("Dravik"));
			FSettingsTest::TearDown();
		}

		std::string FallbackSidecar() const { return ProjectDir() + "/Plugins/Dravik/Saved/offline_namespaces.json"; }

		// Counts direct entries, folders included, without looking inside them. The folder must
		// exist, or directory_iterator throws.
		static int32 FilesIn(const std::string& Folder)
		{
			int32 Count = 0;
			for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(Folder))
			{
				++Count;
			}
			return Count;
		}
	};
}

TEST_F(SettingsSidecar, WithoutAKnownPluginItGoesUnderTheProjectsPluginsFolder)
{
	UTessaronSettings::WriteOfflineNamespacesSidecar();
	// Compared as paths rather than as text, so a doubled slash makes no difference.
	EXPECT_EQ(std::filesystem::path(U8(UTessaronSettings::GetOfflineNamespacesSidecarPath())), std::filesystem::path(FallbackSidecar()));
	EXPECT_EQ(ReadBytes(FallbackSidecar()), "{\"enabled\": true}\n") << "exact text, UTF-8 without a byte-order mark";
	EXPECT_EQ(FilesIn(ProjectDir() + "/Plugins/Dravik/Saved"), 1) << "no temporary file is left behind";
}

TEST_F(SettingsSidecar, ThePluginManagersFolderWins)
{
	StandIn::FPluginEntry Plugin;
	Plugin.Name = TEXT("Dravik");
	Plugin.BaseDir = F(Root + "/Elsewhere/Dravik");
	StandIn::AddPlugin(Plugin);
	UTessaronSettings::WriteOfflineNamespacesSidecar();
	EXPECT_EQ(ReadBytes(Root + "/Elsewhere/Dravik/Saved/offline_namespaces.json"), "{\"enabled\": true}\n");
	EXPECT_FALSE(std::filesystem::exists(FallbackSidecar()));
}

TEST_F(SettingsSidecar, TurningTheSwitchInThePanelRewritesIt)
{
	UTessaronSettings::WriteOfflineNamespacesSidecar();
	// False comes first because the file already says true; turning the switch back then shows a
	// second rewrite over an existing file.
	ASSERT_EQ(StandIn::EditPropertyInPanel(Settings(), TEXT("bEnableOfflineNamespaces"), TEXT("False")), StandIn::EPanelEditResult::Changed);
	EXPECT_EQ(ReadBytes(FallbackSidecar()), "{\"enabled\": false}\n");
	ASSERT_EQ(StandIn::EditPropertyInPanel(Settings(), TEXT("bEnableOfflineNamespaces"), TEXT("True")), StandIn::EPanelEditResult::Changed);
	EXPECT_EQ(ReadBytes(FallbackSidecar()), "{\"enabled\": true}\n");
	EXPECT_EQ(FilesIn(ProjectDir() + "/Plugins/Dravik/Saved"), 1);
}

TEST_F(SettingsSidecar, OtherEditsAndFileChangesDoNotTouchIt)
{
	ASSERT_EQ(StandIn::EditPropertyInPanel(Settings(), TEXT("ServerPort"), TEXT("9500")), StandIn::EPanelEditResult::Changed);
	EXPECT_FALSE(std::filesystem::exists(FallbackSidecar())) << "only that switch and start-up write it";

	// A switch changed by hand in the file reaches the sidecar at the next write (the next editor start).
	WriteBytes(DefaultIni(), "[/Script/TessaronCore.TessaronSettings]\nbEnableOfflineNamespaces=False\n");
	Reload();
	EXPECT_FALSE(std::filesystem::exists(FallbackSidecar()));
	UTessaronSettings::WriteOfflineNamespacesSidecar();
	EXPECT_EQ(ReadBytes(FallbackSidecar()), "{\"enabled\": false}\n");
}

TEST_F(SettingsSidecar, AFolderThatCannotBeMadeLogsAWarningAndChangesNothingElse)
{
	// A file where the Saved folder should be.
	WriteBytes(ProjectDir() + "/Plugins/Dravik/Saved", "not a folder");
	StandIn::FLogCapture Log;
	// The write fails while the panel edit is being handled, yet the edit must still report
	// Changed and keep the new value.
	ASSERT_EQ(StandIn::EditPropertyInPanel(Settings(), TEXT("bEnableOfflineNamespaces"), TEXT("False")), StandIn::EPanelEditResult::Changed);
	EXPECT_FALSE(Settings()->bEnableOfflineNamespaces) << "the edit itself stands";
	EXPECT_EQ(Log.Count(TEXT("Dravik: failed to write offline-namespaces sidecar to ")), 1);
	EXPECT_EQ(Log.Count(TEXT("offline_namespaces.json")), 1);
	EXPECT_EQ(ReadBytes(ProjectDir() + "/Plugins/Dravik/Saved"), "not a folder");
}

TEST_F(SettingsSidecar, ARenameThatFailsLeavesNoTemporaryFileBehind)
{
	// A folder where the sidecar should be: the temporary file is written, the rename cannot replace a folder.
	const std::string Saved = ProjectDir() + "/Plugins/Dravik/Saved";
	// The inner folder keeps the target from being empty, since a rename may replace an empty
	// folder in some cases but not a filled one.
	std::filesystem::create_directories(Saved + "/offline_namespaces.json/inside");
	StandIn::FLogCapture Log;
	UTessaronSettings::WriteOfflineNamespacesSidecar();
	EXPECT_EQ(Log.Count(TEXT("Dravik: failed to write offline-namespaces sidecar to ")), 1);
	EXPECT_TRUE(std::filesystem::is_directory(Saved + "/offline_namespaces.json/inside")) << "what was there stays";
	// The one entry is the folder in the sidecar's place; a leftover temporary file would make it
	// 2.
	EXPECT_EQ(FilesIn(Saved), 1) << "the temporary file is removed";

	// Once the path is free again the next write succeeds.
	std::filesystem::remove_all(Saved + "/offline_namespaces.json");
	UTessaronSettings::WriteOfflineNamespacesSidecar();
	EXPECT_EQ(ReadBytes(FallbackSidecar()), "{\"enabled\": true}\n");
	EXPECT_EQ(FilesIn(Saved), 1);
}
