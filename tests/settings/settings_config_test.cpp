// Settings storage: the project's DefaultDravik.ini, the per-user store for keys, and migration on load.
#include "SettingsTestUtils.h"
#include "StandIn/DetailsPanel.h"
#include "StandIn/LogCapture.h"

#include <vector>

using namespace SettingsTest;

namespace
{
	// Follows settings from ini text to object and back. A test writes the project file or edits a
	// property as the settings panel would, calls Reload to imitate an editor start, and then
	// checks both the object and the bytes on disk. API keys take a separate path: they are saved
	// to the per-user file, and a copy in the project file is still read but reported. Since
	// Reload rebuilds the default objects, whatever is still there afterwards must have come from
	// a file.
	class SettingsConfig : public FSettingsTest
	{
	protected:
		// Replaces the whole file and supplies the section header, without which the lines would
		// belong to no class. An empty body still leaves a file with the header in it.
		void WriteDefaultIni(const std::string& Body)
		{
			WriteBytes(DefaultIni(), "[/Script/TessaronCore.TessaronSettings]\n" + Body);
		}

		// Works on the current default object, so it must follow the Reload whose state it is
		// meant to change. Value is property text as it would stand in an ini file, and an edit
		// that changes nothing returns false.
		static bool EditInPanel(const char* Property, const char* Value)
		{
			return StandIn::EditPropertyInPanel(GetMutableDefault<UTessaronSettings>(), FName(*F(Property)), F(Value))
				== StandIn::EPanelEditResult::Changed;
		}
	};
}

TEST_F(SettingsConfig, ValuesFromDefaultDravikIniOverrideTheDefaults)
{
	// Covers the different forms of value: a number, a bool, enums by name, an array entry added
	// with "+", a struct in brackets and a quoted string.
	WriteDefaultIni(
		"ServerPort=9500\n"
		"bAutoSelectPort=False\n"
		"ActivePreset=Gameplay\n"
		"LogVerbosity=VeryVerbose\n"
		"YieldTimeSeconds=0.25\n"
		"+AdditionalContentPaths=/MyPlugin\n"
		"DatabasePathOverride=(Path=\"Saved/My Index\")\n"
		"BlenderHunyuan3DApiUrl=\"http://127.0.0.1:9000\"\n");
	const UTessaronSettings* S = Reload();
	EXPECT_EQ(S->ServerPort, 9500);
	EXPECT_FALSE(S->bAutoSelectPort);
	EXPECT_EQ(S->ActivePreset, ETessaronToolPreset::Gameplay);
	EXPECT_EQ(S->LogVerbosity, ETessaronLogVerbosity::VeryVerbose);
	EXPECT_FLOAT_EQ(S->YieldTimeSeconds, 0.25f);
	ASSERT_EQ(S->AdditionalContentPaths.Num(), 1);
	EXPECT_EQ(U8(S->AdditionalContentPaths[0]), "/MyPlugin");
	EXPECT_EQ(U8(S->DatabasePathOverride.Path), "Saved/My Index");
	EXPECT_EQ(U8(S->BlenderHunyuan3DApiUrl), "http://127.0.0.1:9000");
	EXPECT_EQ(S->PortScanRange, 16) << "keys the file does not name keep their defaults";
}

TEST_F(SettingsConfig, OneChangedPropertySavedBackSurvivesAReload)
{
	WriteDefaultIni("; shared by the team\nServerPort=9500\n+AdditionalContentPaths=/MyPlugin\n");
	UTessaronSettings* S = Reload();
	S->UpdateCheckIntervalHours = 72;
	S->ServerPort = 1;  // changed in memory but not saved: must not reach the file
	// Only the named property is written. Saving the whole object would also have stored the port
	// of 1.
	S->UpdateSinglePropertyInConfigFile(FindFProperty<FProperty>(S->GetClass(), TEXT("UpdateCheckIntervalHours")), S->GetDefaultConfigFilename());
	// The comparison covers the whole file, so the comment line, the order and the array line must
	// come through unchanged, with the new key added at the end of the section.
	EXPECT_EQ(ReadBytes(DefaultIni()),
		"[/Script/TessaronCore.TessaronSettings]\n; shared by the team\nServerPort=9500\n+AdditionalContentPaths=/MyPlugin\nUpdateCheckIntervalHours=72\n");

	const UTessaronSettings* Reloaded = Reload();
	EXPECT_EQ(Reloaded->UpdateCheckIntervalHours, 72);
	// Reading 9500 again shows that the value of 1 existed in memory only.
	EXPECT_EQ(Reloaded->ServerPort, 9500);
	ASSERT_EQ(Reloaded->AdditionalContentPaths.Num(), 1);
}

