// Tool presets and namespace exposure, what a panel edit triggers, and the indexed content paths.
#include "SettingsTestUtils.h"
#include "StandIn/DetailsPanel.h"
#include "StandIn/LogCapture.h"
#include "TessaronToolRegistry.h"

#include <functional>
#include <set>
#include <map>
#include <vector>

using namespace SettingsTest;

namespace
{
	// Checks how the settings object turns a preset, the single toggles and the generation
	// switches into visible namespaces, and how edits are normalised, checked and saved. The tests
	// work on the class default object: they change it in place, through a simulated panel edit or
	// by writing the project's ini file, and then read it back. Reload drops what was changed only
	// in memory, but a panel edit also reaches the ini file, so a test that needs the defaults
	// after one must delete that file first.
	class SettingsPresets : public FSettingsTest
	{
	protected:
		// Value is the text a user would enter, such as "SceneBuilding" or "False". Edits that
		// prepare a state are wrapped in ASSERT_EQ, because after a refused edit the checks that
		// follow would look at the old state.
		static StandIn::EPanelEditResult Edit(const char* Property, const char* Value)
		{
			return StandIn::EditPropertyInPanel(GetMutableDefault<UTessaronSettings>(), FName(*F(Property)), F(Value));
		}

		// A change made from code, reported the way the panel reports it.
		static void ChangeFromCode(FName Property, const std::function<void(UTessaronSettings&)>& Change)
		{
			UTessaronSettings* S = GetMutableDefault<UTessaronSettings>();
			// The new value has to be in place before the event is sent: the event names the
			// property that changed but does not carry its value.
			Change(*S);
			FPropertyChangedEvent Event(FindFProperty<FProperty>(S->GetClass(), Property), EPropertyChangeType::ValueSet);
			S->PostEditChangeProperty(Event);
		}

		// Finds the toggles through reflection, so one added to the class shows up here without a
		// change to this helper. The result is a snapshot; call again after an edit.
		static std::map<std::string, bool> Toggles()
		{
			std::map<std::string, bool> Values;
			for (TFieldIterator<FBoolProperty> It(UTessaronSettings::StaticClass()); It; ++It)
			{
				if (It->GetName().StartsWith(TEXT("bExpose")))
				{
					Values[U8(It->GetName())] = It->GetPropertyValue_InContainer(GetDefault<UTessaronSettings>());
				}
			}
			return Values;
		}
	};
}

