// The settings class: defaults, identity, enumerations and the metadata the panel works from.
#include "Engine/DeveloperSettings.h"
#include "SettingsTestUtils.h"

#include <vector>

using namespace SettingsTest;

namespace
{
	// Adds nothing to FSettingsTest; it only gives these tests their own suite name, while the
	// base fixture's set-up and tear-down still run around each test.
	class SettingsDefaults : public FSettingsTest
	{
	};

	// Kept apart from the inline list of switches below because these are the per-namespace
	// toggles, editable only under the Custom preset. The names are strings resolved at run time,
	// so renaming a property breaks the test run, not the build.
	const char* const ExposeToggles[] = {"bExposeMesh", "bExposeMaterial", "bExposeAnimation", "bExposeNiagara", "bExposeUI", "bExposeAudio",
		"bExposeBlueprint", "bExposeSequencer", "bExposeFoliage", "bExposeLandscape", "bExposeMeshTerrain", "bExposeMvvm", "bExposeGAS", "bExposeAI",
		"bExposeLogicDriver", "bExposeComboGraph", "bExposeInventory", "bExposeBlueprintAssist", "bExposePie", "bExposeInput", "bExposeLocalization",
		"bExposeBlender"};

	// Two tests share this list: one expects each key to start empty, the other checks its flags
	// and compares the length with the class's own list. A new secret property therefore has to be
	// added here as well as in the class.
	const char* const SecretProperties[] = {"MeshyApiKey", "TripoApiKey", "OpenAiApiKey", "ElevenLabsApiKey", "StableAudioApiKey", "FishAudioApiKey",
		"FalApiKey", "SketchfabApiToken", "VRoidHubApplicationSecretOverride", "FabEpicClientSecretOverride", "BlenderPolyPizzaApiKey",
		"BlenderHyper3DApiKey", "BlenderHunyuan3DSecretId", "BlenderHunyuan3DSecretKey"};
}

