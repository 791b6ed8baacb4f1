#include "TessaronSettings.h"

#include "HAL/FileManager.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/Paths.h"
#include "TessaronTelemetrySubsystem.h"
#include "TessaronUpdateSubsystem.h"
#include "TessaronLog.h"
#include "TessaronPlugin.h"
#include "Settings/TessaronSettingsUserSecrets.h"
#include "Settings/TessaronConfigLayers.h"
#include "Settings/TessaronUserConsent.h"
#include "Instance/TessaronSharedFiles.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UnrealType.h"

namespace
{
	// One namespace toggle of the Custom preset and the preset sets that contain its namespace.
	struct FExposeToggle
	{
		const TCHAR* Namespace;
		const TCHAR* PropertyName;
		bool UTessaronSettings::*Member;
		bool bInSceneBuilding;
		bool bInGameplay;
	};

	// In the order the map is built.
	const FExposeToggle GExposeToggles[] = {
		{TEXT("mesh"), TEXT("bExposeMesh"), &UTessaronSettings::bExposeMesh, true, false},
		{TEXT("material"), TEXT("bExposeMaterial"), &UTessaronSettings::bExposeMaterial, true, false},
		{TEXT("animation"), TEXT("bExposeAnimation"), &UTessaronSettings::bExposeAnimation, false, true},
		{TEXT("niagara"), TEXT("bExposeNiagara"), &UTessaronSettings::bExposeNiagara, true, true},
		{TEXT("ui"), TEXT("bExposeUI"), &UTessaronSettings::bExposeUI, false, true},
		{TEXT("audio"), TEXT("bExposeAudio"), &UTessaronSettings::bExposeAudio, false, true},
		{TEXT("blueprint"), TEXT("bExposeBlueprint"), &UTessaronSettings::bExposeBlueprint, false, true},
		{TEXT("sequencer"), TEXT("bExposeSequencer"), &UTessaronSettings::bExposeSequencer, true, false},
		{TEXT("foliage"), TEXT("bExposeFoliage"), &UTessaronSettings::bExposeFoliage, true, false},
		{TEXT("gas"), TEXT("bExposeGAS"), &UTessaronSettings::bExposeGAS, false, true},
		{TEXT("ai"), TEXT("bExposeAI"), &UTessaronSettings::bExposeAI, false, true},
		{TEXT("logicdriver"), TEXT("bExposeLogicDriver"), &UTessaronSettings::bExposeLogicDriver, false, true},
		{TEXT("combograph"), TEXT("bExposeComboGraph"), &UTessaronSettings::bExposeComboGraph, false, true},
		{TEXT("inventory"), TEXT("bExposeInventory"), &UTessaronSettings::bExposeInventory, false, true},
		{TEXT("blueprintassist"), TEXT("bExposeBlueprintAssist"), &UTessaronSettings::bExposeBlueprintAssist, false, true},
		{TEXT("landscape"), TEXT("bExposeLandscape"), &UTessaronSettings::bExposeLandscape, true, false},
		{TEXT("meshterrain"), TEXT("bExposeMeshTerrain"), &UTessaronSettings::bExposeMeshTerrain, true, false},
		{TEXT("mvvm"), TEXT("bExposeMvvm"), &UTessaronSettings::bExposeMvvm, false, true},
		{TEXT("pie"), TEXT("bExposePie"), &UTessaronSettings::bExposePie, false, true},
		{TEXT("input"), TEXT("bExposeInput"), &UTessaronSettings::bExposeInput, false, true},
		{TEXT("localization"), TEXT("bExposeLocalization"), &UTessaronSettings::bExposeLocalization, false, true},
		{TEXT("blender"), TEXT("bExposeBlender"), &UTessaronSettings::bExposeBlender, true, false},
	};

	// Namespace -> toggle, compared without case.
	const TMap<FString, const FExposeToggle*>& GetExposeFieldMap()
	{
		static const TMap<FString, const FExposeToggle*> Map = [] {
			TMap<FString, const FExposeToggle*> Built;
			for (const FExposeToggle& Toggle : GExposeToggles)
			{
				Built.Add(Toggle.Namespace, &Toggle);
			}
			return Built;
		}();
		return Map;
	}