TEST_F(SettingsConfig, PanelEditsAreWrittenToTheProjectFile)
{
	ASSERT_TRUE(EditInPanel("ServerPort", "9600"));
	ASSERT_TRUE(EditInPanel("DatabasePathOverride", "(Path=\"D:/Index Dir\")"));
	ASSERT_TRUE(EditInPanel("AdditionalContentPaths", "(\"/A\",\"/B\")"));
	// The file did not exist before the first edit, so the panel's save had to create it along
	// with its section.
	const std::string Written = ReadBytes(DefaultIni());
	EXPECT_NE(Written.find("[/Script/TessaronCore.TessaronSettings]\n"), std::string::npos);
	EXPECT_NE(Written.find("\nServerPort=9600\n"), std::string::npos);
	EXPECT_NE(Written.find("\nDatabasePathOverride=(Path=\"D:/Index Dir\")\n"), std::string::npos);
	// An array is written as a clear followed by its entries. Without the clear, a load would add
	// the entries to those of lower layers instead of replacing them.
	EXPECT_NE(Written.find("\n!AdditionalContentPaths=ClearArray\n+AdditionalContentPaths=/A\n+AdditionalContentPaths=/B\n"), std::string::npos);

	const UTessaronSettings* Reloaded = Reload();
	EXPECT_EQ(Reloaded->ServerPort, 9600);
	EXPECT_EQ(U8(Reloaded->DatabasePathOverride.Path), "D:/Index Dir");
	EXPECT_EQ(U8(FString::Join(Reloaded->AdditionalContentPaths, TEXT(","))), "/A,/B");
}

TEST_F(SettingsConfig, DirectoryOverridesReadTheStructText)
{
	struct FCase
	{
		const char* Line;
		const char* Path;
	};
	// Blanks around the brackets and the equals sign are allowed and escaped quotes are resolved.
	// Text that cannot be read as a struct gives an empty path and not the raw text.
	const std::vector<FCase> Cases = {
		{"(Path=\"C:/Engine/Source\")", "C:/Engine/Source"},
		{"(Path=\"../Relative Dir\")", "../Relative Dir"},
		// Inside a struct text a string is quoted, as the engine reads it: an unquoted one leaves the path unset.
		{"(Path=/unquoted/dir)", ""},
		{"( Path = \"spaced\" )", "spaced"},
		{"(Path=\"escaped \\\"quote\\\"\")", "escaped \"quote\""},
		{"(Path=\"\")", ""},
		{"not struct text", ""},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Line);
		WriteDefaultIni(std::string("EngineSourcePath=") + Case.Line + "\n");
		// The object is rebuilt for each case, so an empty path is the result of this line and not
		// a leftover from the case before.
		EXPECT_EQ(U8(Reload()->EngineSourcePath.Path), Case.Path);
	}
}

TEST_F(SettingsConfig, ContentPathArraysCombineTheProjectAndSavedLayers)
{
	// "+" adds an entry unless it is already there, so the project layer gives /A, /B and an empty
	// entry, with the second /A dropped.
	WriteDefaultIni("+AdditionalContentPaths=/A\n+AdditionalContentPaths=/B\n+AdditionalContentPaths=/A\n+AdditionalContentPaths=\n");
	WriteBytes(ProjectDir() + "/Saved/Config/LinuxEditor/Dravik.ini",
		"[/Script/TessaronCore.TessaronSettings]\n-AdditionalContentPaths=/A\n+AdditionalContentPaths=/C\n.AdditionalContentPaths=/B\n");
	const UTessaronSettings* S = Reload();
	// The saved layer works on that list: "-" takes /A out, "+" appends /C, and "." appends /B
	// even though it is present. That leaves /B, the empty entry, /C and /B again.
	EXPECT_EQ(U8(FString::Join(S->AdditionalContentPaths, TEXT(","))), "/B,,/C,/B");
	TArray<FString> Roots;
	for (const FName& Root : UTessaronSettings::GetIndexedContentPaths())
	{
		Roots.Add(Root.ToString());
	}
	// /Game comes first without being configured. The stored array itself keeps its empty and
	// repeated entries; they are dropped only in this list.
	EXPECT_EQ(U8(FString::Join(Roots, TEXT(","))), "/Game,/B,/C") << "empty and repeated entries are skipped";
}