// Compares each property in its exported text form, so one string comparison covers numbers,
// booleans, enumerations, arrays and structs alike.
TEST_F(SettingsDefaults, AProjectWithoutDefaultDravikIniRunsWithTheDefaults)
{
	// A precondition, hence the ASSERT: an existing project file could supply its own values, and
	// the comparisons below would then test that file instead of the defaults.
	ASSERT_FALSE(std::filesystem::exists(DefaultIni()));
	const UTessaronSettings* S = UTessaronSettings::Get();
	struct FCase
	{
		const char* Property;
		// Written as the property exports itself: floats carry six decimals ("0.100000"),
		// enumerations use the entry's name, an empty array is "()" and a path struct is
		// "(Path=...)".
		const char* Value;
	};
	// The two Fal masks are bit sets indexed by model number. 15 is 1+2+4+8, so image models 0 to
	// 3 are selected; 56 is 8+16+32, so video models 3, 4 and 5 are.
	// FalModelMasksBecomeOrderedLists expects exactly these lists, so a changed default must be
	// changed in both tests.
	const std::vector<FCase> Cases = {
		{"bMcpServerEnabled", "True"},
		{"ServerPort", "9417"},
		{"bAutoSelectPort", "True"},
		{"PortScanRange", "16"},
		{"bHideSkillsInstructionWhenInstalled", "True"},
		{"bEnableOfflineNamespaces", "True"},
		{"bAutoInstallMcpConfig", "True"},
		{"bAutoInstallSkills", "True"},
		{"bAutoUpdateEnabled", "True"},
		{"UpdateCheckIntervalHours", "48"},
		{"bTelemetryEnabled", "False"},
		{"bAllowEditorRestart", "True"},
		{"bAllowToolsetInvoke", "True"},
		{"bAllowRestartOnCrash", "True"},
		{"bLockEditorRestarts", "True"},
		{"EditorRestartLockTimeoutSeconds", "60"},
		{"bLockCompiles", "True"},
		{"CompileLockTimeoutSeconds", "60"},
		{"ActivePreset", "Full"},
		{"LogVerbosity", "Normal"},
		{"bEndPieOnEditorExit", "True"},
		{"AdditionalContentPaths", "()"},
		{"DatabasePathOverride", "(Path=\"\")"},
		{"EngineSourceDBPathOverride", "(Path=\"\")"},
		{"EngineSourcePath", "(Path=\"\")"},
		{"bIndexMarketplacePlugins", "True"},
		{"MemoryBudgetMB", "0"},
		{"MemoryHardCeilingMB", "0"},
		{"MaxGpuOwnedMB", "0"},
		{"DeepIndexBatchSize", "0"},
		{"PostPassBatchSize", "0"},
		{"GCFrequencyBatches", "2"},
		{"bFlushRenderingBetweenIndexBatches", "True"},
		{"MaxPendingAssetCompilations", "256"},
		{"AssetCompilerConcurrencyWhileIndexing", "4"},
		{"MaxPendingShaderJobs", "128"},
		{"bTearDownLandscapeWorlds", "True"},
		{"MaxRetainedLandscapeWorlds", "4"},
		{"bSuppressViewportRealtimeWhileIndexing", "True"},
		{"YieldTimeSeconds", "0.100000"},
		{"bDeferFirstTimeIndex", "False"},
		{"bLogMemoryStats", "False"},
		{"bEnableToolsetAuthoring", "True"},
		{"bAutoEnableIntegrationPlugins", "True"},
		{"bEnableProceduralTownGen", "False"},
		{"MeshHandleTimeoutSeconds", "300.000000"},
		{"MaxActiveHandles", "32"},
		{"DefaultSizeMatchTolerance", "20.000000"},
		{"SurfaceAcousticsTablePath", "/Game/Data/DT_SurfaceAcoustics"},
		{"bAssetGenEnabled", "False"},
		{"AssetGenVendor", "Meshy"},
		{"MeshyApiKey", ""},
		{"MeshyImageModel", "NanoBananaPro"},
		{"Meshy3DModel", "Meshy6Lite"},
		{"MeshyTargetPolycount", "30000"},
		{"MeshyTopology", "Quad"},
		{"AssetGenSessionCreditCap", "100"},
		{"AssetGenContentRoot", "/Game/Generated"},
		{"FalImageModelsMask", "15"},
		{"OpenAiImageModel", "GptImage25Flare"},
		{"bAudioGenEnabled", "False"},
		{"AudioGenVendor", "ElevenLabs"},
		{"AudioGenSessionCreditCap", "5000"},
		{"AudioGenContentRoot", "/Game/Generated/Audio"},
		{"bAudioGenVoiceCloningConsent", "False"},
		{"bVideoGenEnabled", "False"},
		{"VideoGenVendor", "FalAI"},
		{"FalVideoModel", "Wan25Preview"},
		{"FalVideoModelsMask", "56"},
		{"VideoGenSessionCreditCap", "500"},
		{"VideoGenContentRoot", "/Game/Generated/Video"},
		{"VideoReferencesContentRoot", "/Game/Generated/VideoReferences"},
		{"bAssetImportEnabled", "True"},
		{"AssetImportContentRoot", "/Game/Imported"},
		{"PolyHavenModelResolution", "2k"},
		{"PolyHavenTextureResolution", "2k"},
		{"PolyHavenHDRIResolution", "2k"},
		{"AmbientCGTextureResolution", "2K"},
		{"AmbientCGHDRIResolution", "2K"},
		{"QuaterniusMaxFilesPerPack", "200"},
		{"bVRoidHubUseLoopback", "True"},
		{"VRoidHubApplicationIdOverride", ""},
		{"bFabKeepAlive", "True"},
		{"bEnableBlender", "True"},
		{"BlenderExecutablePath", ""},
		{"MinBlenderVersion", "4.2"},
		{"bBlenderAllowDownload", "True"},
		{"bBlenderAutoApproveDownload", "False"},
		{"BlenderWorkerIdleSeconds", "300"},
		{"bBlenderGuiUseUserPrefs", "True"},
		{"BlenderHyper3DMode", "MAIN_SITE"},
		{"BlenderHunyuan3DMode", "LOCAL_API"},
		{"BlenderHunyuan3DApiUrl", "http://127.0.0.1:8081"},
	};
	for (const FCase& Case : Cases)
	{
		// EXPECT rather than ASSERT, so one run reports each default that differs; the streamed
		// property name tells which one.
		EXPECT_EQ(Exported(S, Case.Property), Case.Value) << Case.Property;
	}
	for (const char* Toggle : ExposeToggles)
	{
		EXPECT_EQ(Exported(S, Toggle), "True") << Toggle;
	}
	// The indexing, module and provider switches. They are listed inline because no other test
	// needs them as a group.
	for (const char* Switch : {"bIndexBlueprints", "bIndexMaterials", "bIndexGenericAssets", "bIndexNiagara", "bIndexUserDefinedEnums",
			 "bIndexUserDefinedStructs", "bIndexInputActions", "bIndexDataAssets", "bIndexGAS", "bIndexAI", "bIndexLevelSequences", "bIndexDependencies",
			 "bIndexLevels", "bIndexDataTables", "bIndexConfigs", "bIndexCppSymbols", "bIndexAnimations", "bIndexGameplayTags", "bIndexMeshCatalog",
			 "bEnableBlueprint", "bEnableMaterial", "bEnableAnimation", "bEnableNiagara", "bEnableEditor", "bEnableConfig", "bEnableIndex", "bEnableSource",
			 "bEnableUI", "bEnableMesh", "bEnablePython", "bEnableSequencer", "bEnableFoliage", "bEnableLandscape", "bEnableMeshTerrain", "bEnableMvvm",
			 "bEnablePieInput", "bEnableBlueprintAssist", "bEnableGAS", "bEnableComboGraph", "bEnableLogicDriver", "bEnableAI",
			 "bEnableExternalInventoryModule", "bEnableAudio", "bEnableLevelSequence", "bPolyHavenEnabled", "bAmbientCGEnabled", "bQuaterniusEnabled",
			 "bVRoidHubEnabled", "bFabEnabled", "bBlenderEnablePolyHaven", "bBlenderEnableSketchfab", "bBlenderEnablePolyPizza", "bBlenderEnableHyper3D",
			 "bBlenderEnableHunyuan3D"})
	{
		EXPECT_EQ(Exported(S, Switch), "True") << Switch;
	}
	for (const char* Secret : SecretProperties)
	{
		EXPECT_EQ(Exported(S, Secret), "") << Secret;
	}
	// The count must hold before the two elements are read, since indexing past the end of a
	// TArray is an error. The order is part of the check too: CC0 comes first.
	ASSERT_EQ(S->AssetImportAcceptedLicenses.Num(), 2);
	EXPECT_EQ(U8(S->AssetImportAcceptedLicenses[0]), "CC0");
	EXPECT_EQ(U8(S->AssetImportAcceptedLicenses[1]), "CC-BY");
}