TEST_F(SettingsPresets, ExposureFollowsPresetTogglesAndFeatureSwitches)
{
	struct FCase
	{
		const char* Name;
		std::function<void(UTessaronSettings&)> Setup;
		std::vector<const char*> Exposed;
		std::vector<const char*> Hidden;
	};
	// Names without a toggle follow the preset: chooser is shown under Full, Gameplay and Custom,
	// decision only under Full and Custom. asset follows the generation switches instead: with all
	// of them off even Full hides it, and bVideoGenEnabled alone brings it back.
	const std::vector<FCase> Cases = {
		{"Full shows everything but asset while generation is off", [](UTessaronSettings& S) { S.ActivePreset = ETessaronToolPreset::Full; },
			{"dravik", "mesh", "gas", "decision", "cppreflect", "chooser", "import", "toolset", "anything_new"}, {"asset"}},
		{"one generation switch exposes asset", [](UTessaronSettings& S) { S.bVideoGenEnabled = true; }, {"asset", "ASSET"}, {}},
		{"Minimal keeps the meta namespaces",
			[](UTessaronSettings& S) { S.ActivePreset = ETessaronToolPreset::Minimal; },
			{"dravik", "core", "editor", "editor_utility", "project", "config", "source", "index", "python", "import", "toolset"},
			{"mesh", "decision", "blender", "chooser", "asset"}},
		{"Minimal with the import switch off", [](UTessaronSettings& S) {
			 S.ActivePreset = ETessaronToolPreset::Minimal;
			 S.bAssetImportEnabled = false;
			 S.bEnableToolsetAuthoring = false;
		 },
			{"dravik"}, {"import", "toolset"}},
		{"SceneBuilding", [](UTessaronSettings& S) { S.ActivePreset = ETessaronToolPreset::SceneBuilding; },
			{"mesh", "material", "foliage", "landscape", "meshterrain", "sequencer", "niagara", "blender", "python"},
			{"gas", "blueprint", "chooser", "level_sequence", "decision", "pie"}},
		{"Gameplay", [](UTessaronSettings& S) { S.ActivePreset = ETessaronToolPreset::Gameplay; },
			{"blueprint", "animation", "gas", "ai", "logicdriver", "combograph", "audio", "ui", "mvvm", "niagara", "inventory", "blueprintassist", "pie",
				"input", "localization", "chooser", "level_sequence"},
			{"landscape", "mesh", "blender", "reflect", "network"}},
		{"Custom reads the toggles and shows namespaces without one", [](UTessaronSettings& S) {
			 S.ActivePreset = ETessaronToolPreset::Custom;
			 S.bExposeMesh = false;
		 },
			{"chooser", "material", "decision", "pipeline"}, {"mesh", "MESH", "Mesh"}},
		{"a stored preset number outside the enumeration shows only the fixed groups",
			[](UTessaronSettings& S) { S.ActivePreset = static_cast<ETessaronToolPreset>(9); }, {"dravik", "import"}, {"mesh", "chooser"}},
		{"toggles are ignored outside Custom", [](UTessaronSettings& S) {
			 S.ActivePreset = ETessaronToolPreset::Full;
			 S.bExposeGAS = false;
		 },
			{"gas"}, {}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Setup changes the default object directly and saves nothing, so loading again is enough
		// to undo the case before.
		UTessaronSettings* S = Reload();
		Case.Setup(*S);
		for (const char* Namespace : Case.Exposed)
		{
			EXPECT_TRUE(S->IsNamespaceExposed(F(Namespace))) << Namespace;
		}
		for (const char* Namespace : Case.Hidden)
		{
			EXPECT_FALSE(S->IsNamespaceExposed(F(Namespace))) << Namespace;
		}
	}
}

TEST_F(SettingsPresets, NamespaceGroupsIgnoreCase)
{
	struct FCase
	{
		const char* Namespace;
		bool bHasToggle;
		bool bPresetIndependent;
	};
	// A name with neither flag, such as decision or chooser, has only the preset to decide it.
	// asset counts as preset independent because the generation switches decide it, not because it
	// is shown at all times.
	const std::vector<FCase> Cases = {
		{"mesh", true, false},
		{"BlueprintAssist", true, false},
		{"pie", true, false},
		{"chooser", false, false},
		{"level_sequence", false, false},
		{"Dravik", false, true},
		{"EDITOR_UTILITY", false, true},
		{"asset", false, true},
		{"Import", false, true},
		{"toolset", false, true},
		{"decision", false, false},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(UTessaronSettings::HasNamespaceExposeToggle(F(Case.Namespace)), Case.bHasToggle) << Case.Namespace;
		EXPECT_EQ(UTessaronSettings::IsPresetIndependentNamespace(F(Case.Namespace)), Case.bPresetIndependent) << Case.Namespace;
	}
}

TEST_F(SettingsPresets, EachToggleDecidesItsOwnNamespaceAndFollowsThePresetSets)
{
	// The two flags are the expected preset sets: 8 rows are in SceneBuilding and 15 in Gameplay,
	// and niagara alone is in both, which makes 22 rows.
	struct FCase
	{
		const char* Namespace;
		const char* Toggle;
		bool bInSceneBuilding;
		bool bInGameplay;
	};
	const std::vector<FCase> Cases = {
		{"mesh", "bExposeMesh", true, false},
		{"material", "bExposeMaterial", true, false},
		{"animation", "bExposeAnimation", false, true},
		{"niagara", "bExposeNiagara", true, true},
		{"ui", "bExposeUI", false, true},
		{"audio", "bExposeAudio", false, true},
		{"blueprint", "bExposeBlueprint", false, true},
		{"sequencer", "bExposeSequencer", true, false},
		{"foliage", "bExposeFoliage", true, false},
		{"gas", "bExposeGAS", false, true},
		{"ai", "bExposeAI", false, true},
		{"logicdriver", "bExposeLogicDriver", false, true},
		{"combograph", "bExposeComboGraph", false, true},
		{"inventory", "bExposeInventory", false, true},
		{"blueprintassist", "bExposeBlueprintAssist", false, true},
		{"landscape", "bExposeLandscape", true, false},
		{"meshterrain", "bExposeMeshTerrain", true, false},
		{"mvvm", "bExposeMvvm", false, true},
		{"pie", "bExposePie", false, true},
		{"input", "bExposeInput", false, true},
		{"localization", "bExposeLocalization", false, true},
		{"blender", "bExposeBlender", true, false},
	};
	// Fails as soon as the class gains or loses a toggle without a matching row here, so a new
	// toggle cannot go untested.
	ASSERT_EQ(Toggles().size(), Cases.size());
	auto ToggleOf = [](const char* Name) { return FindFProperty<FBoolProperty>(UTessaronSettings::StaticClass(), *F(Name)); };
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Namespace);
		const FBoolProperty* Toggle = ToggleOf(Case.Toggle);
		// A misspelt Toggle gives null, and the calls below go through this pointer, so the test
		// must stop here.
		ASSERT_NE(Toggle, nullptr);
		EXPECT_TRUE(UTessaronSettings::HasNamespaceExposeToggle(F(Case.Namespace).ToUpper()));

		// Under Custom only this namespace's own toggle hides it (from the defaults: the panel saved the last case).
		std::filesystem::remove(DefaultIni());
		UTessaronSettings* S = Reload();
		S->ActivePreset = ETessaronToolPreset::Custom;
		Toggle->SetPropertyValue_InContainer(S, false);
		EXPECT_FALSE(S->IsNamespaceExposed(F(Case.Namespace)));
		EXPECT_FALSE(S->IsNamespaceExposed(F(Case.Namespace).ToUpper()));
		for (const FCase& Other : Cases)
		{
			// Rows are told apart by address, which works because both loops take references into
			// the same vector. Each pass checks the 21 other rows, so a toggle that hides a second
			// namespace is caught.
			if (&Other != &Case)
			{
				EXPECT_TRUE(S->IsNamespaceExposed(F(Other.Namespace))) << "hidden too: " << Other.Namespace;
			}
		}

		// The preset sets, as exposure and as the toggles that choosing the preset sets.
		ASSERT_EQ(Edit("ActivePreset", "SceneBuilding"), StandIn::EPanelEditResult::Changed);
		EXPECT_EQ(Toggle->GetPropertyValue_InContainer(Settings()), Case.bInSceneBuilding);
		EXPECT_EQ(Settings()->IsNamespaceExposed(F(Case.Namespace)), Case.bInSceneBuilding);
		ASSERT_EQ(Edit("ActivePreset", "Gameplay"), StandIn::EPanelEditResult::Changed);
		EXPECT_EQ(Toggle->GetPropertyValue_InContainer(Settings()), Case.bInGameplay);
		EXPECT_EQ(Settings()->IsNamespaceExposed(F(Case.Namespace)), Case.bInGameplay);
	}
}