	const TSet<FString>& GetMetaNamespaces()
	{
		static const TSet<FString> Set = {TEXT("dravik"), TEXT("core"), TEXT("editor"), TEXT("editor_utility"), TEXT("project"), TEXT("config"),
			TEXT("source"), TEXT("index"), TEXT("python")};
		return Set;
	}

	const TSet<FString>& GetSceneBuildingNamespaces()
	{
		static const TSet<FString> Set = {TEXT("mesh"), TEXT("material"), TEXT("foliage"), TEXT("landscape"), TEXT("meshterrain"), TEXT("sequencer"),
			TEXT("niagara"), TEXT("blender")};
		return Set;
	}

	const TSet<FString>& GetGameplayNamespaces()
	{
		static const TSet<FString> Set = {TEXT("blueprint"), TEXT("animation"), TEXT("gas"), TEXT("ai"), TEXT("logicdriver"), TEXT("combograph"),
			TEXT("audio"), TEXT("ui"), TEXT("mvvm"), TEXT("niagara"), TEXT("inventory"), TEXT("blueprintassist"), TEXT("pie"), TEXT("input"),
			TEXT("localization"), TEXT("chooser"), TEXT("level_sequence")};
		return Set;
	}

	// Namespaces that a settings switch decides, whatever the preset.
	struct FFeatureSwitch
	{
		const TCHAR* Namespace;
		bool (*IsOn)(const UTessaronSettings&);
	};

	const FFeatureSwitch GFeatureSwitches[] = {
		{TEXT("asset"), [](const UTessaronSettings& S) { return S.bAssetGenEnabled || S.bAudioGenEnabled || S.bVideoGenEnabled; }},
		{TEXT("import"), [](const UTessaronSettings& S) { return S.bAssetImportEnabled; }},
		{TEXT("toolset"), [](const UTessaronSettings& S) { return S.bEnableToolsetAuthoring; }},
	};

	const FFeatureSwitch* FindFeatureSwitch(const FString& Namespace)
	{
		for (const FFeatureSwitch& Switch : GFeatureSwitches)
		{
			if (Namespace.Equals(Switch.Namespace, ESearchCase::IgnoreCase))
			{
				return &Switch;
			}
		}
		return nullptr;
	}

	// A secret member of the settings and its per-user twin.
	struct FSecretField
	{
		const TCHAR* Name;
		FString UTessaronSettings::*Member;
		FString UTessaronSettingsUserSecrets::*Stored;
	};

	const FSecretField GSecretFields[] = {
		{TEXT("MeshyApiKey"), &UTessaronSettings::MeshyApiKey, &UTessaronSettingsUserSecrets::MeshyApiKey},
		{TEXT("TripoApiKey"), &UTessaronSettings::TripoApiKey, &UTessaronSettingsUserSecrets::TripoApiKey},
		{TEXT("OpenAiApiKey"), &UTessaronSettings::OpenAiApiKey, &UTessaronSettingsUserSecrets::OpenAiApiKey},
		{TEXT("ElevenLabsApiKey"), &UTessaronSettings::ElevenLabsApiKey, &UTessaronSettingsUserSecrets::ElevenLabsApiKey},
		{TEXT("StableAudioApiKey"), &UTessaronSettings::StableAudioApiKey, &UTessaronSettingsUserSecrets::StableAudioApiKey},
		{TEXT("FishAudioApiKey"), &UTessaronSettings::FishAudioApiKey, &UTessaronSettingsUserSecrets::FishAudioApiKey},
		{TEXT("FalApiKey"), &UTessaronSettings::FalApiKey, &UTessaronSettingsUserSecrets::FalApiKey},
		{TEXT("SketchfabApiToken"), &UTessaronSettings::SketchfabApiToken, &UTessaronSettingsUserSecrets::SketchfabApiToken},
		{TEXT("VRoidHubApplicationSecretOverride"), &UTessaronSettings::VRoidHubApplicationSecretOverride,
			&UTessaronSettingsUserSecrets::VRoidHubApplicationSecretOverride},
		{TEXT("FabEpicClientSecretOverride"), &UTessaronSettings::FabEpicClientSecretOverride, &UTessaronSettingsUserSecrets::FabEpicClientSecretOverride},
		{TEXT("BlenderPolyPizzaApiKey"), &UTessaronSettings::BlenderPolyPizzaApiKey, &UTessaronSettingsUserSecrets::BlenderPolyPizzaApiKey},
		{TEXT("BlenderHyper3DApiKey"), &UTessaronSettings::BlenderHyper3DApiKey, &UTessaronSettingsUserSecrets::BlenderHyper3DApiKey},
		{TEXT("BlenderHunyuan3DSecretId"), &UTessaronSettings::BlenderHunyuan3DSecretId, &UTessaronSettingsUserSecrets::BlenderHunyuan3DSecretId},
		{TEXT("BlenderHunyuan3DSecretKey"), &UTessaronSettings::BlenderHunyuan3DSecretKey, &UTessaronSettingsUserSecrets::BlenderHunyuan3DSecretKey},
	};