// Pins down which object the settings live in and the names under which they are saved and listed.
// Several of these names end up in project files, so changing one affects existing projects.
TEST_F(SettingsDefaults, GetReturnsTheClassDefaultObjectShownUnderPluginsDravik)
{
	const UTessaronSettings* S = UTessaronSettings::Get();
	ASSERT_NE(S, nullptr);
	// The settings are not a separate instance: Get hands out the class default object, the one
	// that config loading fills and the settings viewer edits.
	EXPECT_EQ(S, GetDefault<UTessaronSettings>());
	EXPECT_TRUE(S->HasAnyFlags(RF_ClassDefaultObject));
	// A second call must give the same pointer, so callers see one shared state and not a copy.
	EXPECT_EQ(UTessaronSettings::Get(), S);

	const UClass* Class = UTessaronSettings::StaticClass();
	// Unreal uses the class path as the section header in the ini file. Renaming the class or
	// moving it to another module would leave values already saved under the old header unread.
	EXPECT_EQ(U8(Class->GetPathName()), "/Script/TessaronCore.TessaronSettings") << "the config section";
	// The config name is the stem of the file name: with the Default prefix it becomes
	// DefaultDravik.ini.
	EXPECT_EQ(U8(Class->GetConfigName()), "Dravik");
	// Both bits are required, which is why this is HasAll and not HasAny. CLASS_Config makes the
	// class read an ini file at all; CLASS_DefaultConfig sends saves to the project's Default file
	// rather than to the user's saved config.
	EXPECT_TRUE(Class->HasAllClassFlags((EClassFlags)(CLASS_Config | CLASS_DefaultConfig)));
	EXPECT_TRUE(Class->IsChildOf(UDeveloperSettings::StaticClass()));
	EXPECT_EQ(U8(Class->GetDisplayNameText().ToString()), "Dravik");
	// Compared as paths and not as strings, so a doubled separator does not count as a difference.
	EXPECT_EQ(std::filesystem::path(U8(S->GetDefaultConfigFilename())), std::filesystem::path(DefaultIni()));
	// Container, category and section together are the page's address in the settings viewer. The
	// section name is the identifier used for lookups, while the section text is only the label a
	// user reads, so the two may differ.
	EXPECT_EQ(U8(S->GetCategoryName().ToString()), "Plugins");
	EXPECT_EQ(U8(S->GetContainerName().ToString()), "Project");
	EXPECT_EQ(U8(S->GetSectionName().ToString()), "TessaronSettings");
	EXPECT_EQ(U8(S->GetSectionText().ToString()), "Dravik");
}

