// Reflection registration of TessaronSettings.h (what the header tool would generate).
#include "TessaronSettings.h"

#include "StandIn/Reflection.h"

// Makes the plugin's settings object and its option enums known to the Unreal reflection system,
// so that the editor can draw a settings page and the config system can load and save the values.
// The enums are registered first, then the class whose properties use them, by type, in an edit
// condition or as bitmask names. Each property row joins a member name, storage flags and metadata
// strings. Config rows persist to the ini file, while Transient rows carry no Config flag and stay
// out of it. Names are matched as text, so a rename has to be repeated in every string that quotes
// it.
STANDIN_BEGIN_ENUM(ETessaronToolPreset, "/Script/TessaronCore")
	STANDIN_ENUM_VALUE(Full, "DisplayName=Full \u2014 all registered tools (default)");
	// The tool list after the dash is display metadata. Editing it changes what a user reads in
	// the dropdown and has no effect on the enumerator itself, so it has to be kept in step by
	// hand with what the preset covers.
	STANDIN_ENUM_VALUE(SceneBuilding, "DisplayName=Scene Building \u2014 mesh, material, foliage, landscape, mesh terrain, sequencer, niagara");
	STANDIN_ENUM_VALUE(Gameplay, "DisplayName=Gameplay \u2014 blueprint, animation, gas, ai, input, ui, audio, localization, pie");
	STANDIN_ENUM_VALUE(Minimal, "DisplayName=Minimal \u2014 meta/introspection only");
	// The bExpose rows of the settings class quote this enumerator by its full name in their edit
	// conditions. Renaming it here without changing those strings would leave the conditions
	// pointing at a name that no longer exists.
	STANDIN_ENUM_VALUE(Custom, "DisplayName=Custom \u2014 use per-namespace toggles below");
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(ETessaronLogVerbosity, "/Script/TessaronCore")
	STANDIN_ENUM_VALUE(Quiet);
	STANDIN_ENUM_VALUE(Normal);
	STANDIN_ENUM_VALUE(Verbose);
	// These rows carry no DisplayName, so the editor builds the label from the identifier by
	// splitting it at the capitals, giving "Very Verbose" here.
	STANDIN_ENUM_VALUE(VeryVerbose);
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(ETessaronAssetGenVendor, "/Script/TessaronCore")
	STANDIN_ENUM_VALUE(Meshy, "DisplayName=Meshy AI");
	STANDIN_ENUM_VALUE(Tripo, "DisplayName=Tripo (reserved \u2014 not yet implemented)");
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(ETessaronAudioGenVendor, "/Script/TessaronCore")
	STANDIN_ENUM_VALUE(ElevenLabs, "DisplayName=ElevenLabs");
	STANDIN_ENUM_VALUE(StableAudio, "DisplayName=Stable Audio (reserved \u2014 not yet implemented)");
	STANDIN_ENUM_VALUE(FishAudio, "DisplayName=Fish Audio (reserved \u2014 not yet implemented)");
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(ETessaronVideoGenVendor, "/Script/TessaronCore")
	STANDIN_ENUM_VALUE(FalAI, "DisplayName=fal.ai (Wan, Kling, Veo)");
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(ETessaronMeshyImageModel, "/Script/TessaronCore")
	STANDIN_ENUM_VALUE(NanoBanana, "DisplayName=nano-banana (3 credits / image \u2014 cheapest)");
	// The cost in brackets is plain text for the dropdown. At these figures ten images cost 60
	// credits here, against 30 for nano-banana and 90 for nano-banana-pro.
	STANDIN_ENUM_VALUE(NanoBanana2, "DisplayName=nano-banana-2 (6 credits / image \u2014 mid)");
	STANDIN_ENUM_VALUE(NanoBananaPro, "DisplayName=nano-banana-pro (9 credits / image \u2014 highest quality, default)");
	STANDIN_ENUM_VALUE(GptImage2, "DisplayName=gpt-image-2 (9 credits / image \u2014 OpenAI backend)");
	// The identifier drops the punctuation of the model name because C++ names cannot hold dots or
	// dashes. The same identifier also appears in the OpenAI and fal.ai image enums at other
	// positions, so a numeric value must never be carried from one enum to another.
	STANDIN_ENUM_VALUE(GptImage25Flare, "DisplayName=gpt-image-2-5-flare (9 credits / image \u2014 OpenAI, faster, better quality)");
	STANDIN_ENUM_VALUE(GptImage25Sunburst, "DisplayName=gpt-image-2-5-sunburst (9 credits / image \u2014 OpenAI, precision)");
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(ETessaronMeshy3DModel, "/Script/TessaronCore")
	STANDIN_ENUM_VALUE(Meshy6Lite, "DisplayName=meshy-6-lite (15 credits textured \u2014 default, 2K textures only)");
	STANDIN_ENUM_VALUE(Meshy6, "DisplayName=meshy-6 (30 credits textured)");
	// Enumerator names are what Unreal writes to an ini file for an enum property. The label can
	// be reworded freely, but renaming Meshy71 would leave a saved setting that no longer matches
	// any entry.
	STANDIN_ENUM_VALUE(Meshy71, "DisplayName=meshy-7.1 (30 credits textured \u2014 best geometry, 2k/4k geometry option)");
	STANDIN_ENUM_VALUE(MeshyT2, "DisplayName=meshy-t2 (15 credits textured \u2014 smart game topology, 100\u201315k polys)");
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(ETessaronMeshyTopology, "/Script/TessaronCore")
	STANDIN_ENUM_VALUE(Quad, "DisplayName=Quad (better skin weighting)");
	STANDIN_ENUM_VALUE(Triangle, "DisplayName=Triangle");
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(ETessaronOpenAiImageModel, "/Script/TessaronCore")
	STANDIN_ENUM_VALUE(GptImage25Flare, "DisplayName=gpt-image-2.5-flare (fast, default \u2014 ~$0.013 medium 1024\u00b2)");
	STANDIN_ENUM_VALUE(GptImage25Sunburst, "DisplayName=gpt-image-2.5-sunburst (highest quality / precision edits)");
	STANDIN_ENUM_VALUE(GptImage2, "DisplayName=gpt-image-2 (previous generation \u2014 ~$0.05 medium 1024\u00b2)");
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(ETessaronFalVideoModel, "/Script/TessaronCore")
	STANDIN_ENUM_VALUE(Wan25Preview, "DisplayName=Wan 2.5 preview (5\u201315\u00a2/s by resolution \u2014 cheapest)");
	STANDIN_ENUM_VALUE(KlingV25TurboPro, "DisplayName=Kling 2.5 Turbo Pro (35\u00a2 floor + 7\u00a2/s above 5s \u2014 balanced)");
	STANDIN_ENUM_VALUE(Veo3Fast, "DisplayName=Veo 3.1 Fast (~10\u00a2/s, ~15\u00a2/s with audio \u2014 supports audio toggle)");
	STANDIN_ENUM_VALUE(Seedance2, "DisplayName=Seedance 2 (ByteDance 30\u00a2/s \u2248 $1.51/5s \u2014 cinematic, audio, physics)");
	// Rounded in the other direction: 5 × 17 is 85 cents against the quoted 84.
	STANDIN_ENUM_VALUE(KlingV3Pro, "DisplayName=Kling 3 Pro (17\u00a2/s \u2248 84\u00a2/5s with audio \u2014 top-tier cinematic)");
	STANDIN_ENUM_VALUE(PixVerseV6, "DisplayName=PixVerse V6 (~4\u00a2/s \u2248 20\u00a2/5s \u2014 lifelike physics, mid-tier)");
	STANDIN_ENUM_VALUE(KlingV34K, "DisplayName=Kling 3 4K (~95\u00a2/5s, unverified \u2014 native 4K output)");
	// Resolution doubles the rate here, so a 5 second clip comes to 70 cents at 720p and $1.40 at
	// 1080p.
	STANDIN_ENUM_VALUE(HappyHorse, "DisplayName=Happy Horse (Alibaba 14\u00a2/s 720p, 28\u00a2/s 1080p \u2014 lip-sync audio)");
	STANDIN_ENUM_VALUE(Seedance2Fast, "DisplayName=Seedance 2.0 Fast (24\u00a2/s 720p, 11\u00a2/s 480p \u2014 end frame, audio)");
	// Length and resolution multiply. A full 30 second clip comes to 23 × 30 = 690 cents at 480p
	// but 117 × 30 = 3510 cents, or $35.10, at 1080p.
	STANDIN_ENUM_VALUE(Seedance25, "DisplayName=Seedance 2.5 (48\u00a2/s 720p, 117\u00a2/s 1080p, 23\u00a2/s 480p \u2014 up to 30 s)");
	STANDIN_ENUM_VALUE(KlingO3Pro, "DisplayName=Kling O3 Pro (11\u00a2/s, 14\u00a2/s with audio \u2014 end frame)");
	// Rates can hold fractions of a cent. Five seconds cost 5 × 8.4 = 42 cents without audio and 5
	// × 12.6 = 63 cents with it, so cutting the rate to a whole number before multiplying would
	// give 40 and 60.
	STANDIN_ENUM_VALUE(KlingV3Standard, "DisplayName=Kling 3 Standard (8.4\u00a2/s, 12.6\u00a2/s with audio \u2014 end frame)");
	// The three rates pair with the three resolutions in order, so 30 seconds cost $1.50 at 480p,
	// $3.00 at 720p and $6.00 at 1080p.
	STANDIN_ENUM_VALUE(Wan30, "DisplayName=Wan 3.0 (5/10/20\u00a2/s at 480p/720p/1080p \u2014 audio, end frame, up to 30 s)");
	STANDIN_ENUM_VALUE(MiniMaxH3, "DisplayName=MiniMax H3 (5\u00a2/s 480P, 6\u00a2/s 768P, 13\u00a2/s 2K, 16\u00a2/s 4K \u2014 end frame)");
	// The figures after the semicolon follow the same pattern as those before it, without and then
	// with audio. An 8 second clip with audio is 8 × 40 = 320 cents, or 8 × 60 = 480 cents in 4K.
	STANDIN_ENUM_VALUE(Veo31, "DisplayName=Veo 3.1 (20\u00a2/s, 40\u00a2/s with audio; 4K 40/60\u00a2/s)");
	// FalVideoModelsMask takes its checkbox names from this enum, so the order matters as well as
	// the names. Counting from zero in this order, this entry is bit 15, which is mask value
	// 32768. Add new models after it: inserting one higher up would shift the later bits and make
	// saved masks select different models.
	STANDIN_ENUM_VALUE(HappyHorse11, "DisplayName=Happy Horse v1.1 (14\u00a2/s 720p, 18\u00a2/s 1080p)");
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(ETessaronFalImageModel, "/Script/TessaronCore")
	STANDIN_ENUM_VALUE(NanoBanana2, "DisplayName=Nano Banana 2 (Google SOTA fast)");
	STANDIN_ENUM_VALUE(FluxSchnell, "DisplayName=Flux Schnell (BFL 12B, 1\u20134 steps, fast)");
	STANDIN_ENUM_VALUE(GptImage2, "DisplayName=GPT-Image-2 (OpenAI, fine typography)");
	STANDIN_ENUM_VALUE(FluxDev, "DisplayName=Flux Dev (BFL 12B, commercial-friendly)");
	// Counting from zero in this order, this is bit 4 and contributes 16 to FalImageModelsMask. A
	// mask of 17 would therefore select Nano Banana 2 (1) and Nano Banana Pro (16).
	STANDIN_ENUM_VALUE(NanoBananaPro, "DisplayName=Nano Banana Pro (Google quality tier)");
	STANDIN_ENUM_VALUE(Flux2Pro, "DisplayName=Flux 2 Pro (premium, style transfer)");
	STANDIN_ENUM_VALUE(FluxProV11, "DisplayName=Flux Pro v1.1 (professional)");
	STANDIN_ENUM_VALUE(Seedream5, "DisplayName=Seedream 5 Pro (ByteDance, $0.0675/image \u22641536\u00b2)");
	STANDIN_ENUM_VALUE(Flux2Max, "DisplayName=FLUX.2 Max (BFL top tier, $0.07 first MP)");
	// Priced per megapixel, unlike the rows that quote a price per image, so a 4 megapixel picture
	// would be about 4 × $0.05 = $0.20.
	STANDIN_ENUM_VALUE(Flux2Flex, "DisplayName=FLUX.2 Flex (BFL, tunable steps/guidance, ~$0.05/MP)");
	STANDIN_ENUM_VALUE(QwenImage2, "DisplayName=Qwen Image 2 (Alibaba, $0.035/image, strong text rendering)");
	STANDIN_ENUM_VALUE(GptImage25Flare, "DisplayName=GPT Image 2.5 Flare (OpenAI fast, ~$0.013 medium 1024\u00b2)");
	// Last of the image entries, at bit 12 (value 4096) when counted from zero. As with the video
	// models, append new entries below this one so that masks already saved keep their meaning.
	STANDIN_ENUM_VALUE(GptImage25Sunburst, "DisplayName=GPT Image 2.5 Sunburst (OpenAI quality, ~$0.013 medium 1024\u00b2)");
