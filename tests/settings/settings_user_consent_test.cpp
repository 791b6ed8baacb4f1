// Consents that only the user gives (sending usage data, cloning a voice): kept in their Dravik folder, never
// taken from the project.
#include "SettingsTestUtils.h"
#include "StandIn/DetailsPanel.h"
#include "StandIn/LogCapture.h"
#include "Misc/CommandLine.h"

using namespace SettingsTest;

namespace
{
	// LOCALAPPDATA points below the test's Root for the length of a test, so consent files are
	// read from and written to a folder of the test, and the choices of whoever runs it neither
	// count nor change.
	class UserConsent : public FSettingsTest
	{
	protected:
		void SetUp() override
		{
			const char* Old = std::getenv("LOCALAPPDATA");
			// Unset and empty are two states to put back, hence the flag beside the text. The text
			// is copied because the pointer from getenv may not outlive the setenv below.
			bHadLocalAppData = Old != nullptr;
			OldLocalAppData = Old ? Old : "";
			FSettingsTest::SetUp();
			setenv("LOCALAPPDATA", (Root + "/user").c_str(), 1);
			// The settings are read again once the variable has changed; anything loaded earlier
			// would still reflect the old folder.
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
		std::string VoiceConsentFile() const { return Root + "/user/Dravik/voice-cloning-consent.json"; }

		void WriteDefaultIni(const std::string& Body)
		{
			WriteBytes(DefaultIni(), "[/Script/TessaronCore.TessaronSettings]\n" + Body);
		}

		bool bHadLocalAppData = false;
		std::string OldLocalAppData;
	};
}

TEST_F(UserConsent, AProjectThatTurnsTelemetryOnDoesNotOptTheUserIn)
{
	for (const char* Value : {"True", "true", "1"})
	{
		WriteDefaultIni(std::string("bTelemetryEnabled=") + Value + "\n");
		// Opened before the reload so that the warning falls inside it, and new for each spelling,
		// so a count of 1 means one warning per reload.
		StandIn::FLogCapture Log;
		const UTessaronSettings* S = Reload();
		EXPECT_FALSE(S->bTelemetryEnabled) << Value;
		EXPECT_EQ(Log.Count(TEXT("bTelemetryEnabled in the project's Config/DefaultDravik.ini is ignored")), 1) << Value;
	}
}

TEST_F(UserConsent, TheUsersChoiceIsReadFromTheirOwnFolder)
{
	struct FCase
	{
		const char* File;
		bool bExpected;
	};
	// Only a JSON boolean true opts in. The text "true" and the number 1 are valid JSON but count
	// as no, and so does a file that is broken or empty.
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

TEST_F(UserConsent, TickingTheBoxStoresTheChoicePerUserAndNeverInTheProjectFile)
{
	ASSERT_EQ(StandIn::EditPropertyInPanel(GetMutableDefault<UTessaronSettings>(), FName(TEXT("bTelemetryEnabled")), TEXT("True")),
		StandIn::EPanelEditResult::Changed);
	// Saving the project's defaults is the step that could carry the flag into the shared ini, so
	// it is run on purpose before looking there.
	GetMutableDefault<UTessaronSettings>()->TryUpdateDefaultConfigFile();
	EXPECT_EQ(ReadBytes(DefaultIni()).find("bTelemetryEnabled"), std::string::npos) << ReadBytes(DefaultIni());
	// The match is on exact text: a writer that put a blank after the colon would fail here even
	// though the JSON means the same.
	EXPECT_NE(ReadBytes(ConsentFile()).find("\"enabled\":true"), std::string::npos);
	EXPECT_TRUE(Reload()->bTelemetryEnabled) << "the choice survives a restart";

	ASSERT_EQ(StandIn::EditPropertyInPanel(GetMutableDefault<UTessaronSettings>(), FName(TEXT("bTelemetryEnabled")), TEXT("False")),
		StandIn::EPanelEditResult::Changed);
	EXPECT_FALSE(Reload()->bTelemetryEnabled);
}

TEST_F(UserConsent, AProjectThatGivesVoiceCloningConsentDoesNotGiveIt)
{
	for (const char* Value : {"True", "true", "1"})
	{
		WriteDefaultIni(std::string("bAudioGenVoiceCloningConsent=") + Value + "\n");
		StandIn::FLogCapture Log;
		const UTessaronSettings* S = Reload();
		EXPECT_FALSE(S->bAudioGenVoiceCloningConsent) << Value;
		EXPECT_EQ(Log.Count(TEXT("bAudioGenVoiceCloningConsent in the project's Config/DefaultDravik.ini is ignored")), 1) << Value;
	}
	// Given by the user in their own folder, it holds whatever the project says.
	WriteBytes(VoiceConsentFile(), "{\"enabled\":true}");
	WriteDefaultIni("bAudioGenVoiceCloningConsent=False\n");
	EXPECT_TRUE(Reload()->bAudioGenVoiceCloningConsent);
}

TEST_F(UserConsent, TickingVoiceCloningConsentStoresItPerUserAndNeverInTheProjectFile)
{
	ASSERT_EQ(StandIn::EditPropertyInPanel(GetMutableDefault<UTessaronSettings>(), FName(TEXT("bAudioGenVoiceCloningConsent")), TEXT("True")),
		StandIn::EPanelEditResult::Changed);
	GetMutableDefault<UTessaronSettings>()->TryUpdateDefaultConfigFile();
	EXPECT_EQ(ReadBytes(DefaultIni()).find("bAudioGenVoiceCloningConsent"), std::string::npos) << ReadBytes(DefaultIni());
	EXPECT_NE(ReadBytes(VoiceConsentFile()).find("\"enabled\":true"), std::string::npos);
	EXPECT_TRUE(Reload()->bAudioGenVoiceCloningConsent) << "the consent survives a restart";
	// Only the voice consent was ticked in this test, so telemetry must still read false: the two
	// have separate files.
	EXPECT_FALSE(Reload()->bTelemetryEnabled) << "one consent never gives the other";

	ASSERT_EQ(StandIn::EditPropertyInPanel(GetMutableDefault<UTessaronSettings>(), FName(TEXT("bAudioGenVoiceCloningConsent")), TEXT("False")),
		StandIn::EPanelEditResult::Changed);
	EXPECT_FALSE(Reload()->bAudioGenVoiceCloningConsent);
}

// The warning about an ignored project value names the layer that holds it, so the user can remove it there.
TEST_F(UserConsent, TheWarningNamesTheConfigLayerThatHoldsTheValue)
{
	const std::string Section = "[/Script/TessaronCore.TessaronSettings]\n";
	const std::string SavedIni = Root + "/Proj/Saved/Config/LinuxEditor/Dravik.ini";
	const std::string Switch = "-ini:Dravik:[/Script/TessaronCore.TessaronSettings]:bTelemetryEnabled=True";
	struct FCase
	{
		const char* Label;
		bool bDefault;
		bool bSaved;
		bool bCommandLine;
		// The words expected between "bTelemetryEnabled in " and " is ignored"; with two layers
		// they are joined by "and", the project file first.
		const char* Layers;
	};
	const FCase Cases[] = {
		{"default layer", true, false, false, "the project's Config/DefaultDravik.ini"},
		{"saved layer", false, true, false, "the project's saved config (Saved/Config)"},
		{"command line", false, false, true, "the command line (-ini:Dravik:\u2026)"},
		{"default layer and command line", true, false, true, "the project's Config/DefaultDravik.ini and the command line (-ini:Dravik:\u2026)"},
	};
	// Copied into an FString because Get hands out the engine's own buffer, which Set overwrites.
	const FString OldCommandLine = FCommandLine::Get();
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		// Each case starts without either ini file, or a layer of the case before would be named
		// too. remove does not fail when the file is absent.
		std::filesystem::remove(DefaultIni());
		std::filesystem::remove(SavedIni);
		if (Case.bDefault)
		{
			WriteDefaultIni("bTelemetryEnabled=True\n");
		}
		if (Case.bSaved)
		{
			WriteBytes(SavedIni, Section + "bTelemetryEnabled=True\n");
		}
		FCommandLine::Set(*F("\"" + ProjectDir() + "/Proj.uproject\"" + (Case.bCommandLine ? " " + Switch : std::string())));
		// Reset comes after the files are in place and before the SetString below, whose value it
		// would otherwise discard.
		GConfig->Reset();
		if (Case.bCommandLine)
		{
			// What the editor does with the switch at start-up: the value replaces the branch's own in memory.
			GConfig->SetString(TEXT("/Script/TessaronCore.TessaronSettings"), TEXT("bTelemetryEnabled"), TEXT("True"), TEXT("Dravik"));
		}
		StandIn::FLogCapture Log;
		const UTessaronSettings* S = static_cast<UTessaronSettings*>(StandIn::RecreateClassDefaultObject(UTessaronSettings::StaticClass()));
		EXPECT_FALSE(S->bTelemetryEnabled);
		EXPECT_EQ(Log.Count(*(TEXT("bTelemetryEnabled in ") + F(Case.Layers) + TEXT(" is ignored"))), 1);
	}
	// The command line belongs to the whole process. The checks in the loop are EXPECTs, which do
	// not return early, so this line is reached after a failed one too.
	FCommandLine::Set(*OldCommandLine);
}