TEST_F(SettingsPresets, ChoosingAPresetSetsTheTogglesAndEditingAToggleSwitchesToCustom)
{
	ASSERT_EQ(Edit("ActivePreset", "Gameplay"), StandIn::EPanelEditResult::Changed);
	std::map<std::string, bool> Values = Toggles();
	ASSERT_EQ(Values.size(), 22u);
	const std::set<std::string> InGameplay = {"bExposeAnimation", "bExposeNiagara", "bExposeUI", "bExposeAudio", "bExposeBlueprint", "bExposeGAS",
		"bExposeAI", "bExposeLogicDriver", "bExposeComboGraph", "bExposeInventory", "bExposeBlueprintAssist", "bExposeMvvm", "bExposePie",
		"bExposeInput", "bExposeLocalization"};
	for (const auto& [Name, bOn] : Values)
	{
		EXPECT_EQ(bOn, InGameplay.count(Name) == 1) << Name;
	}

	// The toggles are not editable in the panel under a preset; a change from code switches to Custom.
	EXPECT_EQ(Edit("bExposeUI", "False"), StandIn::EPanelEditResult::NotEditable);
	// The handler must switch the preset without applying a set of toggles, or the value just
	// changed would be overwritten.
	ChangeFromCode(TEXT("bExposeUI"), [](UTessaronSettings& S) { S.bExposeUI = false; });
	EXPECT_EQ(Settings()->ActivePreset, ETessaronToolPreset::Custom);
	// Values still holds the state before the change, so it is read again. operator[] adds a false
	// entry for an unknown name, so the names below must match the properties exactly.
	Values = Toggles();
	EXPECT_FALSE(Values["bExposeUI"]) << "the edited toggle keeps its new value";
	EXPECT_TRUE(Values["bExposeNiagara"]);
	EXPECT_FALSE(Values["bExposeMesh"]) << "the others stay as Gameplay set them";

	// Under Custom the toggles are editable and do not change the preset.
	EXPECT_EQ(Edit("bExposeMesh", "True"), StandIn::EPanelEditResult::Changed);
	EXPECT_EQ(Settings()->ActivePreset, ETessaronToolPreset::Custom);
	EXPECT_TRUE(Settings()->bExposeMesh);

	// Custom itself changes nothing; SceneBuilding and Minimal set the toggles to their sets.
	ASSERT_EQ(Edit("ActivePreset", "Custom"), StandIn::EPanelEditResult::Changed);
	EXPECT_TRUE(Settings()->bExposeMesh);
	ASSERT_EQ(Edit("ActivePreset", "SceneBuilding"), StandIn::EPanelEditResult::Changed);
	EXPECT_TRUE(Settings()->bExposeBlender);
	EXPECT_TRUE(Settings()->bExposeNiagara);
	EXPECT_FALSE(Settings()->bExposeGAS);
	ASSERT_EQ(Edit("ActivePreset", "Minimal"), StandIn::EPanelEditResult::Changed);
	for (const auto& [Name, bOn] : Toggles())
	{
		EXPECT_FALSE(bOn) << Name;
	}
	ASSERT_EQ(Edit("ActivePreset", "Full"), StandIn::EPanelEditResult::Changed);
	for (const auto& [Name, bOn] : Toggles())
	{
		EXPECT_TRUE(bOn) << Name;
	}

	// What the panel saved is what the next editor start loads.
	ASSERT_EQ(Edit("ActivePreset", "Gameplay"), StandIn::EPanelEditResult::Changed);
	// Full was chosen just before Gameplay and had bExposeMesh on, so finding it off shows that
	// the saved toggles come from the later edit.
	const UTessaronSettings* Reloaded = Reload();
	EXPECT_EQ(Reloaded->ActivePreset, ETessaronToolPreset::Gameplay);
	EXPECT_FALSE(Reloaded->bExposeMesh);
	EXPECT_TRUE(Reloaded->bExposeGAS);
}