TEST_F(SettingsConfig, ALegacySingleVideoModelMigratesIntoTheMask)
{
	struct FCase
	{
		const char* Name;
		const char* Ini;
		int32 Mask;
	};
	// Model number n becomes the bit 1 << n, so Veo3Fast, giving 4, is number 2, and 14 gives
	// 16384. Migration happens only when the mask is 0; a mask of 8 is kept as it is. The default
	// of 56 is the bits 8, 16 and 32. Numbers 31 and above give 0, because bit 31 is the sign of
	// an int32 and a shift by 200 is undefined.
	const std::vector<FCase> Cases = {
		{"no file: the default selection", "", 56},
		{"mask 0 with Veo3Fast", "FalVideoModelsMask=0\nFalVideoModel=Veo3Fast\n", 4},
		{"mask 0 with the model as a number", "FalVideoModelsMask=0\nFalVideoModel=14\n", 1 << 14},
		{"mask 0 without a model: the first model", "FalVideoModelsMask=0\n", 1},
		{"a set mask wins over the legacy model", "FalVideoModelsMask=8\nFalVideoModel=Veo3Fast\n", 8},
		{"a model number past the enumeration still gets its bit", "FalVideoModelsMask=0\nFalVideoModel=20\n", 1 << 20},
		{"a model number wider than the mask selects nothing", "FalVideoModelsMask=0\nFalVideoModel=200\n", 0},
		{"the sign bit is not a model", "FalVideoModelsMask=0\nFalVideoModel=31\n", 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		WriteDefaultIni(Case.Ini);
		EXPECT_EQ(Reload()->FalVideoModelsMask, Case.Mask);
	}
}

TEST_F(SettingsConfig, KeysEnteredInThePanelGoToTheUserStoreNotTheProjectFile)
{
	ASSERT_TRUE(EditInPanel("MeshyApiKey", "msy_secret-one"));
	ASSERT_TRUE(EditInPanel("FalApiKey", "fal-secret-two"));
	// An ordinary setting is saved while two keys are already held in memory, so a save that wrote
	// more than its own property would show up in the project file.
	ASSERT_TRUE(EditInPanel("ServerPort", "9601"));
	ASSERT_TRUE(EditInPanel("SketchfabApiToken", "sketch-secret-three"));

	const std::string Project = ReadBytes(DefaultIni());
	EXPECT_NE(Project.find("ServerPort=9601"), std::string::npos);
	// The values entered above all contain "secret". The property names are searched as well, so
	// that a line with a key's name and an empty value would be caught too.
	for (const char* Leak : {"secret", "MeshyApiKey", "FalApiKey", "SketchfabApiToken"})
	{
		EXPECT_EQ(Project.find(Leak), std::string::npos) << Leak << " in the committed file:\n" << Project;
	}
	const std::string User = ReadBytes(UserIni());
	// The keys are stored under the section of a class of their own, not that of the settings.
	EXPECT_NE(User.find("[/Script/TessaronCore.TessaronSettingsUserSecrets]\n"), std::string::npos);
	EXPECT_NE(User.find("MeshyApiKey=msy_secret-one\n"), std::string::npos);
	EXPECT_NE(User.find("FalApiKey=fal-secret-two\n"), std::string::npos);
	EXPECT_NE(User.find("SketchfabApiToken=sketch-secret-three\n"), std::string::npos);
	// The separation holds the other way round as well: ordinary settings stay out of the user
	// file.
	EXPECT_EQ(User.find("ServerPort"), std::string::npos);

	// The capture starts before the reload, because any warning is logged while the settings load.
	StandIn::FLogCapture Log;
	const UTessaronSettings* Reloaded = Reload();
	EXPECT_EQ(U8(Reloaded->MeshyApiKey), "msy_secret-one");
	EXPECT_EQ(U8(Reloaded->FalApiKey), "fal-secret-two");
	EXPECT_EQ(U8(Reloaded->SketchfabApiToken), "sketch-secret-three");
	EXPECT_EQ(Reloaded->ServerPort, 9601);
	EXPECT_EQ(Log.Count(TEXT("DefaultDravik.ini")), 0) << "no legacy warning when the keys are where they belong";

	// Saving the whole object (as the settings viewer's Save does) still leaves them out, and so does
	// saving a key's property on its own.
	UTessaronSettings* S = GetMutableDefault<UTessaronSettings>();
	S->TryUpdateDefaultConfigFile();
	// Here the caller asks for the key by name and with the project file as the target, and it
	// must still not be written there.
	S->UpdateSinglePropertyInConfigFile(FindFProperty<FProperty>(S->GetClass(), TEXT("FalApiKey")), S->GetDefaultConfigFilename());
	EXPECT_EQ(ReadBytes(DefaultIni()).find("secret"), std::string::npos);
}

TEST_F(SettingsConfig, AKeyLeftInTheProjectFileIsReadWithOneWarningSayingWhereToMoveIt)
{
	WriteDefaultIni("ServerPort=9417\nMeshyApiKey=msy_legacy-value\n");
	StandIn::FLogCapture Log;
	const UTessaronSettings* S = Reload();
	EXPECT_EQ(U8(S->MeshyApiKey), "msy_legacy-value") << "still works until moved";
	int32 Warnings = 0;
	// The key's value is searched for in each captured line, not just in the warning, while only
	// lines that name the project file are counted.
	for (const StandIn::FLogCapture::FLine& Line : Log.GetLines())
	{
		const std::string Text = U8(Line.Message);
		EXPECT_EQ(Text.find("legacy-value"), std::string::npos) << "the value is never logged: " << Text;
		if (Text.find("DefaultDravik.ini") != std::string::npos)
		{
			++Warnings;
			EXPECT_EQ(Line.Verbosity, ELogVerbosity::Warning);
			EXPECT_NE(Text.find("MeshyApiKey"), std::string::npos);
			// To be of use, the warning has to name the key, the file it belongs in and the place
			// in the editor to enter it.
			EXPECT_NE(Text.find("EditorPerProjectUserSettings.ini"), std::string::npos);
			EXPECT_NE(Text.find("Project Settings"), std::string::npos);
		}
	}
	EXPECT_EQ(Warnings, 1);

	// Entering it again in the panel moves it to the user store; the user's value then wins.
	ASSERT_TRUE(EditInPanel("MeshyApiKey", "msy_user-value"));
	EXPECT_NE(ReadBytes(UserIni()).find("MeshyApiKey=msy_user-value"), std::string::npos);
	// A second capture, started after the edit, counts only the messages of the reload that
	// follows.
	StandIn::FLogCapture SecondLoad;
	EXPECT_EQ(U8(Reload()->MeshyApiKey), "msy_user-value");
	// The panel edit does not touch the project file, so its old line is found again on the next
	// load even though its value no longer counts.
	EXPECT_EQ(SecondLoad.Count(TEXT("MeshyApiKey found")), 1) << "the line left in the project file is still reported";
}

TEST_F(SettingsConfig, SeveralLegacyKeysGiveOneWarningNamingEach)
{
	// Three filled keys and one empty one. The warning lists OpenAiApiKey before FalApiKey,
	// although the file has them the other way round, so the order does not come from the file.
	WriteDefaultIni("FalApiKey=a\nOpenAiApiKey=b\nBlenderHunyuan3DSecretKey=c\nSketchfabApiToken=\n");
	StandIn::FLogCapture Log;
	Reload();
	EXPECT_EQ(Log.Count(TEXT("DefaultDravik.ini")), 1);
	EXPECT_EQ(Log.Count(TEXT("OpenAiApiKey, FalApiKey, BlenderHunyuan3DSecretKey")), 1);
	EXPECT_EQ(Log.Count(TEXT("SketchfabApiToken")), 0) << "an empty key is not a legacy key";
}

// Clearing a key in the panel is the user's answer, also while a legacy copy sits in the project file:
// the next start keeps it cleared and still names the line that should go.
TEST_F(SettingsConfig, AKeyClearedInThePanelStaysClearedAfterARestart)
{
	WriteDefaultIni("MeshyApiKey=msy_legacy-value\nFalApiKey=fal-legacy-value\n");
	// Confirms the starting point: with nothing in the user file, the legacy value is in use.
	ASSERT_EQ(U8(Reload()->MeshyApiKey), "msy_legacy-value");

	struct FCase
	{
		const char* Name;
		const char* PanelValue; // null: the key is not touched in the panel
		const char* Expected;
	};
	// The cases run one after another on the same files. The first clears a key that the user file
	// has never held, so the empty value itself must be stored: if it were merely absent, the
	// legacy value would return at the next load. The last clears a value that was stored there.
	const std::vector<FCase> Cases = {
		{"cleared", "", ""},
		{"entered again", "msy_user-value", "msy_user-value"},
		{"cleared after being entered", "", ""},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		ASSERT_TRUE(EditInPanel("MeshyApiKey", Case.PanelValue));
		// Checked before the reload as well, since the edit must take effect at once in the
		// running editor.
		EXPECT_EQ(U8(Settings()->MeshyApiKey), Case.Expected);

		StandIn::FLogCapture Log;
		const UTessaronSettings* Reloaded = Reload();
		EXPECT_EQ(U8(Reloaded->MeshyApiKey), Case.Expected) << "user file:\n" << ReadBytes(UserIni());
		EXPECT_EQ(U8(Reloaded->FalApiKey), "fal-legacy-value") << "an untouched key still comes from the project file";
		// MeshyApiKey is named even in the cases where it is cleared. The warning is about the
		// line in the project file, not about which value is in use.
		EXPECT_EQ(Log.Count(TEXT("MeshyApiKey, FalApiKey found in the project's shared Config/DefaultDravik.ini")), 1);
	}
	const std::string Project = ReadBytes(DefaultIni());
	EXPECT_NE(Project.find("MeshyApiKey=msy_legacy-value\n"), std::string::npos) << "the legacy line is left to the user";
	// Saving one key must not copy the others along. A stored copy of FalApiKey would from then on
	// override the line in the project file.
	EXPECT_EQ(ReadBytes(UserIni()).find("FalApiKey"), std::string::npos) << "a key the user never touched is not written";
}