	const FSecretField* FindSecretField(FName PropertyName)
	{
		for (const FSecretField& Field : GSecretFields)
		{
			if (PropertyName == FName(Field.Name))
			{
				return &Field;
			}
		}
		return nullptr;
	}

	// Key prefixes of the services, checked when a key is pasted into the panel.
	const TCHAR* const MeshyKeyPrefix = TEXT("msy_");
	const TCHAR* const TripoKeyPrefix = TEXT("tsk_");
	const TCHAR* const ElevenLabsKeyPrefix = TEXT("sk_");

	void WarnIfKeyPrefixDiffers(const TCHAR* PropertyName, const FString& Key, const TCHAR* Prefix)
	{
		if (!Key.IsEmpty() && !Key.StartsWith(Prefix, ESearchCase::IgnoreCase))
		{
			UE_LOG(LogTemp, Warning, TEXT("Dravik: %s does not start with '%s' \u2014 double-check the value pasted into Project Settings."),
				PropertyName, Prefix);
		}
	}

	void WarnIfNotUnderGame(const TCHAR* PropertyName, const FString& Root)
	{
		if (!Root.IsEmpty() && !Root.StartsWith(TEXT("/Game/"), ESearchCase::IgnoreCase) && !Root.Equals(TEXT("/Game"), ESearchCase::IgnoreCase))
		{
			UE_LOG(LogTemp, Warning, TEXT("Dravik: %s should start with '/Game/' (got '%s')."), PropertyName, *Root);
		}
	}

	void NormalisePolyHavenResolution(FString& Value)
	{
		Value.ToLowerInline();
		if (Value != TEXT("1k") && Value != TEXT("2k") && Value != TEXT("4k") && Value != TEXT("8k"))
		{
			Value = TEXT("2k");
		}
	}

	FString GetSavedOfflineSidecarDir()
	{
		FString BaseDir = TessaronPlugin::GetBaseDir();
		if (BaseDir.IsEmpty())
		{
			BaseDir = FPaths::Combine(FPaths::ProjectPluginsDir(), TessaronPlugin::PluginName);
		}
		return FPaths::Combine(BaseDir, TEXT("Saved"));
	}

	// A consent that only the user gives: its tick is kept in the user's own Dravik folder, and a value in
	// the project's config is never read as consent.
	struct FUserConsentField
	{
		bool UTessaronSettings::*Member;
		const TCHAR* Name;
		const TCHAR* File;
		const TCHAR* What;
		const TCHAR* Tick;
	};

	const FUserConsentField GUserConsentFields[] = {
		{&UTessaronSettings::bTelemetryEnabled, TEXT("bTelemetryEnabled"), TessaronUserConsent::TelemetryFile, TEXT("the choice to send usage data"),
			TEXT("to opt in, tick \"Send Usage Data\" in Project Settings \u2192 Plugins \u2192 Dravik")},
		{&UTessaronSettings::bAudioGenVoiceCloningConsent, TEXT("bAudioGenVoiceCloningConsent"), TessaronUserConsent::VoiceCloningFile,
			TEXT("the consent to clone a voice"),
			TEXT("to give it, tick \"Voice Cloning Consent\" in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Audio Generation")},
	};

	const FUserConsentField* FindUserConsentField(FName Name)
	{
		for (const FUserConsentField& Field : GUserConsentFields)
		{
			if (Name == FName(Field.Name))
			{
				return &Field;
			}
		}
		return nullptr;
	}
}