TEST_F(SettingsPresets, ARegistryListingHidesNamespacesAtOnceAfterASettingsChange)
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const TArray<FString> Namespaces = {TEXT("dravik"), TEXT("mesh"), TEXT("gas"), TEXT("decision"), TEXT("asset"), TEXT("chooser")};
	for (const FString& Namespace : Namespaces)
	{
		Registry.RegisterAction(Namespace, TEXT("probe"), TEXT("A probe action."),
			FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>&) { return FTessaronActionResult::Success(MakeShared<FJsonObject>()); }),
			nullptr, FString());
	}
	// Walks the test's own list, so the expected text depends neither on the registry's order nor
	// on namespaces registered elsewhere. A comma follows each name, the last one too.
	auto Listed = [&Registry, &Namespaces]() {
		std::string Out;
		const TArray<FString> Shown = Registry.GetNamespaces();
		for (const FString& Namespace : Namespaces)
		{
			if (Shown.Contains(Namespace))
			{
				Out += U8(Namespace) + ",";
			}
		}
		return Out;
	};
	EXPECT_EQ(Listed(), "dravik,mesh,gas,decision,chooser,") << "Full, generation off";

	// Nothing tells the registry about the edit from here, so the next listing has to pick up the
	// new settings by itself.
	ASSERT_EQ(Edit("ActivePreset", "Minimal"), StandIn::EPanelEditResult::Changed);
	EXPECT_EQ(Listed(), "dravik,");
	// A hidden namespace stays registered but gives no actions. When a setting shows it again it
	// needs no new registration, as gas does under Gameplay below.
	EXPECT_TRUE(Registry.GetActions(TEXT("mesh")).IsEmpty());
	EXPECT_EQ(Registry.GetActions(TEXT("dravik")).Num(), 1);

	ASSERT_EQ(Edit("ActivePreset", "Gameplay"), StandIn::EPanelEditResult::Changed);
	EXPECT_EQ(Listed(), "dravik,gas,chooser,");

	// Custom has to come first, because a toggle is not editable under another preset. The toggles
	// keep their Gameplay values, which is why mesh is still hidden, while decision comes back
	// because it has no toggle.
	ASSERT_EQ(Edit("ActivePreset", "Custom"), StandIn::EPanelEditResult::Changed);
	ASSERT_EQ(Edit("bExposeGAS", "False"), StandIn::EPanelEditResult::Changed);
	EXPECT_EQ(Listed(), "dravik,decision,chooser,") << "Custom: toggles decide, namespaces without a toggle show";

	ASSERT_EQ(Edit("bAudioGenEnabled", "True"), StandIn::EPanelEditResult::Changed);
	EXPECT_EQ(Listed(), "dravik,decision,asset,chooser,");
	EXPECT_EQ(Registry.GetActions(TEXT("asset")).Num(), 1);

	for (const FString& Namespace : Namespaces)
	{
		Registry.UnregisterNamespace(Namespace);
	}
}