// A sample of entries from each enumeration, chosen to catch renumbering. The numbers matter
// because the Fal masks use them as bit positions: inserting a model in the middle would make a
// stored mask select different models.
TEST_F(SettingsDefaults, EnumerationNumbersAndDisplayNamesAreFixed)
{
	struct FCase
	{
		UEnum* Enum;
		const char* Name;
		// int64 because that is what UEnum returns. A name that does not exist gives INDEX_NONE
		// (-1), so a removed or renamed entry fails the number check.
		int64 Number;
		const char* DisplayName;
	};
	const std::vector<FCase> Cases = {
		{StaticEnum<ETessaronToolPreset>(), "Full", 0, "Full \u2014 all registered tools (default)"},
		{StaticEnum<ETessaronToolPreset>(), "SceneBuilding", 1, "Scene Building \u2014 mesh, material, foliage, landscape, mesh terrain, sequencer, niagara"},
		{StaticEnum<ETessaronToolPreset>(), "Gameplay", 2, "Gameplay \u2014 blueprint, animation, gas, ai, input, ui, audio, localization, pie"},
		{StaticEnum<ETessaronToolPreset>(), "Minimal", 3, "Minimal \u2014 meta/introspection only"},
		{StaticEnum<ETessaronToolPreset>(), "Custom", 4, "Custom \u2014 use per-namespace toggles below"},
		{StaticEnum<ETessaronLogVerbosity>(), "VeryVerbose", 3, "VeryVerbose"},
		{StaticEnum<ETessaronAssetGenVendor>(), "Tripo", 1, "Tripo (reserved \u2014 not yet implemented)"},
		{StaticEnum<ETessaronAudioGenVendor>(), "FishAudio", 2, "Fish Audio (reserved \u2014 not yet implemented)"},
		{StaticEnum<ETessaronMeshyImageModel>(), "GptImage25Sunburst", 5, "gpt-image-2-5-sunburst (9 credits / image \u2014 OpenAI, precision)"},
		{StaticEnum<ETessaronMeshy3DModel>(), "MeshyT2", 3, "meshy-t2 (15 credits textured \u2014 smart game topology, 100\u201315k polys)"},
		{StaticEnum<ETessaronMeshyTopology>(), "Triangle", 1, "Triangle"},
		{StaticEnum<ETessaronOpenAiImageModel>(), "GptImage2", 2, "gpt-image-2 (previous generation \u2014 ~$0.05 medium 1024\u00b2)"},
		{StaticEnum<ETessaronFalVideoModel>(), "Veo3Fast", 2, "Veo 3.1 Fast (~10\u00a2/s, ~15\u00a2/s with audio \u2014 supports audio toggle)"},
		{StaticEnum<ETessaronFalVideoModel>(), "HappyHorse11", 15, "Happy Horse v1.1 (14\u00a2/s 720p, 18\u00a2/s 1080p)"},
		{StaticEnum<ETessaronFalImageModel>(), "FluxDev", 3, "Flux Dev (BFL 12B, commercial-friendly)"},
		{StaticEnum<ETessaronFalImageModel>(), "GptImage25Sunburst", 12, "GPT Image 2.5 Sunburst (OpenAI quality, ~$0.013 medium 1024\u00b2)"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// An ASSERT inside the loop leaves the whole test, so the cases after a missing
		// enumeration are not run.
		ASSERT_NE(Case.Enum, nullptr);
		EXPECT_EQ(Case.Enum->GetValueByNameString(F(Case.Name)), Case.Number);
		// Looks the text up by number and not by name, so together with the line above it ties
		// name, number and label to one another.
		EXPECT_EQ(U8(Case.Enum->GetDisplayNameTextByValue(Case.Number).ToString()), Case.DisplayName);
	}
	// Counts catch an added or removed entry that the samples above would miss. The 16 models take
	// numbers 0 to 15, which agrees with HappyHorse11 being 15.
	EXPECT_EQ(StaticEnum<ETessaronFalVideoModel>()->NumEnums(), 17) << "16 models and the _MAX entry";
	// Thirteen models and the _MAX entry, in line with 12 as the highest image model number.
	// Adding a model means updating this count and the out-of-range bits in
	// FalModelMasksBecomeOrderedLists.
	EXPECT_EQ(StaticEnum<ETessaronFalImageModel>()->NumEnums(), 14);
}

// Checks the split between values that go into the project's config file and values that must stay
// out of it, first for the secrets and then for each remaining property of the class.
TEST_F(SettingsDefaults, KeysAndTokensAreMaskedAndNeverConfigProperties)
{
	for (const char* Name : SecretProperties)
	{
		SCOPED_TRACE(Name);
		const FProperty* Property = FindFProperty<FProperty>(UTessaronSettings::StaticClass(), *F(Name));
		ASSERT_NE(Property, nullptr);
		EXPECT_TRUE(Property->GetBoolMetaData(TEXT("PasswordField")));
		// Still editable: masking hides the value on the page but does not stop a user from typing
		// a new one.
		EXPECT_TRUE(Property->HasAnyPropertyFlags(CPF_Edit));
		EXPECT_FALSE(Property->HasAnyPropertyFlags(CPF_Config)) << "the project's config file never stores it";
		EXPECT_TRUE(UTessaronSettings::IsSecretProperty(FName(*F(Name))));
	}
	// The loop shows that each name listed here counts as secret; the equal length catches one
	// added to the class's list but not to this one.
	EXPECT_EQ(UTessaronSettings::GetSecretPropertyNames().Num(), (int32)UE_ARRAY_COUNT(SecretProperties));
	EXPECT_FALSE(UTessaronSettings::IsSecretProperty(TEXT("VRoidHubApplicationIdOverride"))) << "ids that are not secrets stay in the project";
	// Every other edited property is stored in the project's config, except the consents (telemetry, voice
	// cloning), which are the user's own and kept in their Dravik folder.
	for (TFieldIterator<FProperty> It(UTessaronSettings::StaticClass(), EFieldIteratorFlags::ExcludeSuper); It; ++It)
	{
		// The iterator leaves out inherited properties, so only those the settings class declares
		// itself are held to this rule. A new consent kept per user needs its name added to this
		// condition.
		if (It->GetFName() == FName(TEXT("bTelemetryEnabled")) || It->GetFName() == FName(TEXT("bAudioGenVoiceCloningConsent")))
		{
			EXPECT_FALSE(It->HasAnyPropertyFlags(CPF_Config));
			EXPECT_TRUE(It->HasAnyPropertyFlags(CPF_Edit));
		}
		else if (!UTessaronSettings::IsSecretProperty(It->GetFName()))
		{
			// Secrets were checked above and are skipped. The check does not look at CPF_Edit, so
			// it also covers FalVideoModel, which is saved although it cannot be edited. A new
			// property declared without Config fails here by name.
			EXPECT_TRUE(It->HasAnyPropertyFlags(CPF_Config)) << U8(It->GetName());
		}
	}
}

// Compares the raw metadata strings that the panel interprets: limits, labels, edit conditions and
// categories. The panel tests check the resulting behaviour; this one shows which declaration is
// wrong when they fail.
TEST_F(SettingsDefaults, PanelMetadataMatchesTheTables)
{
	struct FCase
	{
		const char* Property;
		const char* Key;
		const char* Value;
	};
	const std::vector<FCase> Cases = {
		{"ServerPort", "ClampMin", "1024"},
		{"ServerPort", "ClampMax", "65535"},
		{"PortScanRange", "ClampMax", "256"},
		{"UpdateCheckIntervalHours", "ClampMin", "24"},
		{"UpdateCheckIntervalHours", "DisplayName", "Update Interval"},
		{"bEnableOfflineNamespaces", "DisplayName", "Enable Offline Namespaces"},
		{"bAllowEditorRestart", "DisplayName", "Allow editor.restart"},
		{"bAllowToolsetInvoke", "EditCondition", "bEnableToolsetAuthoring"},
		{"EditorRestartLockTimeoutSeconds", "EditCondition", "bLockEditorRestarts"},
		{"CompileLockTimeoutSeconds", "DisplayName", "Compile Lock Timeout (s)"},
		{"bExposePie", "DisplayName", "Expose PIE Input"},
		{"bExposeMvvm", "EditCondition", "ActivePreset==ETessaronToolPreset::Custom"},
		{"bExposeBlender", "Category", "Tool Presets|Namespaces"},
		{"DatabasePathOverride", "RelativePath", ""},
		{"YieldTimeSeconds", "ClampMax", "1.0"},
		{"MemoryHardCeilingMB", "ClampMax", "131072"},
		{"bEnableToolsetAuthoring", "EditCondition", "bEnablePython"},
		{"MeshHandleTimeoutSeconds", "EditCondition", "bEnableMesh"},
		{"DefaultSizeMatchTolerance", "DisplayName", "Default Size Match Tolerance %"},
		{"FalImageModelsMask", "BitmaskEnum", "/Script/TessaronCore.ETessaronFalImageModel"},
		{"FalVideoModelsMask", "Bitmask", ""},
		{"OpenAiApiKey", "EditCondition", "bAssetGenEnabled"},
		{"VideoGenSessionCreditCap", "ClampMax", "1000000"},
		{"BlenderHyper3DMode", "GetOptions", "GetBlenderHyper3DModes"},
		{"BlenderHunyuan3DMode", "GetOptions", "GetBlenderHunyuan3DModes"},
		{"BlenderExecutablePath", "FilePathFilter", ""},
		{"BlenderWorkerIdleSeconds", "ClampMin", "30"},
		{"bVRoidHubUseLoopback", "Category", "Asset Import|VRoid Hub"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Property) + "." + Case.Key);
		const FProperty* Property = FindFProperty<FProperty>(UTessaronSettings::StaticClass(), *F(Case.Property));
		ASSERT_NE(Property, nullptr);
		// Presence is asserted separately because GetMetaData returns an empty string both for a
		// missing key and for a key without a value.
		ASSERT_TRUE(Property->HasMetaData(*F(Case.Key)));
		EXPECT_EQ(U8(Property->GetMetaData(*F(Case.Key))), Case.Value);
	}
	// The missing upper limit is deliberate behaviour that the clamping test relies on: 100000
	// hours is stored as entered.
	EXPECT_FALSE(FindFProperty<FProperty>(UTessaronSettings::StaticClass(), TEXT("UpdateCheckIntervalHours"))->HasMetaData(TEXT("ClampMax")))
		<< "no upper bound";
	const FProperty* Legacy = FindFProperty<FProperty>(UTessaronSettings::StaticClass(), TEXT("FalVideoModel"));
	EXPECT_TRUE(Legacy->HasAnyPropertyFlags(CPF_Config));
	EXPECT_FALSE(Legacy->HasAnyPropertyFlags(CPF_Edit)) << "stored but not shown";
	for (const char* Advanced : {"VRoidHubApplicationIdOverride", "VRoidHubApplicationSecretOverride", "FabEpicClientIdOverride",
			 "FabEpicClientSecretOverride", "bBlenderAutoApproveDownload"})
	{
		// These rows belong in the collapsed advanced part of their category. The flag only
		// affects where they are shown, not whether they can be edited or saved.
		EXPECT_TRUE(FindFProperty<FProperty>(UTessaronSettings::StaticClass(), *F(Advanced))->HasAnyPropertyFlags(CPF_AdvancedDisplay)) << Advanced;
	}
}