UTessaronSettings::UTessaronSettings()
{
	bMcpServerEnabled = true;
	ServerPort = 9417;
	bAutoSelectPort = true;
	PortScanRange = 16;
	bHideSkillsInstructionWhenInstalled = true;
	bEnableOfflineNamespaces = true;
	bAutoInstallMcpConfig = true;
	bAutoInstallSkills = true;

	bAutoUpdateEnabled = true;
	UpdateCheckIntervalHours = 48;

	bTelemetryEnabled = false;

	bAllowEditorRestart = true;
	bAllowToolsetInvoke = true;
	bAllowRestartOnCrash = true;
	bLockEditorRestarts = true;
	EditorRestartLockTimeoutSeconds = 60;
	bLockCompiles = true;
	CompileLockTimeoutSeconds = 60;

	ActivePreset = ETessaronToolPreset::Full;
	for (const FExposeToggle& Toggle : GExposeToggles)
	{
		this->*Toggle.Member = true;
	}

	LogVerbosity = ETessaronLogVerbosity::Normal;
	bEndPieOnEditorExit = true;

	bIndexMarketplacePlugins = true;
	bIndexBlueprints = true;
	bIndexMaterials = true;
	bIndexGenericAssets = true;
	bIndexNiagara = true;
	bIndexUserDefinedEnums = true;
	bIndexUserDefinedStructs = true;
	bIndexInputActions = true;
	bIndexDataAssets = true;
	bIndexGAS = true;
	bIndexAI = true;
	bIndexLevelSequences = true;
	bIndexDependencies = true;
	bIndexLevels = true;
	bIndexDataTables = true;
	bIndexConfigs = true;
	bIndexCppSymbols = true;
	bIndexAnimations = true;
	bIndexGameplayTags = true;
	bIndexMeshCatalog = true;
	MemoryBudgetMB = 0;
	MemoryHardCeilingMB = 0;
	MaxGpuOwnedMB = 0;
	DeepIndexBatchSize = 0;
	PostPassBatchSize = 0;
	GCFrequencyBatches = 2;
	bFlushRenderingBetweenIndexBatches = true;
	MaxPendingAssetCompilations = 256;
	AssetCompilerConcurrencyWhileIndexing = 4;
	MaxPendingShaderJobs = 128;
	bTearDownLandscapeWorlds = true;
	MaxRetainedLandscapeWorlds = 4;
	bSuppressViewportRealtimeWhileIndexing = true;
	YieldTimeSeconds = 0.1f;
	bDeferFirstTimeIndex = false;
	bLogMemoryStats = false;

	bEnableBlueprint = true;
	bEnableMaterial = true;
	bEnableAnimation = true;
	bEnableNiagara = true;
	bEnableEditor = true;
	bEnableConfig = true;
	bEnableIndex = true;
	bEnableSource = true;
	bEnableUI = true;
	bEnableMesh = true;
	bEnablePython = true;
	bEnableToolsetAuthoring = true;
	bEnableSequencer = true;
	bEnableFoliage = true;
	bEnableLandscape = true;
	bEnableMeshTerrain = true;
	bEnableMvvm = true;
	bEnablePieInput = true;
	bEnableBlueprintAssist = true;
	bEnableGAS = true;
	bEnableComboGraph = true;
	bEnableLogicDriver = true;
	bAutoEnableIntegrationPlugins = true;
	bEnableAI = true;
	bEnableExternalInventoryModule = true;
	bEnableAudio = true;
	bEnableLevelSequence = true;
	bEnableProceduralTownGen = false;
	MeshHandleTimeoutSeconds = 300.0f;
	MaxActiveHandles = 32;
	DefaultSizeMatchTolerance = 20.0f;
	SurfaceAcousticsTablePath = TEXT("/Game/Data/DT_SurfaceAcoustics");

	bAssetGenEnabled = false;
	AssetGenVendor = ETessaronAssetGenVendor::Meshy;
	MeshyImageModel = ETessaronMeshyImageModel::NanoBananaPro;
	Meshy3DModel = ETessaronMeshy3DModel::Meshy6Lite;
	MeshyTargetPolycount = 30000;
	MeshyTopology = ETessaronMeshyTopology::Quad;
	AssetGenSessionCreditCap = 100;
	AssetGenContentRoot = TEXT("/Game/Generated");
	FalImageModelsMask = 15;
	OpenAiImageModel = ETessaronOpenAiImageModel::GptImage25Flare;

	bAudioGenEnabled = false;
	AudioGenVendor = ETessaronAudioGenVendor::ElevenLabs;
	AudioGenSessionCreditCap = 5000;
	AudioGenContentRoot = TEXT("/Game/Generated/Audio");
	bAudioGenVoiceCloningConsent = false;

	bVideoGenEnabled = false;
	VideoGenVendor = ETessaronVideoGenVendor::FalAI;
	FalVideoModel = ETessaronFalVideoModel::Wan25Preview;
	FalVideoModelsMask = 56;
	VideoGenSessionCreditCap = 500;
	VideoGenContentRoot = TEXT("/Game/Generated/Video");
	VideoReferencesContentRoot = TEXT("/Game/Generated/VideoReferences");

	bAssetImportEnabled = true;
	AssetImportContentRoot = TEXT("/Game/Imported");
	bPolyHavenEnabled = true;
	PolyHavenModelResolution = TEXT("2k");
	PolyHavenTextureResolution = TEXT("2k");
	PolyHavenHDRIResolution = TEXT("2k");
	bAmbientCGEnabled = true;
	AmbientCGTextureResolution = TEXT("2K");
	AmbientCGHDRIResolution = TEXT("2K");
	bQuaterniusEnabled = true;
	QuaterniusMaxFilesPerPack = 200;
	bVRoidHubEnabled = true;
	bVRoidHubUseLoopback = true;
	bFabEnabled = true;
	bFabKeepAlive = true;

	bEnableBlender = true;
	MinBlenderVersion = TEXT("4.2");
	bBlenderAllowDownload = true;
	bBlenderAutoApproveDownload = false;
	BlenderWorkerIdleSeconds = 300;
	bBlenderGuiUseUserPrefs = true;
	bBlenderEnablePolyHaven = true;
	bBlenderEnableSketchfab = true;
	bBlenderEnablePolyPizza = true;
	bBlenderEnableHyper3D = true;
	BlenderHyper3DMode = TEXT("MAIN_SITE");
	bBlenderEnableHunyuan3D = true;
	BlenderHunyuan3DMode = TEXT("LOCAL_API");
	BlenderHunyuan3DApiUrl = TEXT("http://127.0.0.1:8081");

	AssetImportAcceptedLicenses = {TEXT("CC0"), TEXT("CC-BY")};
}