TEST_F(SettingsPresets, IndexedContentPaths)
{
	Settings()->AdditionalContentPaths = {TEXT("/MyPlugin")};
	struct FCase
	{
		const char* Path;
		bool bIndexed;
	};
	// An entry covers what lies below it, not the folder itself, and the match must end at a
	// slash: "/MyPlugin/Maps/A" is below "/MyPlugin", while "/MyPluginX/A" shares the letters but
	// not the slash. /Game is covered without being listed, and case is ignored.
	const std::vector<FCase> Cases = {
		{"/MyPlugin/Maps/A", true},
		{"/game/Foo", true},
		{"/Game/Deep/Er/Asset", true},
		{"/myplugin/x", true},
		{"/MyPluginX/A", false},
		{"/Game", false},
		{"/MyPlugin", false},
		{"/Engine/Basic", false},
		{"", false},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(UTessaronSettings::IsIndexedContentPath(F(Case.Path)), Case.bIndexed) << Case.Path;
	}
	// An empty entry used as a prefix with a slash after it would accept every path that starts
	// with a slash, so two such paths are tried.
	Settings()->AdditionalContentPaths = {TEXT("")};
	EXPECT_FALSE(UTessaronSettings::IsIndexedContentPath(TEXT("/Anything"))) << "an empty entry indexes nothing";
	EXPECT_FALSE(UTessaronSettings::IsIndexedContentPath(TEXT("/")));
}

TEST_F(SettingsPresets, PolyHavenResolutionsAreNormalisedWhenEdited)
{
	struct FCase
	{
		const char* Property;
		const char* Entered;
		const char* Stored;
	};
	// For PolyHaven an accepted value is stored in lower case and any other becomes "2k": "4K"
	// gives "4k", "16k" gives "2k", and " 1k" gives "2k" because the leading space is not trimmed.
	// The AmbientCG rows show that those settings keep the text as entered.
	const std::vector<FCase> Cases = {
		{"PolyHavenTextureResolution", "4K", "4k"},
		{"PolyHavenHDRIResolution", "16k", "2k"},
		{"PolyHavenModelResolution", "", "2k"},
		{"PolyHavenModelResolution", "8k", "8k"},
		{"PolyHavenTextureResolution", " 1k", "2k"},
		{"AmbientCGTextureResolution", "4k", "4k"},
		{"AmbientCGHDRIResolution", "16K", "16K"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Property) + " <- " + Case.Entered);
		ASSERT_EQ(Edit(Case.Property, Case.Entered), StandIn::EPanelEditResult::Changed);
		EXPECT_EQ(Exported(Settings(), Case.Property), Case.Stored);
	}
	// The same size entered in the panel ends as "2k" above, so getting it back in capitals shows
	// that neither the lower-casing nor the fallback ran on loading.
	WriteBytes(DefaultIni(), "[/Script/TessaronCore.TessaronSettings]\nPolyHavenHDRIResolution=16K\n");
	EXPECT_EQ(U8(Reload()->PolyHavenHDRIResolution), "16K") << "values loaded from the file are taken as they are";
}