// Follows a mask from its stored integer to the list of models: bit n selects the model numbered
// n, and the list comes out in ascending order.
TEST_F(SettingsDefaults, FalModelMasksBecomeOrderedLists)
{
	UTessaronSettings* S = Settings();
	// Takes any array type because the image and video getters return different enumerations. Each
	// number is followed by a comma, so 3, 4 and 5 give "3,4,5," and an empty list gives an empty
	// string.
	auto Numbers = [](const auto& Models) {
		std::string Out;
		for (const auto Model : Models)
		{
			Out += std::to_string(static_cast<int32>(Model)) + ",";
		}
		return Out;
	};
	EXPECT_EQ(Numbers(S->GetSelectedFalImageModels()), "0,1,2,3,") << "NanoBanana2, FluxSchnell, GptImage2, FluxDev";
	EXPECT_EQ(Numbers(S->GetSelectedFalVideoModels()), "3,4,5,") << "Seedance2, KlingV3Pro, PixVerseV6";
	// Sets bits 0, 12, 13 and 30. Bit 12 is the last real image model, so 0 and 12 survive while
	// 13, the first number past the end, and 30 are dropped instead of being cast to entries that
	// do not exist.
	S->FalImageModelsMask = (1 << 12) | (1 << 13) | (1 << 30) | 1;
	EXPECT_EQ(Numbers(S->GetSelectedFalImageModels()), "0,12,") << "bits above 12 are ignored";
	// The same boundary for video: 15 is the last model and 16 the first bit beyond it.
	S->FalVideoModelsMask = (1 << 15) | (1 << 16);
	EXPECT_EQ(Numbers(S->GetSelectedFalVideoModels()), "15,");
	// A zero mask means nothing is selected; the getters do not fall back to a default model.
	S->FalImageModelsMask = 0;
	S->FalVideoModelsMask = 0;
	EXPECT_TRUE(S->GetSelectedFalImageModels().IsEmpty());
	EXPECT_TRUE(S->GetSelectedFalVideoModels().IsEmpty()) << "only loading migrates a zero video mask";
}