const UTessaronSettings* UTessaronSettings::Get()
{
	return GetDefault<UTessaronSettings>();
}

FName UTessaronSettings::GetCategoryName() const
{
	return FName(TEXT("Plugins"));
}

void UTessaronSettings::PostInitProperties()
{
	UDeveloperSettings::PostInitProperties();

	// Older configurations stored one video model; turn it into the multi-select mask. A stored number too
	// large for a bit of the mask names no model: the mask stays empty rather than shifting past its width.
	if (FalVideoModelsMask == 0)
	{
		const int32 LegacyModel = static_cast<int32>(FalVideoModel);
		if (LegacyModel < 31)
		{
			FalVideoModelsMask = 1 << LegacyModel;
		}
	}

	// Keys and tokens come from the per-user store. A key still in the project's shared config is used
	// while the user has no value of their own, with one warning naming where it belongs; its value is
	// never logged. A key the user cleared is stored as an empty value and stays cleared.
	const UTessaronSettingsUserSecrets* Secrets = GetDefault<UTessaronSettingsUserSecrets>();
	const FString Section = GetClass()->GetPathName();
	const FString ConfigBranch = GetClass()->GetConfigName();
	const FString UserSection = UTessaronSettingsUserSecrets::StaticClass()->GetPathName();
	const FString UserBranch = UTessaronSettingsUserSecrets::StaticClass()->GetConfigName();
	TArray<FString> LegacyKeys;
	for (const FSecretField& Field : GSecretFields)
	{
		FString& Value = this->*Field.Member;
		Value = Secrets ? Secrets->*Field.Stored : FString();
		FString Legacy;
		if (GConfig && GConfig->GetString(*Section, Field.Name, Legacy, ConfigBranch) && !Legacy.IsEmpty())
		{
			LegacyKeys.Add(Field.Name);
			FString UserValue;
			if (!GConfig->GetString(*UserSection, Field.Name, UserValue, UserBranch))
			{
				Value = Legacy;
			}
		}
	}
	for (const FUserConsentField& Field : GUserConsentFields)
	{
		this->*Field.Member = TessaronUserConsent::IsGiven(Field.File);
		if (!HasAnyFlags(RF_ClassDefaultObject))
		{
			continue;
		}
		const FString Layers = TessaronConfigLayers::DescribeLayersSetting(Section, Field.Name, ConfigBranch);
		if (!Layers.IsEmpty())
		{
			UE_LOG(LogTessaron, Warning, TEXT("Dravik: %s in %s is ignored: %s is each user's own, kept in %s. Remove %s from %s; %s."),
				Field.Name, *Layers, Field.What, *TessaronUserConsent::GetFilePath(Field.File), Field.Name, *Layers, Field.Tick);
		}
	}

	if (LegacyKeys.Num() > 0 && HasAnyFlags(RF_ClassDefaultObject))
	{
		UE_LOG(LogTessaron, Warning,
			TEXT("Dravik: %s found in the project's shared Config/DefaultDravik.ini, which is committed with the project. Enter %s again in Project Settings \u2192 Plugins \u2192 Dravik (kept per user in Saved/Config/<Platform>Editor/EditorPerProjectUserSettings.ini) and delete %s from DefaultDravik.ini."),
			*FString::Join(LegacyKeys, TEXT(", ")), LegacyKeys.Num() == 1 ? TEXT("it") : TEXT("them"), LegacyKeys.Num() == 1 ? TEXT("the line") : TEXT("the lines"));
	}
}