TEST_F(SettingsPresets, PastedKeysAndContentRootsAreCheckedWithWarningsOnly)
{
	struct FCase
	{
		const char* Name;
		// Applied in order, with at most one warning expected for the whole sequence. In the
		// "Tripo vendor" row the key goes in first, which alone gives no warning, so the warning
		// has to come from a later edit.
		std::vector<std::pair<const char*, const char*>> Edits;
		// Expected warning text, or empty for none.
		const char* Warning;
	};
	const std::vector<FCase> Cases = {
		{"Meshy key without its prefix", {{"MeshyApiKey", "abc-secret"}},
			"Dravik: MeshyApiKey does not start with 'msy_' \u2014 double-check the value pasted into Project Settings."},
		{"Meshy prefix in capitals", {{"MeshyApiKey", "MSY_abc-secret"}}, ""},
		{"Tripo key checked only for the Tripo vendor", {{"TripoApiKey", "bad-secret"}}, ""},
		{"Tripo vendor", {{"TripoApiKey", "bad-secret"}, {"bAssetGenEnabled", "True"}, {"AssetGenVendor", "Tripo"}},
			"Dravik: TripoApiKey does not start with 'tsk_'"},
		{"ElevenLabs key", {{"ElevenLabsApiKey", "xi-secret"}}, "Dravik: ElevenLabsApiKey does not start with 'sk_'"},
		{"content root outside /Game", {{"bAssetGenEnabled", "True"}, {"AssetGenContentRoot", "/Content/Gen"}},
			"Dravik: AssetGenContentRoot should start with '/Game/' (got '/Content/Gen')."},
		{"content root /game alone", {{"bAssetGenEnabled", "True"}, {"AssetGenContentRoot", "/game"}}, ""},
		{"audio content root", {{"bAudioGenEnabled", "True"}, {"AudioGenContentRoot", "Game/Audio"}},
			"Dravik: AudioGenContentRoot should start with '/Game/' (got 'Game/Audio')."},
		{"video content root is not checked", {{"bVideoGenEnabled", "True"}, {"VideoGenContentRoot", "/Elsewhere"}}, ""},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Each case starts from an empty project and user store.
		std::filesystem::remove(DefaultIni());
		std::filesystem::remove(UserIni());
		Reload();
		StandIn::FLogCapture Log;
		for (const auto& [Property, Value] : Case.Edits)
		{
			ASSERT_EQ(Edit(Property, Value), StandIn::EPanelEditResult::Changed);
		}
		const TArray<StandIn::FLogCapture::FLine> Lines = Log.GetLines();
		int32 Warnings = 0;
		for (const StandIn::FLogCapture::FLine& Line : Lines)
		{
			// Each sample key contains this word and no other value does, so one search covers
			// them all. A new key row needs the word too.
			EXPECT_EQ(U8(Line.Message).find("secret"), std::string::npos) << "a key reached the log";
			if (Line.Verbosity == ELogVerbosity::Warning && U8(Line.Category) == "LogTemp")
			{
				++Warnings;
				// An empty Warning is found in any text, so this check cannot fail the cases that
				// expect none; the count below does that.
				EXPECT_NE(U8(Line.Message).find(Case.Warning), std::string::npos) << U8(Line.Message);
			}
		}
		EXPECT_EQ(Warnings, *Case.Warning ? 1 : 0);
		for (const auto& [Property, Value] : Case.Edits)
		{
			if (Property[0] != 'b' && std::string(Property) != "AssetGenVendor")
			{
				EXPECT_EQ(Exported(Settings(), Property), Value) << "values are kept as entered";
			}
		}
	}
}

TEST_F(SettingsPresets, ChangesMadeInTheFileAreNotCheckedOrNormalised)
{
	// Minimal together with bExposeMesh=True is a state that choosing the preset in the panel does
	// not produce, since Minimal turns the toggles off there.
	WriteBytes(DefaultIni(), "[/Script/TessaronCore.TessaronSettings]\nActivePreset=Minimal\nbExposeMesh=True\nAssetGenContentRoot=/Nope\n");
	StandIn::FLogCapture Log;
	const UTessaronSettings* S = Reload();
	EXPECT_EQ(S->ActivePreset, ETessaronToolPreset::Minimal);
	EXPECT_TRUE(S->bExposeMesh) << "loading does not apply the preset to the toggles";
	EXPECT_EQ(Log.Count(TEXT("AssetGenContentRoot")), 0);
}
