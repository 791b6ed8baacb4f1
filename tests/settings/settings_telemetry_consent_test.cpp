// Telemetry consent: the user's own choice, kept in their Dravik folder, never taken from the project.
#include "SettingsTestUtils.h"
#include "StandIn/DetailsPanel.h"
#include "StandIn/LogCapture.h"

using namespace SettingsTest;

namespace
{
	// Checks that telemetry consent comes from a JSON file in the user's own folder and not from
	// the project's ini file. SetUp points LOCALAPPDATA below the test's Root before reloading, so
	// that the real user's choice stays out of the tests, and TearDown puts the variable back. The
	// tests write one of the two files or edit the panel, then call Reload and look at
	// bTelemetryEnabled.
	class TelemetryConsent : public FSettingsTest
	{
	protected:
		void SetUp() override
		{
			const char* Old = std::getenv("LOCALAPPDATA");
			bHadLocalAppData = Old != nullptr;
			// Copied into a string because the setenv call below may invalidate the pointer from
			// getenv. The flag keeps an unset variable apart from an empty one.
			OldLocalAppData = Old ? Old : "";
			FSettingsTest::SetUp();
			setenv("LOCALAPPDATA", (Root + "/user").c_str(), 1);
			Reload();
		}

		void TearDown() override
		{
			if (bHadLocalAppData)
			{
				setenv("LOCALAPPDATA", OldLocalAppData.c_str(), 1);
			}
			else
			{
				unsetenv("LOCALAPPDATA");
			}
			FSettingsTest::TearDown();
		}

		std::string ConsentFile() const { return Root + "/user/Dravik/telemetry-consent.json"; }

		void WriteDefaultIni(const std::string& Body)
		{
			WriteBytes(DefaultIni(), "[/Script/TessaronCore.TessaronSettings]\n" + Body);
		}

		bool bHadLocalAppData = false;
		std::string OldLocalAppData;
	};
}

TEST_F(TelemetryConsent, AProjectThatTurnsTelemetryOnDoesNotOptTheUserIn)
{
	for (const char* Value : {"True", "true", "1"})
	{
		WriteDefaultIni(std::string("bTelemetryEnabled=") + Value + "\n");
		StandIn::FLogCapture Log;
		const UTessaronSettings* S = Reload();
		EXPECT_FALSE(S->bTelemetryEnabled) << Value;
		EXPECT_EQ(Log.Count(TEXT("bTelemetryEnabled in the project's Config/DefaultDravik.ini is ignored")), 1) << Value;
	}
}

TEST_F(TelemetryConsent, TheUsersChoiceIsReadFromTheirOwnFolder)
{
	struct FCase
	{
		const char* File;
		bool bExpected;
	};
	// Only the JSON value true opts in: the text "true", the number 1 and content that is not JSON
	// all count as no.
	const FCase Cases[] = {
		{"{\"enabled\":true}", true},
		{"{\"enabled\":false}", false},
		{"{\"enabled\":\"true\"}", false},
		{"{\"enabled\":1}", false},
		{"not json", false},
		{"", false},
	};
	for (const FCase& Case : Cases)
	{
		WriteBytes(ConsentFile(), Case.File);
		EXPECT_EQ(Reload()->bTelemetryEnabled, Case.bExpected) << Case.File;
	}
	// The project's own "False" does not undo the user's opt-in either: it is not read at all.
	WriteBytes(ConsentFile(), "{\"enabled\":true}");
	WriteDefaultIni("bTelemetryEnabled=False\n");
	EXPECT_TRUE(Reload()->bTelemetryEnabled);
}

TEST_F(TelemetryConsent, TickingTheBoxStoresTheChoicePerUserAndNeverInTheProjectFile)
{
	ASSERT_EQ(StandIn::EditPropertyInPanel(GetMutableDefault<UTessaronSettings>(), FName(TEXT("bTelemetryEnabled")), TEXT("True")),
		StandIn::EPanelEditResult::Changed);
	// Saves the object's config properties to the project file, the step that would carry the
	// choice there if it were stored like the other settings.
	GetMutableDefault<UTessaronSettings>()->TryUpdateDefaultConfigFile();
	EXPECT_EQ(ReadBytes(DefaultIni()).find("bTelemetryEnabled"), std::string::npos) << ReadBytes(DefaultIni());
	EXPECT_NE(ReadBytes(ConsentFile()).find("\"enabled\":true"), std::string::npos);
	EXPECT_TRUE(Reload()->bTelemetryEnabled) << "the choice survives a restart";

	ASSERT_EQ(StandIn::EditPropertyInPanel(GetMutableDefault<UTessaronSettings>(), FName(TEXT("bTelemetryEnabled")), TEXT("False")),
		StandIn::EPanelEditResult::Changed);
	EXPECT_FALSE(Reload()->bTelemetryEnabled);
}