#if WITH_EDITOR
void UTessaronSettings::PostEditChangeProperty(FPropertyChangedEvent& PropertyChangedEvent)
{
	UDeveloperSettings::PostEditChangeProperty(PropertyChangedEvent);

	const FName Name = PropertyChangedEvent.GetPropertyName();
	if (Name.IsNone())
	{
		return;
	}

	if (const FSecretField* Secret = FindSecretField(Name))
	{
		// The panel does not write keys to the project's config: they go to the per-user store. Only the
		// edited key is written there, since an empty value in that store means "cleared by the user".
		if (UTessaronSettingsUserSecrets* Secrets = GetMutableDefault<UTessaronSettingsUserSecrets>())
		{
			const FString& Value = this->*Secret->Member;
			Secrets->*Secret->Stored = Value;
			const UClass* SecretsClass = Secrets->GetClass();
			const FString UserBranch = SecretsClass->GetConfigName();
			GConfig->SetString(*SecretsClass->GetPathName(), Secret->Name, *Value, UserBranch);
			GConfig->Flush(false, UserBranch);
		}
	}

	if (Name == GET_MEMBER_NAME_CHECKED(UTessaronSettings, bEnableOfflineNamespaces))
	{
		WriteOfflineNamespacesSidecar();
		return;
	}
	if (const FUserConsentField* Consent = FindUserConsentField(Name))
	{
		if (!TessaronUserConsent::Store(Consent->File, this->*Consent->Member))
		{
			UE_LOG(LogTessaron, Warning, TEXT("Dravik: could not store %s in %s; it holds for this session only."), Consent->What,
				*TessaronUserConsent::GetFilePath(Consent->File));
		}
	}
	if (Name == GET_MEMBER_NAME_CHECKED(UTessaronSettings, bTelemetryEnabled))
	{
		if (!bTelemetryEnabled)
		{
			if (UTessaronTelemetrySubsystem* Telemetry = UTessaronTelemetrySubsystem::Get())
			{
				Telemetry->PurgeQueue();
			}
		}
		return;
	}
	if (Name == GET_MEMBER_NAME_CHECKED(UTessaronSettings, ActivePreset))
	{
		if (ActivePreset == ETessaronToolPreset::Custom)
		{
			return;
		}
		for (const FExposeToggle& Toggle : GExposeToggles)
		{
			bool bOn = false;
			switch (ActivePreset)
			{
			case ETessaronToolPreset::Full: bOn = true; break;
			case ETessaronToolPreset::SceneBuilding: bOn = Toggle.bInSceneBuilding; break;
			case ETessaronToolPreset::Gameplay: bOn = Toggle.bInGameplay; break;
			default: bOn = false; break;
			}
			this->*Toggle.Member = bOn;
		}
		return;
	}
	for (const FExposeToggle& Toggle : GExposeToggles)
	{
		if (Name == FName(Toggle.PropertyName))
		{
			// Editing one toggle leaves the preset's choice behind: the edited toggle keeps its new value.
			if (ActivePreset != ETessaronToolPreset::Custom)
			{
				ActivePreset = ETessaronToolPreset::Custom;
			}
			return;
		}
	}

	if (Name == GET_MEMBER_NAME_CHECKED(UTessaronSettings, AssetGenVendor) || Name == GET_MEMBER_NAME_CHECKED(UTessaronSettings, MeshyApiKey)
		|| Name == GET_MEMBER_NAME_CHECKED(UTessaronSettings, TripoApiKey) || Name == GET_MEMBER_NAME_CHECKED(UTessaronSettings, AssetGenContentRoot))
	{
		if (AssetGenVendor == ETessaronAssetGenVendor::Meshy)
		{
			WarnIfKeyPrefixDiffers(TEXT("MeshyApiKey"), MeshyApiKey, MeshyKeyPrefix);
		}
		else if (AssetGenVendor == ETessaronAssetGenVendor::Tripo)
		{
			WarnIfKeyPrefixDiffers(TEXT("TripoApiKey"), TripoApiKey, TripoKeyPrefix);
		}
		WarnIfNotUnderGame(TEXT("AssetGenContentRoot"), AssetGenContentRoot);
		return;
	}
	if (Name == GET_MEMBER_NAME_CHECKED(UTessaronSettings, AudioGenVendor) || Name == GET_MEMBER_NAME_CHECKED(UTessaronSettings, ElevenLabsApiKey)
		|| Name == GET_MEMBER_NAME_CHECKED(UTessaronSettings, AudioGenContentRoot))
	{
		if (AudioGenVendor == ETessaronAudioGenVendor::ElevenLabs)
		{
			WarnIfKeyPrefixDiffers(TEXT("ElevenLabsApiKey"), ElevenLabsApiKey, ElevenLabsKeyPrefix);
		}
		WarnIfNotUnderGame(TEXT("AudioGenContentRoot"), AudioGenContentRoot);
		return;
	}
	const TPair<FName, FString UTessaronSettings::*> PolyHavenResolutions[] = {
		{GET_MEMBER_NAME_CHECKED(UTessaronSettings, PolyHavenModelResolution), &UTessaronSettings::PolyHavenModelResolution},
		{GET_MEMBER_NAME_CHECKED(UTessaronSettings, PolyHavenTextureResolution), &UTessaronSettings::PolyHavenTextureResolution},
		{GET_MEMBER_NAME_CHECKED(UTessaronSettings, PolyHavenHDRIResolution), &UTessaronSettings::PolyHavenHDRIResolution},
	};
	for (const TPair<FName, FString UTessaronSettings::*>& Resolution : PolyHavenResolutions)
	{
		if (Name == Resolution.Key)
		{
			NormalisePolyHavenResolution(this->*Resolution.Value);
			return;
		}
	}
}
#endif