// The panel finds these functions by the name in the GetOptions metadata, so they must be visible
// to reflection. A plain C++ function would compile and yet leave the drop-down without its
// options.
TEST_F(SettingsDefaults, DropDownOptionsAreReflectedFunctions)
{
	// Joining the options checks their spelling, number and order in one comparison.
	EXPECT_EQ(U8(FString::Join(UTessaronSettings::GetBlenderHyper3DModes(), TEXT(","))), "MAIN_SITE,FAL_AI");
	EXPECT_EQ(U8(FString::Join(UTessaronSettings::GetBlenderHunyuan3DModes(), TEXT(","))), "LOCAL_API,OFFICIAL_API");
	UFunction* Function = UTessaronSettings::StaticClass()->FindFunctionByName(TEXT("GetBlenderHunyuan3DModes"));
	ASSERT_NE(Function, nullptr);
	EXPECT_TRUE(Function->HasAnyFunctionFlags(FUNC_Static));
	TArray<FString> Options;
	// ProcessEvent takes a pointer to the function's parameter block. With no arguments, that
	// block holds just the returned array, so the address of a matching TArray can be passed
	// directly. Adding a parameter to the function would change the layout and break this call.
	Settings()->ProcessEvent(Function, &Options);
	EXPECT_EQ(U8(FString::Join(Options, TEXT(","))), "LOCAL_API,OFFICIAL_API");
	UFunction* Check = UTessaronSettings::StaticClass()->FindFunctionByName(TEXT("CheckForUpdatesNow"));
	ASSERT_NE(Check, nullptr);
	EXPECT_TRUE(Check->HasAnyFunctionFlags(FUNC_BlueprintCallable));
	EXPECT_EQ(U8(Check->GetMetaData(TEXT("Category"))), "Auto-Update");
	// A null block is allowed because this function has neither parameters nor a return value. No
	// result is checked; the step shows that the call can be made through reflection and returns.
	Settings()->ProcessEvent(Check, nullptr);
}