STANDIN_END_ENUM()

STANDIN_BEGIN_CLASS(UTessaronSettings, UDeveloperSettings, "/Script/TessaronCore")
	STANDIN_CLASS_CONFIG("Dravik");
	// With the config name set just above, DefaultConfig makes Unreal save this class to the
	// project's DefaultDravik.ini instead of a per-user file under Saved. That file normally
	// travels with the project, so each property given CPF_Config is shared with everyone who uses
	// it.
	STANDIN_CLASS_FLAGS(CLASS_DefaultConfig);
	// Sets the title the settings page shows. It is separate from the config name, although both
	// hold the same text, so changing this one leaves the ini file name alone.
	STANDIN_TYPE_META("DisplayName=Dravik");
	// CPF_Config makes the value load from and save to the ini file, and CPF_Edit makes it appear
	// on the settings page. The flags are independent, and rows below use one without the other.
	// The first argument must match the member name in the class exactly.
	STANDIN_PROPERTY(bMcpServerEnabled, CPF_Config | CPF_Edit, "Category=MCP Server");
	// The Clamp pair limits what can be typed, while the UI pair sets the slider range. The floor
	// of 1024 leaves out the system ports 0 to 1023, and 65535 is the highest port number there
	// is. These limits act in the editor widgets only; a value read from the ini file does not
	// pass through them.
	STANDIN_PROPERTY(ServerPort, CPF_Config | CPF_Edit, "Category=MCP Server", "ClampMin=1024", "ClampMax=65535", "UIMin=1024", "UIMax=65535");
	STANDIN_PROPERTY(bAutoSelectPort, CPF_Config | CPF_Edit, "Category=MCP Server");
	// The minimum of 1 keeps zero and negative ranges out of the editor field.
	STANDIN_PROPERTY(PortScanRange, CPF_Config | CPF_Edit, "Category=MCP Server", "ClampMin=1", "ClampMax=256", "UIMin=1", "UIMax=256");
	STANDIN_PROPERTY(bHideSkillsInstructionWhenInstalled, CPF_Config | CPF_Edit, "Category=MCP Server");
	STANDIN_PROPERTY(bEnableOfflineNamespaces, CPF_Config | CPF_Edit, "Category=MCP Server", "DisplayName=Enable Offline Namespaces");
	STANDIN_PROPERTY(bAutoInstallMcpConfig, CPF_Config | CPF_Edit, "Category=MCP Server", "DisplayName=Auto-Install MCP Config");
	STANDIN_PROPERTY(bAutoInstallSkills, CPF_Config | CPF_Edit, "Category=MCP Server", "DisplayName=Auto-Install Skills");
	STANDIN_PROPERTY(bAutoUpdateEnabled, CPF_Config | CPF_Edit, "Category=Auto-Update");
	// The unit is hours, which the member name gives and the label leaves out. The floor of 24
	// means a user cannot choose checks more often than once a day, and there is no upper limit.
	STANDIN_PROPERTY(UpdateCheckIntervalHours, CPF_Config | CPF_Edit, "Category=Auto-Update", "ClampMin=24", "UIMin=24", "DisplayName=Update Interval");
	// Transient without Config, so this choice is not written to the ini file and does not reach
	// other people through the project's shared settings. Adding CPF_Config would change that.
	STANDIN_PROPERTY(bTelemetryEnabled, CPF_Edit | CPF_Transient, "Category=Telemetry", "DisplayName=Send Usage Data (includes scripts anonymized)");
	STANDIN_PROPERTY(bAllowEditorRestart, CPF_Config | CPF_Edit, "Category=Action Gates", "DisplayName=Allow editor.restart");
	// EditCondition greys out the row while the named property is false, but it neither resets nor
	// hides the stored value. Code that reads this flag should test bEnableToolsetAuthoring as
	// well, since this can still be true when authoring is off.
	STANDIN_PROPERTY(bAllowToolsetInvoke, CPF_Config | CPF_Edit, "Category=Action Gates", "DisplayName=Allow Toolset Invoke", "EditCondition=bEnableToolsetAuthoring");
	STANDIN_PROPERTY(bAllowRestartOnCrash, CPF_Config | CPF_Edit, "Category=Action Gates", "DisplayName=Allow Restart On Crash");
	STANDIN_PROPERTY(bLockEditorRestarts, CPF_Config | CPF_Edit, "Category=Action Gates", "DisplayName=Lock Editor Restarts");
	// Seconds, from 5 up to 3600, which is one hour. The field can be edited only while
	// bLockEditorRestarts is on, and its value is kept when the lock is switched off.
	STANDIN_PROPERTY(EditorRestartLockTimeoutSeconds, CPF_Config | CPF_Edit, "Category=Action Gates", "ClampMin=5", "ClampMax=3600", "UIMin=5", "UIMax=3600", "DisplayName=Editor Restart Lock Timeout (s)", "EditCondition=bLockEditorRestarts");
	STANDIN_PROPERTY(bLockCompiles, CPF_Config | CPF_Edit, "Category=Action Gates", "DisplayName=Lock Concurrent Compiles");
	// Same range as the restart lock timeout but a separate value with its own switch, so changing
	// one has no effect on the other.
	STANDIN_PROPERTY(CompileLockTimeoutSeconds, CPF_Config | CPF_Edit, "Category=Action Gates", "ClampMin=5", "ClampMax=3600", "UIMin=5", "UIMax=3600", "DisplayName=Compile Lock Timeout (s)", "EditCondition=bLockCompiles");
	// This choice controls whether the namespace rows below can be edited. They unlock when it is
	// Custom, and under any other preset they stay visible but greyed out with their stored values
	// intact.
	STANDIN_PROPERTY(ActivePreset, CPF_Config | CPF_Edit, "Category=Tool Presets", "DisplayName=Active Preset");
	// The bar in the category nests a Namespaces group inside Tool Presets. The condition compares
	// an enum property with a fully qualified enumerator, so the type name, the enumerator and
	// ActivePreset must all keep their spelling. A new namespace toggle needs this same condition
	// to behave like its neighbours.
	STANDIN_PROPERTY(bExposeMesh, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose Mesh", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeMaterial, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose Material", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeAnimation, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose Animation", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeNiagara, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose Niagara", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeUI, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose UI", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeAudio, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose Audio", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeBlueprint, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose Blueprint", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeSequencer, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose Sequencer", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeFoliage, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose Foliage", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeLandscape, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose Landscape", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeMeshTerrain, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose Mesh Terrain", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeMvvm, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose MVVM", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeGAS, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose GAS", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeAI, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose AI", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeLogicDriver, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose Logic Driver", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeComboGraph, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose ComboGraph", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeInventory, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose Inventory", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeBlueprintAssist, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose Blueprint Assist", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	// The label says PIE Input while the next row is plain Input. They are two separate toggles,
	// so take care to change the right one.
	STANDIN_PROPERTY(bExposePie, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose PIE Input", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeInput, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose Input", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeLocalization, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose Localization", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(bExposeBlender, CPF_Config | CPF_Edit, "Category=Tool Presets|Namespaces", "DisplayName=Expose Blender", "EditCondition=ActivePreset==ETessaronToolPreset::Custom");
	STANDIN_PROPERTY(LogVerbosity, CPF_Config | CPF_Edit, "Category=Logging");
	STANDIN_PROPERTY(bEndPieOnEditorExit, CPF_Config | CPF_Edit, "Category=Stability", "DisplayName=End PIE On Editor Exit");
	STANDIN_PROPERTY(AdditionalContentPaths, CPF_Config | CPF_Edit, "Category=Indexing");
	// RelativePath asks the editor's path picker to store a relative path instead of an absolute
	// one, which keeps the value usable on machines where the project lives in another folder.
	// Code that opens the path has to resolve it first.
	STANDIN_PROPERTY(DatabasePathOverride, CPF_Config | CPF_Edit, "Category=Indexing", "RelativePath");
	STANDIN_PROPERTY(EngineSourceDBPathOverride, CPF_Config | CPF_Edit, "Category=Indexing", "RelativePath");
	STANDIN_PROPERTY(EngineSourcePath, CPF_Config | CPF_Edit, "Category=Indexing", "RelativePath");
	STANDIN_PROPERTY(bIndexMarketplacePlugins, CPF_Config | CPF_Edit, "Category=Indexing");
	// The bar puts this and the following rows in a Deep Indexers group under Indexing. The group
	// is presentation only; moving a row to another category does not change the property or its
	// saved value.
	STANDIN_PROPERTY(bIndexBlueprints, CPF_Config | CPF_Edit, "Category=Indexing|Deep Indexers");
	STANDIN_PROPERTY(bIndexMaterials, CPF_Config | CPF_Edit, "Category=Indexing|Deep Indexers");
	STANDIN_PROPERTY(bIndexGenericAssets, CPF_Config | CPF_Edit, "Category=Indexing|Deep Indexers");
	STANDIN_PROPERTY(bIndexNiagara, CPF_Config | CPF_Edit, "Category=Indexing|Deep Indexers");
	STANDIN_PROPERTY(bIndexUserDefinedEnums, CPF_Config | CPF_Edit, "Category=Indexing|Deep Indexers");
	STANDIN_PROPERTY(bIndexUserDefinedStructs, CPF_Config | CPF_Edit, "Category=Indexing|Deep Indexers");
	STANDIN_PROPERTY(bIndexInputActions, CPF_Config | CPF_Edit, "Category=Indexing|Deep Indexers");
	STANDIN_PROPERTY(bIndexDataAssets, CPF_Config | CPF_Edit, "Category=Indexing|Deep Indexers");
	STANDIN_PROPERTY(bIndexGAS, CPF_Config | CPF_Edit, "Category=Indexing|Deep Indexers");
	STANDIN_PROPERTY(bIndexAI, CPF_Config | CPF_Edit, "Category=Indexing|Deep Indexers");
	STANDIN_PROPERTY(bIndexLevelSequences, CPF_Config | CPF_Edit, "Category=Indexing|Deep Indexers");
	// Start of the second group of indexer switches, shown apart from the deep indexers. No edit
	// condition links the groups, so each switch can be set on its own.
	STANDIN_PROPERTY(bIndexDependencies, CPF_Config | CPF_Edit, "Category=Indexing|Post-Pass Indexers");
	STANDIN_PROPERTY(bIndexLevels, CPF_Config | CPF_Edit, "Category=Indexing|Post-Pass Indexers");
	STANDIN_PROPERTY(bIndexDataTables, CPF_Config | CPF_Edit, "Category=Indexing|Post-Pass Indexers");
	STANDIN_PROPERTY(bIndexConfigs, CPF_Config | CPF_Edit, "Category=Indexing|Post-Pass Indexers");
	STANDIN_PROPERTY(bIndexCppSymbols, CPF_Config | CPF_Edit, "Category=Indexing|Post-Pass Indexers");
	STANDIN_PROPERTY(bIndexAnimations, CPF_Config | CPF_Edit, "Category=Indexing|Post-Pass Indexers");
	STANDIN_PROPERTY(bIndexGameplayTags, CPF_Config | CPF_Edit, "Category=Indexing|Post-Pass Indexers");
	STANDIN_PROPERTY(bIndexMeshCatalog, CPF_Config | CPF_Edit, "Category=Indexing|Post-Pass Indexers");
	// Megabytes, up to 65536, which is 64 GB. Zero is an accepted entry, so code using this value
	// must handle it.
	STANDIN_PROPERTY(MemoryBudgetMB, CPF_Config | CPF_Edit, "Category=Indexing|Performance", "ClampMin=0", "ClampMax=65536", "UIMin=0", "UIMax=65536", "DisplayName=Memory Budget (MB)");
	// The upper limit of 131072 MB is 128 GB, twice that of the budget. Each field is checked
	// against its own fixed numbers and not against the other, so the metadata does not keep the
	// ceiling above the budget.
	STANDIN_PROPERTY(MemoryHardCeilingMB, CPF_Config | CPF_Edit, "Category=Indexing|Performance", "ClampMin=0", "ClampMax=131072", "UIMin=0", "UIMax=131072", "DisplayName=Memory Hard Ceiling (MB)");
	STANDIN_PROPERTY(MaxGpuOwnedMB, CPF_Config | CPF_Edit, "Category=Indexing|Performance", "ClampMin=0", "ClampMax=131072", "UIMin=0", "UIMax=131072", "DisplayName=Max GPU-Owned Memory (MB)");
	// Accepts 0, unlike GCFrequencyBatches below, so a reader cannot assume a batch holds at least
	// one asset.
	STANDIN_PROPERTY(DeepIndexBatchSize, CPF_Config | CPF_Edit, "Category=Indexing|Performance", "ClampMin=0", "ClampMax=64", "UIMin=0", "UIMax=64", "DisplayName=Deep Index Batch Size");
	STANDIN_PROPERTY(PostPassBatchSize, CPF_Config | CPF_Edit, "Category=Indexing|Performance", "ClampMin=0", "ClampMax=32", "UIMin=0", "UIMax=32", "DisplayName=Post-Pass Batch Size");
	// Counted in batches, not seconds or assets. The floor of 1 keeps zero out of the editor
	// field, which matters to any code that divides by the value or takes a remainder with it.
	STANDIN_PROPERTY(GCFrequencyBatches, CPF_Config | CPF_Edit, "Category=Indexing|Performance", "ClampMin=1", "ClampMax=20", "UIMin=1", "UIMax=20", "DisplayName=GC Frequency (Batches)");
	STANDIN_PROPERTY(bFlushRenderingBetweenIndexBatches, CPF_Config | CPF_Edit, "Category=Indexing|Performance", "DisplayName=Flush Rendering Between Batches");
	// Only a lower bound is set here, so negative numbers are refused while large ones are
	// accepted.
	STANDIN_PROPERTY(MaxPendingAssetCompilations, CPF_Config | CPF_Edit, "Category=Indexing|Performance", "ClampMin=0", "UIMin=0", "DisplayName=Max Pending Asset Compilations");
	STANDIN_PROPERTY(AssetCompilerConcurrencyWhileIndexing, CPF_Config | CPF_Edit, "Category=Indexing|Performance", "ClampMin=0", "UIMin=0", "DisplayName=Asset Compiler Concurrency While Indexing");
	STANDIN_PROPERTY(MaxPendingShaderJobs, CPF_Config | CPF_Edit, "Category=Indexing|Performance", "ClampMin=0", "UIMin=0", "DisplayName=Max Pending Shader Jobs");
	STANDIN_PROPERTY(bTearDownLandscapeWorlds, CPF_Config | CPF_Edit, "Category=Indexing|Performance", "DisplayName=Tear Down Landscape Worlds");
	STANDIN_PROPERTY(MaxRetainedLandscapeWorlds, CPF_Config | CPF_Edit, "Category=Indexing|Performance", "ClampMin=0", "UIMin=0", "DisplayName=Max Retained Landscape Worlds");
	STANDIN_PROPERTY(bSuppressViewportRealtimeWhileIndexing, CPF_Config | CPF_Edit, "Category=Indexing|Performance", "DisplayName=Suppress Viewport Realtime While Indexing");
	// A fractional value in seconds: 0.25 means a quarter of a second, and 1.0 is the longest
	// pause that can be entered.
	STANDIN_PROPERTY(YieldTimeSeconds, CPF_Config | CPF_Edit, "Category=Indexing|Performance", "ClampMin=0.0", "ClampMax=1.0", "UIMin=0.0", "UIMax=1.0", "DisplayName=Yield Time (seconds)");
	STANDIN_PROPERTY(bDeferFirstTimeIndex, CPF_Config | CPF_Edit, "Category=Indexing|Performance", "DisplayName=Defer First-Time Index");
	STANDIN_PROPERTY(bLogMemoryStats, CPF_Config | CPF_Edit, "Category=Indexing|Performance", "DisplayName=Log Memory Stats");
	STANDIN_PROPERTY(bEnableBlueprint, CPF_Config | CPF_Edit, "Category=Modules");
	// The module switches carry no preset condition, so they stay editable whichever preset is
	// active, unlike the bExpose toggles.
	STANDIN_PROPERTY(bEnableMaterial, CPF_Config | CPF_Edit, "Category=Modules");
	STANDIN_PROPERTY(bEnableAnimation, CPF_Config | CPF_Edit, "Category=Modules");
	STANDIN_PROPERTY(bEnableNiagara, CPF_Config | CPF_Edit, "Category=Modules");
	STANDIN_PROPERTY(bEnableEditor, CPF_Config | CPF_Edit, "Category=Modules");
	STANDIN_PROPERTY(bEnableConfig, CPF_Config | CPF_Edit, "Category=Modules");
	STANDIN_PROPERTY(bEnableIndex, CPF_Config | CPF_Edit, "Category=Modules");
	STANDIN_PROPERTY(bEnableSource, CPF_Config | CPF_Edit, "Category=Modules");
	STANDIN_PROPERTY(bEnableUI, CPF_Config | CPF_Edit, "Category=Modules");
	STANDIN_PROPERTY(bEnableMesh, CPF_Config | CPF_Edit, "Category=Modules", "DisplayName=Enable Mesh Module");
	STANDIN_PROPERTY(bEnablePython, CPF_Config | CPF_Edit, "Category=Modules", "DisplayName=Enable Python Module");
	// Middle link of a chain: this row depends on bEnablePython, and bAllowToolsetInvoke depends
	// on this one. A condition looks only at the stored value of the property it names, so
	// switching Python off greys out this row but leaves bAllowToolsetInvoke editable if this is
	// still true.
	STANDIN_PROPERTY(bEnableToolsetAuthoring, CPF_Config | CPF_Edit, "Category=Modules", "DisplayName=Enable Toolset Authoring", "EditCondition=bEnablePython");
	STANDIN_PROPERTY(bEnableSequencer, CPF_Config | CPF_Edit, "Category=Modules", "DisplayName=Enable Sequencer Module");
	STANDIN_PROPERTY(bEnableFoliage, CPF_Config | CPF_Edit, "Category=Modules", "DisplayName=Enable Foliage Module");
	STANDIN_PROPERTY(bEnableLandscape, CPF_Config | CPF_Edit, "Category=Modules", "DisplayName=Enable Landscape Module");
	STANDIN_PROPERTY(bEnableMeshTerrain, CPF_Config | CPF_Edit, "Category=Modules", "DisplayName=Enable Mesh Terrain Module");
	STANDIN_PROPERTY(bEnableMvvm, CPF_Config | CPF_Edit, "Category=Modules", "DisplayName=Enable MVVM Module");
	STANDIN_PROPERTY(bEnablePieInput, CPF_Config | CPF_Edit, "Category=Modules", "DisplayName=Enable PIE Input Module");
	STANDIN_PROPERTY(bEnableBlueprintAssist, CPF_Config | CPF_Edit, "Category=Modules|Optional", "DisplayName=Enable Blueprint Assist Integration");
	STANDIN_PROPERTY(bEnableGAS, CPF_Config | CPF_Edit, "Category=Modules|Optional", "DisplayName=Enable GAS Integration");
	STANDIN_PROPERTY(bEnableComboGraph, CPF_Config | CPF_Edit, "Category=Modules|Optional", "DisplayName=Enable ComboGraph Integration");
	STANDIN_PROPERTY(bEnableLogicDriver, CPF_Config | CPF_Edit, "Category=Modules|Optional", "DisplayName=Enable Logic Driver Integration");
	STANDIN_PROPERTY(bAutoEnableIntegrationPlugins, CPF_Config | CPF_Edit, "Category=Modules|Optional", "DisplayName=Auto-Enable Integration Plugins");
	STANDIN_PROPERTY(bEnableAI, CPF_Config | CPF_Edit, "Category=Modules|Optional", "DisplayName=Enable AI Module");
	STANDIN_PROPERTY(bEnableExternalInventoryModule, CPF_Config | CPF_Edit, "Category=Modules|Optional", "DisplayName=Enable External Inventory Module");
	STANDIN_PROPERTY(bEnableAudio, CPF_Config | CPF_Edit, "Category=Modules|Optional", "DisplayName=Enable Audio Module");
	STANDIN_PROPERTY(bEnableLevelSequence, CPF_Config | CPF_Edit, "Category=Modules|Optional", "DisplayName=Enable Level Sequence Module");
	STANDIN_PROPERTY(bEnableProceduralTownGen, CPF_Config | CPF_Edit, "Category=Modules|Mesh", "DisplayName=Enable Procedural Town Generation (Experimental)", "EditCondition=bEnableMesh");
	// Seconds, from 10 up to one hour. The decimal points in the limits go with a fractional
	// value, in contrast to the whole-number limit on handles below.
	STANDIN_PROPERTY(MeshHandleTimeoutSeconds, CPF_Config | CPF_Edit, "Category=Modules|Mesh", "ClampMin=10.0", "ClampMax=3600.0", "UIMin=10.0", "UIMax=3600.0", "DisplayName=Handle Pool Timeout (seconds)", "EditCondition=bEnableMesh");
	STANDIN_PROPERTY(MaxActiveHandles, CPF_Config | CPF_Edit, "Category=Modules|Mesh", "ClampMin=1", "ClampMax=256", "UIMin=1", "UIMax=256", "DisplayName=Max Active Handles", "EditCondition=bEnableMesh");
	// Given in percent, so ten percent is entered as 10 and not 0.1. Code that scales a size by it
	// must divide by 100 first.
	STANDIN_PROPERTY(DefaultSizeMatchTolerance, CPF_Config | CPF_Edit, "Category=Modules|Mesh", "ClampMin=1.0", "ClampMax=100.0", "UIMin=1.0", "UIMax=100.0", "DisplayName=Default Size Match Tolerance %", "EditCondition=bEnableMesh");
	STANDIN_PROPERTY(SurfaceAcousticsTablePath, CPF_Config | CPF_Edit, "Category=Modules|Mesh", "DisplayName=Surface Acoustics DataTable Path", "EditCondition=bEnableMesh");
	STANDIN_PROPERTY(bAssetGenEnabled, CPF_Config | CPF_Edit, "Category=Asset Generation", "DisplayName=Enable Asset Generation");
	STANDIN_PROPERTY(AssetGenVendor, CPF_Config | CPF_Edit, "Category=Asset Generation", "DisplayName=Active Provider", "EditCondition=bAssetGenEnabled");
	// PasswordField masks the text on screen but does not encrypt it. What keeps the key out of
	// the shared ini file is Transient without Config, the pattern followed by every password row
	// in this class. Giving such a row CPF_Config would write the key as readable text.
	STANDIN_PROPERTY(MeshyApiKey, CPF_Edit | CPF_Transient, "Category=Asset Generation|Meshy", "PasswordField=true", "DisplayName=Meshy API Key");
	STANDIN_PROPERTY(MeshyImageModel, CPF_Config | CPF_Edit, "Category=Asset Generation|Meshy", "DisplayName=Image Model");
	STANDIN_PROPERTY(Meshy3DModel, CPF_Config | CPF_Edit, "Category=Asset Generation|Meshy", "DisplayName=3D Model");
	// The range runs from 100 to 300000 whichever 3D model is selected, so it can exceed what one
	// model's label promises, such as the 15k upper figure on meshy-t2.
	STANDIN_PROPERTY(MeshyTargetPolycount, CPF_Config | CPF_Edit, "Category=Asset Generation|Meshy", "ClampMin=100", "ClampMax=300000", "UIMin=100", "UIMax=300000", "DisplayName=Target Polycount");
	STANDIN_PROPERTY(MeshyTopology, CPF_Config | CPF_Edit, "Category=Asset Generation|Meshy", "DisplayName=Topology");
	STANDIN_PROPERTY(TripoApiKey, CPF_Edit | CPF_Transient, "Category=Asset Generation|Tripo", "PasswordField=true", "DisplayName=Tripo API Key (reserved)");
	STANDIN_PROPERTY(AssetGenSessionCreditCap, CPF_Config | CPF_Edit, "Category=Asset Generation", "ClampMin=0", "ClampMax=100000", "UIMin=0", "UIMax=100000", "DisplayName=Session Credit Cap", "EditCondition=bAssetGenEnabled");
	STANDIN_PROPERTY(AssetGenContentRoot, CPF_Config | CPF_Edit, "Category=Asset Generation", "DisplayName=Default Content Root", "EditCondition=bAssetGenEnabled");
	// Bitmask turns the number into a list of checkboxes, and BitmaskEnum names the enum that
	// labels them. The path must equal the package and type name used in the enum's registration.
	// Without a metadata entry saying otherwise, Unreal treats enumerator values as bit positions,
	// so value 3 is tested with 1 << 3 = 8, not with 3.
	STANDIN_PROPERTY(FalImageModelsMask, CPF_Config | CPF_Edit, "Category=Asset Generation|fal.ai", "Bitmask", "BitmaskEnum=/Script/TessaronCore.ETessaronFalImageModel", "DisplayName=Image Models (multi-select)");
	STANDIN_PROPERTY(OpenAiApiKey, CPF_Edit | CPF_Transient, "Category=Asset Generation|OpenAI", "PasswordField=true", "DisplayName=OpenAI API Key", "EditCondition=bAssetGenEnabled");
	STANDIN_PROPERTY(OpenAiImageModel, CPF_Config | CPF_Edit, "Category=Asset Generation|OpenAI", "DisplayName=OpenAI Image Model");
	STANDIN_PROPERTY(bAudioGenEnabled, CPF_Config | CPF_Edit, "Category=Audio Generation", "DisplayName=Enable Audio Generation");
	STANDIN_PROPERTY(AudioGenVendor, CPF_Config | CPF_Edit, "Category=Audio Generation", "DisplayName=Active Provider", "EditCondition=bAudioGenEnabled");
	STANDIN_PROPERTY(ElevenLabsApiKey, CPF_Edit | CPF_Transient, "Category=Audio Generation|ElevenLabs", "PasswordField=true", "DisplayName=ElevenLabs API Key");
	STANDIN_PROPERTY(StableAudioApiKey, CPF_Edit | CPF_Transient, "Category=Audio Generation|Stable Audio", "PasswordField=true", "DisplayName=Stable Audio API Key (reserved)");
	STANDIN_PROPERTY(FishAudioApiKey, CPF_Edit | CPF_Transient, "Category=Audio Generation|Fish Audio", "PasswordField=true", "DisplayName=Fish Audio API Key (reserved)");
	STANDIN_PROPERTY(AudioGenSessionCreditCap, CPF_Config | CPF_Edit, "Category=Audio Generation", "ClampMin=0", "ClampMax=100000", "UIMin=0", "UIMax=100000", "DisplayName=Session Credit Cap", "EditCondition=bAudioGenEnabled");
	STANDIN_PROPERTY(AudioGenContentRoot, CPF_Config | CPF_Edit, "Category=Audio Generation", "DisplayName=Default Content Root", "EditCondition=bAudioGenEnabled");
	STANDIN_PROPERTY(bAudioGenVoiceCloningConsent, CPF_Edit | CPF_Transient, "Category=Audio Generation", "DisplayName=Voice Cloning Consent");
	STANDIN_PROPERTY(bVideoGenEnabled, CPF_Config | CPF_Edit, "Category=Video Generation", "DisplayName=Enable Video Generation");
	STANDIN_PROPERTY(VideoGenVendor, CPF_Config | CPF_Edit, "Category=Video Generation", "DisplayName=Active Provider", "EditCondition=bVideoGenEnabled");
	STANDIN_PROPERTY(FalApiKey, CPF_Edit | CPF_Transient, "Category=Video Generation|fal.ai", "PasswordField=true", "DisplayName=fal.ai API Key");
	// Config without Edit: the value is still loaded and saved but has no row on the settings
	// page. The video choice a user sees is the multi-select mask below. Removing this row would
	// stop the stored value from being read.
	STANDIN_PROPERTY(FalVideoModel, CPF_Config);
	// Uses the same bit-position scheme as the image mask but with the video enum. Ticking the
	// first and third entries, counted from zero, gives 1 + 4 = 5.
	STANDIN_PROPERTY(FalVideoModelsMask, CPF_Config | CPF_Edit, "Category=Video Generation|fal.ai", "Bitmask", "BitmaskEnum=/Script/TessaronCore.ETessaronFalVideoModel", "DisplayName=Video Models (multi-select)");
	// Counted in US cents, so a cap of 500 is five dollars and the upper limit of 1000000 is ten
	// thousand dollars. The asset and audio caps stop at 100000 and their labels speak of credits,
	// so the three numbers cannot be compared or added up.
	STANDIN_PROPERTY(VideoGenSessionCreditCap, CPF_Config | CPF_Edit, "Category=Video Generation", "ClampMin=0", "ClampMax=1000000", "UIMin=0", "UIMax=1000000", "DisplayName=Session Credit Cap (USD cents)", "EditCondition=bVideoGenEnabled");
	STANDIN_PROPERTY(VideoGenContentRoot, CPF_Config | CPF_Edit, "Category=Video Generation", "DisplayName=Default Video Content Root", "EditCondition=bVideoGenEnabled");
	STANDIN_PROPERTY(VideoReferencesContentRoot, CPF_Config | CPF_Edit, "Category=Video Generation", "DisplayName=Reference Images Content Root", "EditCondition=bVideoGenEnabled");
	STANDIN_PROPERTY(bAssetImportEnabled, CPF_Config | CPF_Edit, "Category=Asset Import", "DisplayName=Enable Asset Import");
	STANDIN_PROPERTY(SketchfabApiToken, CPF_Edit | CPF_Transient, "Category=Asset Import|Sketchfab", "PasswordField=true", "DisplayName=Sketchfab API Token");
	STANDIN_PROPERTY(AssetImportContentRoot, CPF_Config | CPF_Edit, "Category=Asset Import", "DisplayName=Default Content Root");
	STANDIN_PROPERTY(bPolyHavenEnabled, CPF_Config | CPF_Edit, "Category=Asset Import|Poly Haven", "DisplayName=Enable Poly Haven");
	STANDIN_PROPERTY(PolyHavenModelResolution, CPF_Config | CPF_Edit, "Category=Asset Import|Poly Haven", "DisplayName=Model Resolution");
	STANDIN_PROPERTY(PolyHavenTextureResolution, CPF_Config | CPF_Edit, "Category=Asset Import|Poly Haven", "DisplayName=Texture Resolution");
	STANDIN_PROPERTY(PolyHavenHDRIResolution, CPF_Config | CPF_Edit, "Category=Asset Import|Poly Haven", "DisplayName=HDRI Resolution");
	STANDIN_PROPERTY(bAmbientCGEnabled, CPF_Config | CPF_Edit, "Category=Asset Import|ambientCG", "DisplayName=Enable ambientCG");
	STANDIN_PROPERTY(AmbientCGTextureResolution, CPF_Config | CPF_Edit, "Category=Asset Import|ambientCG", "DisplayName=Texture Resolution");
	STANDIN_PROPERTY(AmbientCGHDRIResolution, CPF_Config | CPF_Edit, "Category=Asset Import|ambientCG", "DisplayName=HDRI Resolution");
	STANDIN_PROPERTY(bQuaterniusEnabled, CPF_Config | CPF_Edit, "Category=Asset Import|Quaternius", "DisplayName=Enable Quaternius");
	STANDIN_PROPERTY(QuaterniusMaxFilesPerPack, CPF_Config | CPF_Edit, "Category=Asset Import|Quaternius", "ClampMin=1", "ClampMax=500", "UIMin=1", "UIMax=500", "DisplayName=Max Files Per Pack");
	STANDIN_PROPERTY(bVRoidHubEnabled, CPF_Config | CPF_Edit, "Category=Asset Import|VRoid Hub", "DisplayName=Enable VRoid Hub");
	STANDIN_PROPERTY(bVRoidHubUseLoopback, CPF_Config | CPF_Edit, "Category=Asset Import|VRoid Hub", "DisplayName=Use Loopback Redirect (vs paste-code OOB)");
	// AdvancedDisplay tucks the row into the collapsed advanced part of its category. The ID is
	// saved to the ini file, whereas the matching secret below is Transient, so the two halves of
	// the override do not persist in the same way.
	STANDIN_PROPERTY(VRoidHubApplicationIdOverride, CPF_Config | CPF_Edit | CPF_AdvancedDisplay, "Category=Asset Import|VRoid Hub", "DisplayName=VRoid Hub Application ID (override)");
	STANDIN_PROPERTY(VRoidHubApplicationSecretOverride, CPF_Edit | CPF_Transient | CPF_AdvancedDisplay, "Category=Asset Import|VRoid Hub", "PasswordField=true", "DisplayName=VRoid Hub Application Secret (override)");
	STANDIN_PROPERTY(bFabEnabled, CPF_Config | CPF_Edit, "Category=Asset Import", "DisplayName=Enable Fab (experimental)");
	STANDIN_PROPERTY(bFabKeepAlive, CPF_Config | CPF_Edit, "Category=Asset Import", "DisplayName=Keep Fab session alive");
	STANDIN_PROPERTY(FabEpicClientIdOverride, CPF_Config | CPF_Edit | CPF_AdvancedDisplay, "Category=Asset Import", "DisplayName=Epic OAuth Client ID (override)");
	STANDIN_PROPERTY(FabEpicClientSecretOverride, CPF_Edit | CPF_Transient | CPF_AdvancedDisplay, "Category=Asset Import", "PasswordField=true", "DisplayName=Epic OAuth Client Secret (override)");
	STANDIN_PROPERTY(bEnableBlender, CPF_Config | CPF_Edit, "Category=Blender", "DisplayName=Enable Blender Module");
	STANDIN_PROPERTY(BlenderExecutablePath, CPF_Config | CPF_Edit, "Category=Blender", "FilePathFilter=", "DisplayName=Blender Executable");
	STANDIN_PROPERTY(MinBlenderVersion, CPF_Config | CPF_Edit, "Category=Blender", "DisplayName=Minimum Blender Version");
	STANDIN_PROPERTY(bBlenderAllowDownload, CPF_Config | CPF_Edit, "Category=Blender", "DisplayName=Allow Blender Download");
	STANDIN_PROPERTY(bBlenderAutoApproveDownload, CPF_Config | CPF_Edit | CPF_AdvancedDisplay, "Category=Blender", "DisplayName=Auto-Approve Blender Download (CI only)");
	// Seconds, from 30 up to 86400, which is 24 × 3600 or one full day.
	STANDIN_PROPERTY(BlenderWorkerIdleSeconds, CPF_Config | CPF_Edit, "Category=Blender", "ClampMin=30", "ClampMax=86400", "UIMin=30", "UIMax=86400", "DisplayName=Worker Idle Timeout (s)");
	STANDIN_PROPERTY(bBlenderGuiUseUserPrefs, CPF_Config | CPF_Edit, "Category=Blender", "DisplayName=GUI Uses User Preferences");
	STANDIN_PROPERTY(bBlenderEnablePolyHaven, CPF_Config | CPF_Edit, "Category=Blender|Providers", "DisplayName=Enable Poly Haven (in Blender)");
	STANDIN_PROPERTY(bBlenderEnableSketchfab, CPF_Config | CPF_Edit, "Category=Blender|Providers", "DisplayName=Enable Sketchfab (in Blender)");
	STANDIN_PROPERTY(bBlenderEnablePolyPizza, CPF_Config | CPF_Edit, "Category=Blender|Providers", "DisplayName=Enable Poly Pizza (in Blender)");
	STANDIN_PROPERTY(BlenderPolyPizzaApiKey, CPF_Edit | CPF_Transient, "Category=Blender|Providers", "PasswordField=true", "DisplayName=Poly Pizza API Key", "EditCondition=bBlenderEnablePolyPizza");
	STANDIN_PROPERTY(bBlenderEnableHyper3D, CPF_Config | CPF_Edit, "Category=Blender|Providers", "DisplayName=Enable Hyper3D Rodin (in Blender)");
	// GetOptions fills the dropdown by calling the named function on this object, looked up by
	// name through reflection. It therefore depends on the function row near the end of the class,
	// and a rename must be made in both places.
	STANDIN_PROPERTY(BlenderHyper3DMode, CPF_Config | CPF_Edit, "Category=Blender|Providers", "GetOptions=GetBlenderHyper3DModes", "DisplayName=Hyper3D Mode", "EditCondition=bBlenderEnableHyper3D");
	STANDIN_PROPERTY(BlenderHyper3DApiKey, CPF_Edit | CPF_Transient, "Category=Blender|Providers", "PasswordField=true", "DisplayName=Hyper3D API Key", "EditCondition=bBlenderEnableHyper3D");
	STANDIN_PROPERTY(bBlenderEnableHunyuan3D, CPF_Config | CPF_Edit, "Category=Blender|Providers", "DisplayName=Enable Hunyuan3D (in Blender)");
	STANDIN_PROPERTY(BlenderHunyuan3DMode, CPF_Config | CPF_Edit, "Category=Blender|Providers", "GetOptions=GetBlenderHunyuan3DModes", "DisplayName=Hunyuan3D Mode", "EditCondition=bBlenderEnableHunyuan3D");
	STANDIN_PROPERTY(BlenderHunyuan3DApiUrl, CPF_Config | CPF_Edit, "Category=Blender|Providers", "DisplayName=Hunyuan3D API URL", "EditCondition=bBlenderEnableHunyuan3D");
	STANDIN_PROPERTY(BlenderHunyuan3DSecretId, CPF_Edit | CPF_Transient, "Category=Blender|Providers", "PasswordField=true", "DisplayName=Hunyuan3D SecretId", "EditCondition=bBlenderEnableHunyuan3D");
	STANDIN_PROPERTY(BlenderHunyuan3DSecretKey, CPF_Edit | CPF_Transient, "Category=Blender|Providers", "PasswordField=true", "DisplayName=Hunyuan3D SecretKey", "EditCondition=bBlenderEnableHunyuan3D");
	// BlueprintCallable lets scripts and Blueprints call this. The two functions below lack that
	// flag because a GetOptions lookup by name does not need it.
	STANDIN_FUNCTION(CheckForUpdatesNow, FUNC_BlueprintCallable | FUNC_Public, "Category=Auto-Update");
	// Looks unused in a search for direct calls, but the Hyper3D mode row names it in a string.
	// Dropping this registration would leave that dropdown without its source of choices.
	STANDIN_FUNCTION(GetBlenderHyper3DModes, FUNC_Public);
	// Serves the Hunyuan3D mode row in the same way, and must stay registered under exactly this
	// name.
	STANDIN_FUNCTION(GetBlenderHunyuan3DModes, FUNC_Public);
STANDIN_END_CLASS()