void UTessaronSettings::CheckForUpdatesNow()
{
	if (UTessaronUpdateSubsystem* Updates = UTessaronUpdateSubsystem::Get())
	{
		Updates->CheckForUpdate(true);
	}
}

bool UTessaronSettings::IsNamespaceExposed(const FString& Namespace) const
{
	if (GetMetaNamespaces().Contains(Namespace))
	{
		return true;
	}
	if (const FFeatureSwitch* Switch = FindFeatureSwitch(Namespace))
	{
		return Switch->IsOn(*this);
	}
	switch (ActivePreset)
	{
	case ETessaronToolPreset::Full:
		return true;
	case ETessaronToolPreset::Custom:
		if (const FExposeToggle* const* Toggle = GetExposeFieldMap().Find(Namespace))
		{
			return this->*(*Toggle)->Member;
		}
		return true;
	case ETessaronToolPreset::SceneBuilding:
		return GetSceneBuildingNamespaces().Contains(Namespace);
	case ETessaronToolPreset::Gameplay:
		return GetGameplayNamespaces().Contains(Namespace);
	default:
		// Minimal, and any stored number outside the enumeration.
		return false;
	}
}

bool UTessaronSettings::HasNamespaceExposeToggle(const FString& Namespace)
{
	return GetExposeFieldMap().Contains(Namespace);
}

bool UTessaronSettings::IsPresetIndependentNamespace(const FString& Namespace)
{
	return GetMetaNamespaces().Contains(Namespace) || FindFeatureSwitch(Namespace) != nullptr;
}

TArray<FName> UTessaronSettings::GetIndexedContentPaths()
{
	TArray<FName> Paths;
	Paths.Add(FName(TEXT("/Game")));
	if (const UTessaronSettings* Settings = Get())
	{
		for (const FString& Entry : Settings->AdditionalContentPaths)
		{
			if (!Entry.IsEmpty())
			{
				Paths.AddUnique(FName(*Entry));
			}
		}
	}
	return Paths;
}

bool UTessaronSettings::IsIndexedContentPath(const FString& PackagePath)
{
	if (PackagePath.StartsWith(TEXT("/Game/"), ESearchCase::IgnoreCase))
	{
		return true;
	}
	if (const UTessaronSettings* Settings = Get())
	{
		for (const FString& Entry : Settings->AdditionalContentPaths)
		{
			if (!Entry.IsEmpty() && PackagePath.StartsWith(Entry + TEXT("/"), ESearchCase::IgnoreCase))
			{
				return true;
			}
		}
	}
	return false;
}

FString UTessaronSettings::GetOfflineNamespacesSidecarPath()
{
	return FPaths::Combine(GetSavedOfflineSidecarDir(), TEXT("offline_namespaces.json"));
}

void UTessaronSettings::WriteOfflineNamespacesSidecar()
{
	const UTessaronSettings* Settings = Get();
	if (!Settings)
	{
		return;
	}
	const FString Directory = GetSavedOfflineSidecarDir();
	const FString Path = FPaths::Combine(Directory, TEXT("offline_namespaces.json"));
	const FString Content = FString::Printf(TEXT("{\"enabled\": %s}\n"), Settings->bEnableOfflineNamespaces ? TEXT("true") : TEXT("false"));

	// The proxy reads this file at any moment: write a temporary file beside it and rename it into place.
	IFileManager& FileManager = IFileManager::Get();
	const bool bWritten = (FileManager.DirectoryExists(*Directory) || FileManager.MakeDirectory(*Directory, true))
		&& TessaronSharedFiles::SaveStringAtomically(Content, Path, 1);
	if (!bWritten)
	{
		UE_LOG(LogTemp, Warning, TEXT("Dravik: failed to write offline-namespaces sidecar to %s"), *Path);
	}
}

TArray<ETessaronFalImageModel> UTessaronSettings::GetSelectedFalImageModels() const
{
	TArray<ETessaronFalImageModel> Models;
	for (int32 Bit = 0; Bit <= static_cast<int32>(ETessaronFalImageModel::GptImage25Sunburst); ++Bit)
	{
		if (FalImageModelsMask & (1 << Bit))
		{
			Models.Add(static_cast<ETessaronFalImageModel>(Bit));
		}
	}
	return Models;
}

TArray<ETessaronFalVideoModel> UTessaronSettings::GetSelectedFalVideoModels() const
{
	TArray<ETessaronFalVideoModel> Models;
	for (int32 Bit = 0; Bit <= static_cast<int32>(ETessaronFalVideoModel::HappyHorse11); ++Bit)
	{
		if (FalVideoModelsMask & (1 << Bit))
		{
			Models.Add(static_cast<ETessaronFalVideoModel>(Bit));
		}
	}
	return Models;
}

TArray<FString> UTessaronSettings::GetBlenderHyper3DModes()
{
	return {TEXT("MAIN_SITE"), TEXT("FAL_AI")};
}

TArray<FString> UTessaronSettings::GetBlenderHunyuan3DModes()
{
	return {TEXT("LOCAL_API"), TEXT("OFFICIAL_API")};
}

const TArray<FName>& UTessaronSettings::GetSecretPropertyNames()
{
	static const TArray<FName> Names = [] {
		TArray<FName> Built;
		for (const FSecretField& Field : GSecretFields)
		{
			Built.Add(FName(Field.Name));
		}
		return Built;
	}();
	return Names;
}

bool UTessaronSettings::IsSecretProperty(FName PropertyName)
{
	return FindSecretField(PropertyName) != nullptr;
}
