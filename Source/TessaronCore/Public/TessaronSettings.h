/*
 * Holds the plug-in's settings in one reflected object, together with the enums its choices are
 * drawn from. Values start in the constructor, are overlaid from the ini when the class default
 * object is built, and then pass through PostInitProperties. After that, readers take the object
 * from Get(), and edits in the settings panel change that same object. Properties marked Config go
 * to the project's shared ini, while those marked Transient stay out of it and are filled per
 * user. Two integer masks keep the fal.ai model choices as bits, and the GetSelected methods turn
 * them back into enumerators.
 */
#pragma once

#include "CoreMinimal.h"
#include "Engine/DeveloperSettings.h"
#include "Engine/EngineTypes.h"
#include "TessaronSettings.generated.h"

// A forward declaration is enough because the type is only passed by reference below; the source
// file that reads its members needs the full definition.
struct FPropertyChangedEvent;

// Which tool namespaces the MCP server offers. Stored by number: append new values, never renumber.
UENUM(BlueprintType)
enum class ETessaronToolPreset : uint8
{
	// Zero is also what a zeroed UObject property holds, so a preset that nothing has set yet
	// reads as Full.
	Full = 0 UMETA(DisplayName = "Full \u2014 all registered tools (default)"),
	// The list in the label is text for the user and selects nothing by itself. Keep it in step
	// with the code that decides which namespaces the preset offers.
	SceneBuilding = 1 UMETA(DisplayName = "Scene Building \u2014 mesh, material, foliage, landscape, mesh terrain, sequencer, niagara"),
	// Neither this label nor the Scene Building one mentions MVVM, Logic Driver, ComboGraph,
	// Inventory, Blueprint Assist or Blender, although each of them has a toggle for the Custom
	// preset.
	Gameplay = 2 UMETA(DisplayName = "Gameplay \u2014 blueprint, animation, gas, ai, input, ui, audio, localization, pie"),
	Minimal = 3 UMETA(DisplayName = "Minimal \u2014 meta/introspection only"),
	// The bExpose toggles further down carry an EditCondition on this exact enumerator name. The
	// condition is a string, so renaming Custom compiles but breaks the link in the panel.
	Custom = 4 UMETA(DisplayName = "Custom \u2014 use per-namespace toggles below"),
};

// The values rise with the amount of output, so a numeric threshold works: with Verbose (2) set, a
// message of level Normal (1) passes a "level <= setting" test and one of level VeryVerbose (3)
// does not. A new level has to keep that order.
UENUM(BlueprintType)
enum class ETessaronLogVerbosity : uint8
{
	Quiet = 0,
	Normal = 1,
	Verbose = 2,
	VeryVerbose = 3,
};

// Each provider has its own key property in a matching subcategory, so changing the provider
// leaves the other provider's key in place.
UENUM(BlueprintType)
enum class ETessaronAssetGenVendor : uint8
{
	Meshy = 0 UMETA(DisplayName = "Meshy AI"),
	Tripo = 1 UMETA(DisplayName = "Tripo (reserved \u2014 not yet implemented)"),
};

// As with the 3D providers, the choice and the credentials are separate: the three keys live side
// by side in the class and this value says which provider is active.
UENUM(BlueprintType)
enum class ETessaronAudioGenVendor : uint8
{
	ElevenLabs = 0 UMETA(DisplayName = "ElevenLabs"),
	StableAudio = 1 UMETA(DisplayName = "Stable Audio (reserved \u2014 not yet implemented)"),
	FishAudio = 2 UMETA(DisplayName = "Fish Audio (reserved \u2014 not yet implemented)"),
};

// With one entry the choice is fixed for now, and the finer choice of video model is made through
// FalVideoModelsMask.
UENUM(BlueprintType)
enum class ETessaronVideoGenVendor : uint8
{
	FalAI = 0 UMETA(DisplayName = "fal.ai (Wan, Kling, Veo)"),
};

// Several image enums here share enumerator names but not numbers: GptImage25Flare is 4 in this
// one, 0 in ETessaronOpenAiImageModel and 11 in ETessaronFalImageModel. Convert between them by an
// explicit mapping, since a cast would pick another model.
UENUM(BlueprintType)
enum class ETessaronMeshyImageModel : uint8
{
	NanoBanana = 0 UMETA(DisplayName = "nano-banana (3 credits / image \u2014 cheapest)"),
	NanoBanana2 = 1 UMETA(DisplayName = "nano-banana-2 (6 credits / image \u2014 mid)"),
	// The prices in these labels are plain text. When a provider changes its rates, the label and
	// whatever code charges against the session cap have to be updated separately.
	NanoBananaPro = 2 UMETA(DisplayName = "nano-banana-pro (9 credits / image \u2014 highest quality, default)"),
	GptImage2 = 3 UMETA(DisplayName = "gpt-image-2 (9 credits / image \u2014 OpenAI backend)"),
	GptImage25Flare = 4 UMETA(DisplayName = "gpt-image-2-5-flare (9 credits / image \u2014 OpenAI, faster, better quality)"),
	GptImage25Sunburst = 5 UMETA(DisplayName = "gpt-image-2-5-sunburst (9 credits / image \u2014 OpenAI, precision)"),
};

// Unreal writes an enum property to an ini by enumerator name, so renaming an entry leaves saved
// configs with a name that no longer resolves, even when its number is unchanged.
UENUM(BlueprintType)
enum class ETessaronMeshy3DModel : uint8
{
	Meshy6Lite = 0 UMETA(DisplayName = "meshy-6-lite (15 credits textured \u2014 default, 2K textures only)"),
	Meshy6 = 1 UMETA(DisplayName = "meshy-6 (30 credits textured)"),
	Meshy71 = 2 UMETA(DisplayName = "meshy-7.1 (30 credits textured \u2014 best geometry, 2k/4k geometry option)"),
	// The label's 100 to 15k polygon range is narrower than the clamp of MeshyTargetPolycount,
	// which goes up to 300000 for the whole group of models.
	MeshyT2 = 3 UMETA(DisplayName = "meshy-t2 (15 credits textured \u2014 smart game topology, 100\u201315k polys)"),
};

// This is a single setting for the Meshy provider and is stored apart from the 3D model, so
// changing the model leaves the topology as it was.
UENUM(BlueprintType)
enum class ETessaronMeshyTopology : uint8
{
	Quad = 0 UMETA(DisplayName = "Quad (better skin weighting)"),
	Triangle = 1 UMETA(DisplayName = "Triangle"),
};

// These are the models used with the user's own OpenAI key. The same model families also appear in
// the Meshy and fal.ai enums, where they are reached through those providers and numbered
// differently.
UENUM(BlueprintType)
enum class ETessaronOpenAiImageModel : uint8
{
	GptImage25Flare = 0 UMETA(DisplayName = "gpt-image-2.5-flare (fast, default \u2014 ~$0.013 medium 1024\u00b2)"),
	GptImage25Sunburst = 1 UMETA(DisplayName = "gpt-image-2.5-sunburst (highest quality / precision edits)"),
	GptImage2 = 2 UMETA(DisplayName = "gpt-image-2 (previous generation \u2014 ~$0.05 medium 1024\u00b2)"),
};

// Bit positions of FalVideoModelsMask.
UENUM(BlueprintType)
enum class ETessaronFalVideoModel : uint8
{
	// An enumerator's value n stands for the bit 1 << n. The mask is saved as a plain integer, so
	// here it is the numbers that must stay: moving an entry to another position would silently
	// change the models chosen in existing configs. Selecting this entry and Veo3Fast gives 1 + 4
	// = 5.
	Wan25Preview = 0 UMETA(DisplayName = "Wan 2.5 preview (5\u201315\u00a2/s by resolution \u2014 cheapest)"),
	// Going by the label, the floor covers the first 5 seconds: an 8 second clip comes to 35 + 3 x
	// 7 = 56 cents.
	KlingV25TurboPro = 1 UMETA(DisplayName = "Kling 2.5 Turbo Pro (35\u00a2 floor + 7\u00a2/s above 5s \u2014 balanced)"),
	// Keeps its name while standing for Veo 3.1 Fast.
	Veo3Fast = 2 UMETA(DisplayName = "Veo 3.1 Fast (~10\u00a2/s, ~15\u00a2/s with audio \u2014 supports audio toggle)"),
	Seedance2 = 3 UMETA(DisplayName = "Seedance 2 (ByteDance 30\u00a2/s \u2248 $1.51/5s \u2014 cinematic, audio, physics)"),
	KlingV3Pro = 4 UMETA(DisplayName = "Kling 3 Pro (17\u00a2/s \u2248 84\u00a2/5s with audio \u2014 top-tier cinematic)"),
	PixVerseV6 = 5 UMETA(DisplayName = "PixVerse V6 (~4\u00a2/s \u2248 20\u00a2/5s \u2014 lifelike physics, mid-tier)"),
	KlingV34K = 6 UMETA(DisplayName = "Kling 3 4K (~95\u00a2/5s, unverified \u2014 native 4K output)"),
	HappyHorse = 7 UMETA(DisplayName = "Happy Horse (Alibaba 14\u00a2/s 720p, 28\u00a2/s 1080p \u2014 lip-sync audio)"),
	Seedance2Fast = 8 UMETA(DisplayName = "Seedance 2.0 Fast (24\u00a2/s 720p, 11\u00a2/s 480p \u2014 end frame, audio)"),
	// Long clips add up quickly at these rates: 30 seconds at 720p is 30 x 48 = 1440 cents, so one
	// clip can pass a session cap of 1000.
	Seedance25 = 9 UMETA(DisplayName = "Seedance 2.5 (48\u00a2/s 720p, 117\u00a2/s 1080p, 23\u00a2/s 480p \u2014 up to 30 s)"),
	KlingO3Pro = 10 UMETA(DisplayName = "Kling O3 Pro (11\u00a2/s, 14\u00a2/s with audio \u2014 end frame)"),
	// Rates with a fraction of a cent do not fit the whole cents of the session cap: 7 seconds
	// without audio is 58.8 cents, so a cost estimate has to round before it is compared.
	KlingV3Standard = 11 UMETA(DisplayName = "Kling 3 Standard (8.4\u00a2/s, 12.6\u00a2/s with audio \u2014 end frame)"),
	Wan30 = 12 UMETA(DisplayName = "Wan 3.0 (5/10/20\u00a2/s at 480p/720p/1080p \u2014 audio, end frame, up to 30 s)"),
	MiniMaxH3 = 13 UMETA(DisplayName = "MiniMax H3 (5\u00a2/s 480P, 6\u00a2/s 768P, 13\u00a2/s 2K, 16\u00a2/s 4K \u2014 end frame)"),
	// This is a separate entry from Veo3Fast, at bit 14 rather than bit 2. By the labels, 8
	// seconds with audio is about 320 cents here and about 120 there.
	Veo31 = 14 UMETA(DisplayName = "Veo 3.1 (20\u00a2/s, 40\u00a2/s with audio; 4K 40/60\u00a2/s)"),
	// Bit 15 is the highest in use, so a mask with all sixteen models is 65535. The mask is an
	// int32, which leaves bits 16 to 30 for new entries before the sign bit is reached.
	HappyHorse11 = 15 UMETA(DisplayName = "Happy Horse v1.1 (14\u00a2/s 720p, 18\u00a2/s 1080p)"),
};

// Bit positions of FalImageModelsMask.
UENUM(BlueprintType)
enum class ETessaronFalImageModel : uint8
{
	// Read the value as a bit position, not as a mask value: testing the mask against the
	// enumerator itself would compare with 0 for this entry and never match. The test is mask & (1
	// << value).
	NanoBanana2 = 0 UMETA(DisplayName = "Nano Banana 2 (Google SOTA fast)"),
	FluxSchnell = 1 UMETA(DisplayName = "Flux Schnell (BFL 12B, 1\u20134 steps, fast)"),
	GptImage2 = 2 UMETA(DisplayName = "GPT-Image-2 (OpenAI, fine typography)"),
	FluxDev = 3 UMETA(DisplayName = "Flux Dev (BFL 12B, commercial-friendly)"),
	NanoBananaPro = 4 UMETA(DisplayName = "Nano Banana Pro (Google quality tier)"),
	Flux2Pro = 5 UMETA(DisplayName = "Flux 2 Pro (premium, style transfer)"),
	FluxProV11 = 6 UMETA(DisplayName = "Flux Pro v1.1 (professional)"),
	Seedream5 = 7 UMETA(DisplayName = "Seedream 5 Pro (ByteDance, $0.0675/image \u22641536\u00b2)"),
	Flux2Max = 8 UMETA(DisplayName = "FLUX.2 Max (BFL top tier, $0.07 first MP)"),
	Flux2Flex = 9 UMETA(DisplayName = "FLUX.2 Flex (BFL, tunable steps/guidance, ~$0.05/MP)"),
	QwenImage2 = 10 UMETA(DisplayName = "Qwen Image 2 (Alibaba, $0.035/image, strong text rendering)"),
	GptImage25Flare = 11 UMETA(DisplayName = "GPT Image 2.5 Flare (OpenAI fast, ~$0.013 medium 1024\u00b2)"),
	// Bit 12 is worth 4096, and a mask with all thirteen models is 8191. A new model takes
	// position 13.
	GptImage25Sunburst = 12 UMETA(DisplayName = "GPT Image 2.5 Sunburst (OpenAI quality, ~$0.013 medium 1024\u00b2)"),
};

// The plug-in's settings: Project Settings > Plugins > Dravik, stored in Config/DefaultDravik.ini. Readers
// take the class default object through Get() and read members directly.
//
// API keys and tokens are not config properties of this class: the project's config is committed and
// shared, so they are kept per user (UTessaronSettingsUserSecrets, EditorPerProjectUserSettings) and only
// mirrored here for readers. A key still found in DefaultDravik.ini is read, with a warning.
UCLASS(config = Dravik, defaultconfig, meta = (DisplayName = "Dravik"))
class TESSARONCORE_API UTessaronSettings : public UDeveloperSettings
{
	// The macro ends with private access, so the public label below it is needed for the members
	// to be reachable.
	GENERATED_BODY()

public:
	// The members have no initialisers in this header, so defaults belong in the constructor. A
	// property left out there starts as zero, false or empty, because UObject memory is zeroed.
	// Values found in the ini are loaded afterwards and replace the constructor's.
	UTessaronSettings();

	// The class default object; the only way to reach the settings.
	static const UTessaronSettings* Get();

	// Names the group in the settings window under which this page is listed, here Plugins.
	virtual FName GetCategoryName() const override;
	// Runs on the class default object after the ini values have been loaded, so it is the first
	// point where saved choices can be inspected. That is why the old FalVideoModel value can be
	// carried into the mask here and not in the constructor, which runs before the load.
	virtual void PostInitProperties() override;
#if WITH_EDITOR
	// UObject declares this virtual only in editor builds, so the override needs the same guard or
	// other builds fail to compile.
	virtual void PostEditChangeProperty(FPropertyChangedEvent& PropertyChangedEvent) override;
#endif

	// Asks the release server now, whatever the update interval and switch say.
	UFUNCTION(BlueprintCallable, Category = "Auto-Update")
	void CheckForUpdatesNow();

	// Whether a namespace is offered to clients under the current settings.
	bool IsNamespaceExposed(const FString& Namespace) const;
	// Static, because it takes just a name and no settings instance. It answers whether a bExpose
	// toggle stands behind the namespace, which is a different question from whether that toggle
	// is on.
	static bool HasNamespaceExposeToggle(const FString& Namespace);
	// Separates the namespaces that ActivePreset does not govern from those it does. A new
	// namespace should be placed on one side deliberately, together with HasNamespaceExposeToggle
	// and IsNamespaceExposed.
	static bool IsPresetIndependentNamespace(const FString& Namespace);

	// Returns FName paths, although the user's own entries in AdditionalContentPaths are FString,
	// so the entries are converted on the way.
	static TArray<FName> GetIndexedContentPaths();
	// Takes a package path such as /Game/Props/Chair, not a file path on disk. It needs to agree
	// with GetIndexedContentPaths, or an asset could be accepted by one and left out by the other.
	static bool IsIndexedContentPath(const FString& PackagePath);

	// Tells the proxy whether it may answer the offline namespaces while no editor runs.
	static void WriteOfflineNamespacesSidecar();
	// Where the sidecar lives: <plug-in>/Saved/offline_namespaces.json.
	static FString GetOfflineNamespacesSidecarPath();

	// Unpacks FalImageModelsMask into enumerators, where bit n stands for the enumerator with
	// value n. A mask of 5 has bits 0 and 2 set and so means NanoBanana2 and GptImage2. The mask
	// can be 0 when the user clears every box, so callers must be ready for that case.
	TArray<ETessaronFalImageModel> GetSelectedFalImageModels() const;
	// The video counterpart, reading FalVideoModelsMask. The same 5 means Wan25Preview and
	// Veo3Fast here, since the two masks use different enums and must not be swapped.
	TArray<ETessaronFalVideoModel> GetSelectedFalVideoModels() const;

	// The panel finds this function by name through GetOptions on BlenderHyper3DMode, which needs
	// it to be a UFUNCTION returning a list of strings. Renaming it without changing that metadata
	// still compiles but leaves the drop-down without its choices.
	UFUNCTION()
	static TArray<FString> GetBlenderHyper3DModes();
	// Supplies the drop-down of BlenderHunyuan3DMode in the same way. The chosen string is what
	// gets stored, so changing an option's text also affects configs already saved with the old
	// text.
	UFUNCTION()
	static TArray<FString> GetBlenderHunyuan3DModes();

	// The API key and token properties, kept per user and never written to the project's config, logs
	// or tool results.
	static const TArray<FName>& GetSecretPropertyNames();
	// Lets code that handles properties generically, such as a dump or a setter, recognise a
	// secret by its property name. A new key needs three things: Transient instead of Config,
	// PasswordField for the panel, and its name in the list above.
	static bool IsSecretProperty(FName PropertyName);

	// ---- MCP Server ----
	UPROPERTY(Config, EditAnywhere, Category = "MCP Server")
	bool bMcpServerEnabled;

	// The lower bound leaves out ports 0 to 1023, which some systems reserve for privileged
	// processes, and 65535 is the highest TCP port. Clamp metadata acts on edits in the panel; a
	// number typed into the ini by hand is loaded as it stands, here and in the other clamped
	// properties.
	UPROPERTY(Config, EditAnywhere, Category = "MCP Server", meta = (ClampMin = "1024", ClampMax = "65535", UIMin = "1024", UIMax = "65535"))
	int32 ServerPort;

	// No EditCondition links this switch with PortScanRange, so the range stays editable in the
	// panel while the switch is off.
	UPROPERTY(Config, EditAnywhere, Category = "MCP Server")
	bool bAutoSelectPort;

	UPROPERTY(Config, EditAnywhere, Category = "MCP Server", meta = (ClampMin = "1", ClampMax = "256", UIMin = "1", UIMax = "256"))
	int32 PortScanRange;

	UPROPERTY(Config, EditAnywhere, Category = "MCP Server")
	bool bHideSkillsInstructionWhenInstalled;

	// The proxy has to know this choice while no editor is running, so the value travels in the
	// sidecar file written by WriteOfflineNamespacesSidecar. The file must be rewritten after a
	// change before the proxy can see it.
	UPROPERTY(Config, EditAnywhere, Category = "MCP Server", meta = (DisplayName = "Enable Offline Namespaces"))
	bool bEnableOfflineNamespaces;

	/** On editor launch, add a "dravik" server entry to the project's .mcp.json (created when missing; an existing file keeps every other character). An existing "dravik" entry that differs is reported by a notification and left alone. Turn off to leave .mcp.json entirely to you. */
	UPROPERTY(Config, EditAnywhere, Category = "MCP Server", meta = (DisplayName = "Auto-Install MCP Config"))
	bool bAutoInstallMcpConfig;

	/** On editor launch, copy the plug-in's agent skills into <project>/.claude/skills and <project>/.agents/skills when they are missing or differ (judged by file sizes and times). Project scope only; your own skills are never touched. A copy you edited by hand is replaced, and a notification names it. For every project at once, run the plug-in's install script with --user. */
	UPROPERTY(Config, EditAnywhere, Category = "MCP Server", meta = (DisplayName = "Auto-Install Skills"))
	bool bAutoInstallSkills;

	// ---- Auto-Update ----
	UPROPERTY(Config, EditAnywhere, Category = "Auto-Update")
	bool bAutoUpdateEnabled;

	// The unit is hours, so the minimum of 24 means at most one automatic check a day.
	// CheckForUpdatesNow is not bound by it.
	UPROPERTY(Config, EditAnywhere, Category = "Auto-Update", meta = (ClampMin = "24", UIMin = "24", DisplayName = "Update Interval"))
	int32 UpdateCheckIntervalHours;

	// ---- Telemetry ----
	// Each user's own choice, kept in their Dravik user folder (telemetry-consent.json), never in the
	// project's config: a project must not opt anyone in.
	UPROPERTY(EditAnywhere, Transient, Category = "Telemetry", meta = (DisplayName = "Send Usage Data (includes scripts anonymized)"))
	bool bTelemetryEnabled;

	// ---- Action Gates ----
	UPROPERTY(Config, EditAnywhere, Category = "Action Gates", meta = (DisplayName = "Allow editor.restart"))
	bool bAllowEditorRestart;

	// The EditCondition looks at the value of bEnableToolsetAuthoring alone. That switch is greyed
	// out when bEnablePython is off but keeps its value, so this one can remain editable while
	// Python is disabled; code that relies on the whole chain has to test each switch.
	UPROPERTY(Config, EditAnywhere, Category = "Action Gates", meta = (DisplayName = "Allow Toolset Invoke", EditCondition = "bEnableToolsetAuthoring"))
	bool bAllowToolsetInvoke;

	// Separate from bAllowEditorRestart: the panel does not link the two, so either can be on
	// without the other.
	UPROPERTY(Config, EditAnywhere, Category = "Action Gates", meta = (DisplayName = "Allow Restart On Crash"))
	bool bAllowRestartOnCrash;

	UPROPERTY(Config, EditAnywhere, Category = "Action Gates", meta = (DisplayName = "Lock Editor Restarts"))
	bool bLockEditorRestarts;

	// Allows 5 seconds to one hour. Switching bLockEditorRestarts off greys the field out but
	// keeps the number, which applies again when the lock is switched back on.
	UPROPERTY(Config, EditAnywhere, Category = "Action Gates", meta = (ClampMin = "5", ClampMax = "3600", UIMin = "5", UIMax = "3600", DisplayName = "Editor Restart Lock Timeout (s)", EditCondition = "bLockEditorRestarts"))
	int32 EditorRestartLockTimeoutSeconds;

	UPROPERTY(Config, EditAnywhere, Category = "Action Gates", meta = (DisplayName = "Lock Concurrent Compiles"))
	bool bLockCompiles;

	// Stored apart from the restart timeout, so the two locks can wait for different lengths of
	// time even though their ranges are the same.
	UPROPERTY(Config, EditAnywhere, Category = "Action Gates", meta = (ClampMin = "5", ClampMax = "3600", UIMin = "5", UIMax = "3600", DisplayName = "Compile Lock Timeout (s)", EditCondition = "bLockCompiles"))
	int32 CompileLockTimeoutSeconds;

	// ---- Tool Presets ----
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets", meta = (DisplayName = "Active Preset"))
	ETessaronToolPreset ActivePreset;

	// The toggles in this group can be edited only under the Custom preset, but their values are
	// kept under the others. Reading one directly therefore does not tell whether the namespace is
	// offered; ask IsNamespaceExposed, which takes the preset into account.
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose Mesh", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeMesh;
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose Material", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeMaterial;
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose Animation", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeAnimation;
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose Niagara", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeNiagara;
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose UI", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeUI;
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose Audio", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeAudio;
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose Blueprint", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeBlueprint;
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose Sequencer", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeSequencer;
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose Foliage", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeFoliage;
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose Landscape", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeLandscape;
	// Mesh Terrain has a toggle of its own, so the Mesh and Landscape toggles do not stand in for
	// it.
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose Mesh Terrain", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeMeshTerrain;
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose MVVM", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeMvvm;
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose GAS", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeGAS;
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose AI", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeAI;
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose Logic Driver", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeLogicDriver;
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose ComboGraph", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeComboGraph;
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose Inventory", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeInventory;
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose Blueprint Assist", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeBlueprintAssist;
	// The matching module switch is called bEnablePieInput, so the two cannot be paired by
	// swapping the prefix.
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose PIE Input", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposePie;
	// Input and Localization have an expose toggle but no bEnable switch in this class, unlike the
	// other namespaces in this group.
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose Input", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeInput;
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose Localization", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeLocalization;
	// Its module switch, bEnableBlender, sits in the Blender section and not under Modules.
	UPROPERTY(Config, EditAnywhere, Category = "Tool Presets|Namespaces", meta = (DisplayName = "Expose Blender", EditCondition = "ActivePreset==ETessaronToolPreset::Custom"))
	bool bExposeBlender;

	// ---- Logging ----
	UPROPERTY(Config, EditAnywhere, Category = "Logging")
	ETessaronLogVerbosity LogVerbosity;

	// ---- Stability ----
	UPROPERTY(Config, EditAnywhere, Category = "Stability", meta = (DisplayName = "End PIE On Editor Exit"))
	bool bEndPieOnEditorExit;

	// ---- Indexing ----
	UPROPERTY(Config, EditAnywhere, Category = "Indexing")
	TArray<FString> AdditionalContentPaths;

	// FDirectoryPath is a struct, so the text is in its Path member. RelativePath makes the folder
	// picker store a relative path, which suits a config shared between machines with different
	// folder layouts.
	UPROPERTY(Config, EditAnywhere, Category = "Indexing", meta = (RelativePath))
	FDirectoryPath DatabasePathOverride;

	// A separate override from DatabasePathOverride, so the engine source database can be placed
	// apart from the project's index.
	UPROPERTY(Config, EditAnywhere, Category = "Indexing", meta = (RelativePath))
	FDirectoryPath EngineSourceDBPathOverride;

	// Points at the source to be read, whereas the override above it concerns the database built
	// from it.
	UPROPERTY(Config, EditAnywhere, Category = "Indexing", meta = (RelativePath))
	FDirectoryPath EngineSourcePath;

	UPROPERTY(Config, EditAnywhere, Category = "Indexing")
	bool bIndexMarketplacePlugins;

	// These switches are finer than bEnableIndex in the Modules section, and no EditCondition ties
	// them to it, so they keep their values and stay editable when the index module is off.
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Deep Indexers")
	bool bIndexBlueprints;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Deep Indexers")
	bool bIndexMaterials;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Deep Indexers")
	bool bIndexGenericAssets;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Deep Indexers")
	bool bIndexNiagara;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Deep Indexers")
	bool bIndexUserDefinedEnums;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Deep Indexers")
	bool bIndexUserDefinedStructs;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Deep Indexers")
	bool bIndexInputActions;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Deep Indexers")
	bool bIndexDataAssets;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Deep Indexers")
	bool bIndexGAS;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Deep Indexers")
	bool bIndexAI;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Deep Indexers")
	bool bIndexLevelSequences;

	// Kept apart from the deep indexers because these run in a later pass, which also has a batch
	// size of its own, PostPassBatchSize.
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Post-Pass Indexers")
	bool bIndexDependencies;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Post-Pass Indexers")
	bool bIndexLevels;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Post-Pass Indexers")
	bool bIndexDataTables;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Post-Pass Indexers")
	bool bIndexConfigs;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Post-Pass Indexers")
	bool bIndexCppSymbols;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Post-Pass Indexers")
	bool bIndexAnimations;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Post-Pass Indexers")
	bool bIndexGameplayTags;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Post-Pass Indexers")
	bool bIndexMeshCatalog;

	// Widen to 64 bits before converting to bytes: the maximum of 65536 MB is 68719476736 bytes,
	// far beyond an int32. Zero is within the allowed range, so readers must handle it.
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Performance", meta = (ClampMin = "0", ClampMax = "65536", UIMin = "0", UIMax = "65536", DisplayName = "Memory Budget (MB)"))
	int32 MemoryBudgetMB;
	// Its clamp is independent of the budget's, so the panel accepts a ceiling below the budget.
	// Code that uses both cannot assume their order.
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Performance", meta = (ClampMin = "0", ClampMax = "131072", UIMin = "0", UIMax = "131072", DisplayName = "Memory Hard Ceiling (MB)"))
	int32 MemoryHardCeilingMB;
	// Counts GPU-owned memory and is set apart from the two limits above; like them it is in
	// megabytes and may be 0.
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Performance", meta = (ClampMin = "0", ClampMax = "131072", UIMin = "0", UIMax = "131072", DisplayName = "Max GPU-Owned Memory (MB)"))
	int32 MaxGpuOwnedMB;
	// Zero is allowed here, so the value cannot be used as a loop step or a divisor without first
	// being given a usable size.
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Performance", meta = (ClampMin = "0", ClampMax = "64", UIMin = "0", UIMax = "64", DisplayName = "Deep Index Batch Size"))
	int32 DeepIndexBatchSize;
	// The upper limit is half that of the deep indexers, 32 against 64, and zero is allowed here
	// too.
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Performance", meta = (ClampMin = "0", ClampMax = "32", UIMin = "0", UIMax = "32", DisplayName = "Post-Pass Batch Size"))
	int32 PostPassBatchSize;
	// Counted in batches, not assets: with a batch size of 16 and a value of 4, a collection would
	// fall after 64 assets. The minimum of 1 keeps a panel edit from producing a zero divisor in a
	// "batch number modulo frequency" test, but an ini edited by hand is not clamped.
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Performance", meta = (ClampMin = "1", ClampMax = "20", UIMin = "1", UIMax = "20", DisplayName = "GC Frequency (Batches)"))
	int32 GCFrequencyBatches;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Performance", meta = (DisplayName = "Flush Rendering Between Batches"))
	bool bFlushRenderingBetweenIndexBatches;
	// There is a lower limit but no upper one, so large numbers are accepted. The same holds for
	// the compiler concurrency, shader job and retained landscape world settings below.
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Performance", meta = (ClampMin = "0", UIMin = "0", DisplayName = "Max Pending Asset Compilations"))
	int32 MaxPendingAssetCompilations;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Performance", meta = (ClampMin = "0", UIMin = "0", DisplayName = "Asset Compiler Concurrency While Indexing"))
	int32 AssetCompilerConcurrencyWhileIndexing;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Performance", meta = (ClampMin = "0", UIMin = "0", DisplayName = "Max Pending Shader Jobs"))
	int32 MaxPendingShaderJobs;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Performance", meta = (DisplayName = "Tear Down Landscape Worlds"))
	bool bTearDownLandscapeWorlds;
	// A count of worlds, separate from the bTearDownLandscapeWorlds switch; the panel leaves it
	// editable whichever way that switch is set.
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Performance", meta = (ClampMin = "0", UIMin = "0", DisplayName = "Max Retained Landscape Worlds"))
	int32 MaxRetainedLandscapeWorlds;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Performance", meta = (DisplayName = "Suppress Viewport Realtime While Indexing"))
	bool bSuppressViewportRealtimeWhileIndexing;
	// Given in seconds as a fraction, so a pause of 50 milliseconds is 0.05; the range ends at one
	// second.
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Performance", meta = (ClampMin = "0.0", ClampMax = "1.0", UIMin = "0.0", UIMax = "1.0", DisplayName = "Yield Time (seconds)"))
	float YieldTimeSeconds;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Performance", meta = (DisplayName = "Defer First-Time Index"))
	bool bDeferFirstTimeIndex;
	UPROPERTY(Config, EditAnywhere, Category = "Indexing|Performance", meta = (DisplayName = "Log Memory Stats"))
	bool bLogMemoryStats;

	// ---- Modules ----
	UPROPERTY(Config, EditAnywhere, Category = "Modules")
	bool bEnableBlueprint;
	// The bEnable switches concern modules, while the bExpose toggles concern what clients are
	// offered. They are stored independently, so hiding a namespace leaves its module switch
	// untouched.
	UPROPERTY(Config, EditAnywhere, Category = "Modules")
	bool bEnableMaterial;
	UPROPERTY(Config, EditAnywhere, Category = "Modules")
	bool bEnableAnimation;
	UPROPERTY(Config, EditAnywhere, Category = "Modules")
	bool bEnableNiagara;
	// Editor, Config, Index, Source and Python have a module switch but no expose toggle in this
	// class.
	UPROPERTY(Config, EditAnywhere, Category = "Modules")
	bool bEnableEditor;
	UPROPERTY(Config, EditAnywhere, Category = "Modules")
	bool bEnableConfig;
	UPROPERTY(Config, EditAnywhere, Category = "Modules")
	bool bEnableIndex;
	UPROPERTY(Config, EditAnywhere, Category = "Modules")
	bool bEnableSource;
	UPROPERTY(Config, EditAnywhere, Category = "Modules")
	bool bEnableUI;
	UPROPERTY(Config, EditAnywhere, Category = "Modules", meta = (DisplayName = "Enable Mesh Module"))
	bool bEnableMesh;
	UPROPERTY(Config, EditAnywhere, Category = "Modules", meta = (DisplayName = "Enable Python Module"))
	bool bEnablePython;
	// Editable only while bEnablePython is on, and in turn the condition for editing
	// bAllowToolsetInvoke. Turning Python off leaves the value stored here as it was.
	UPROPERTY(Config, EditAnywhere, Category = "Modules", meta = (DisplayName = "Enable Toolset Authoring", EditCondition = "bEnablePython"))
	bool bEnableToolsetAuthoring;
	UPROPERTY(Config, EditAnywhere, Category = "Modules", meta = (DisplayName = "Enable Sequencer Module"))
	bool bEnableSequencer;
	UPROPERTY(Config, EditAnywhere, Category = "Modules", meta = (DisplayName = "Enable Foliage Module"))
	bool bEnableFoliage;
	UPROPERTY(Config, EditAnywhere, Category = "Modules", meta = (DisplayName = "Enable Landscape Module"))
	bool bEnableLandscape;
	UPROPERTY(Config, EditAnywhere, Category = "Modules", meta = (DisplayName = "Enable Mesh Terrain Module"))
	bool bEnableMeshTerrain;
	UPROPERTY(Config, EditAnywhere, Category = "Modules", meta = (DisplayName = "Enable MVVM Module"))
	bool bEnableMvvm;
	UPROPERTY(Config, EditAnywhere, Category = "Modules", meta = (DisplayName = "Enable PIE Input Module"))
	bool bEnablePieInput;

	UPROPERTY(Config, EditAnywhere, Category = "Modules|Optional", meta = (DisplayName = "Enable Blueprint Assist Integration"))
	bool bEnableBlueprintAssist;
	UPROPERTY(Config, EditAnywhere, Category = "Modules|Optional", meta = (DisplayName = "Enable GAS Integration"))
	bool bEnableGAS;
	UPROPERTY(Config, EditAnywhere, Category = "Modules|Optional", meta = (DisplayName = "Enable ComboGraph Integration"))
	bool bEnableComboGraph;
	UPROPERTY(Config, EditAnywhere, Category = "Modules|Optional", meta = (DisplayName = "Enable Logic Driver Integration"))
	bool bEnableLogicDriver;
	// Concerns the third-party and engine plug-ins that the integrations depend on, and is
	// separate from the switches that turn the integrations themselves on.
	UPROPERTY(Config, EditAnywhere, Category = "Modules|Optional", meta = (DisplayName = "Auto-Enable Integration Plugins"))
	bool bAutoEnableIntegrationPlugins;
	UPROPERTY(Config, EditAnywhere, Category = "Modules|Optional", meta = (DisplayName = "Enable AI Module"))
	bool bEnableAI;
	UPROPERTY(Config, EditAnywhere, Category = "Modules|Optional", meta = (DisplayName = "Enable External Inventory Module"))
	bool bEnableExternalInventoryModule;
	UPROPERTY(Config, EditAnywhere, Category = "Modules|Optional", meta = (DisplayName = "Enable Audio Module"))
	bool bEnableAudio;
	// A different switch from bEnableSequencer above and from bIndexLevelSequences in the indexing
	// section; changing one leaves the other two alone.
	UPROPERTY(Config, EditAnywhere, Category = "Modules|Optional", meta = (DisplayName = "Enable Level Sequence Module"))
	bool bEnableLevelSequence;

	UPROPERTY(Config, EditAnywhere, Category = "Modules|Mesh", meta = (DisplayName = "Enable Procedural Town Generation (Experimental)", EditCondition = "bEnableMesh"))
	bool bEnableProceduralTownGen;
	// The range runs from 10 seconds to one hour. It limits how long a handle is kept, while
	// MaxActiveHandles limits how many exist, so both need thought when long mesh jobs lose their
	// handles.
	UPROPERTY(Config, EditAnywhere, Category = "Modules|Mesh", meta = (ClampMin = "10.0", ClampMax = "3600.0", UIMin = "10.0", UIMax = "3600.0", DisplayName = "Handle Pool Timeout (seconds)", EditCondition = "bEnableMesh"))
	float MeshHandleTimeoutSeconds;
	UPROPERTY(Config, EditAnywhere, Category = "Modules|Mesh", meta = (ClampMin = "1", ClampMax = "256", UIMin = "1", UIMax = "256", DisplayName = "Max Active Handles", EditCondition = "bEnableMesh"))
	int32 MaxActiveHandles;
	// A percentage, not a fraction: 20 means a fifth, so divide by 100 before multiplying a size
	// by it. For a 200 unit target, 20 gives a margin of 40 units.
	UPROPERTY(Config, EditAnywhere, Category = "Modules|Mesh", meta = (ClampMin = "1.0", ClampMax = "100.0", UIMin = "1.0", UIMax = "100.0", DisplayName = "Default Size Match Tolerance %", EditCondition = "bEnableMesh"))
	float DefaultSizeMatchTolerance;
	// Stored as plain text, which Unreal does not track as an asset reference. Moving or renaming
	// the table does not update it, and the path has to be corrected by hand.
	UPROPERTY(Config, EditAnywhere, Category = "Modules|Mesh", meta = (DisplayName = "Surface Acoustics DataTable Path", EditCondition = "bEnableMesh"))
	FString SurfaceAcousticsTablePath;

	// ---- Asset Generation ----
	UPROPERTY(Config, EditAnywhere, Category = "Asset Generation", meta = (DisplayName = "Enable Asset Generation"))
	bool bAssetGenEnabled;
	UPROPERTY(Config, EditAnywhere, Category = "Asset Generation", meta = (DisplayName = "Active Provider", EditCondition = "bAssetGenEnabled"))
	ETessaronAssetGenVendor AssetGenVendor;
	// Transient and without Config, so saving the settings does not write the key into the
	// project's ini. PasswordField hides the characters in the panel but does not encrypt the
	// string in memory. The other key, token and secret properties follow the same pattern.
	UPROPERTY(EditAnywhere, Transient, Category = "Asset Generation|Meshy", meta = (PasswordField = true, DisplayName = "Meshy API Key"))
	FString MeshyApiKey;
	UPROPERTY(Config, EditAnywhere, Category = "Asset Generation|Meshy", meta = (DisplayName = "Image Model"))
	ETessaronMeshyImageModel MeshyImageModel;
	UPROPERTY(Config, EditAnywhere, Category = "Asset Generation|Meshy", meta = (DisplayName = "3D Model"))
	ETessaronMeshy3DModel Meshy3DModel;
	// One range serves all the 3D models. Meshy T2's label gives 100 to 15k, so a target such as
	// 50000 that suits another model lies outside that one's range.
	UPROPERTY(Config, EditAnywhere, Category = "Asset Generation|Meshy", meta = (ClampMin = "100", ClampMax = "300000", UIMin = "100", UIMax = "300000", DisplayName = "Target Polycount"))
	int32 MeshyTargetPolycount;
	UPROPERTY(Config, EditAnywhere, Category = "Asset Generation|Meshy", meta = (DisplayName = "Topology"))
	ETessaronMeshyTopology MeshyTopology;
	UPROPERTY(EditAnywhere, Transient, Category = "Asset Generation|Tripo", meta = (PasswordField = true, DisplayName = "Tripo API Key (reserved)"))
	FString TripoApiKey;
	// Counted in credits. With a cap of 100 and a model costing 30 credits, three generations use
	// 90 and a fourth would bring the total to 120.
	UPROPERTY(Config, EditAnywhere, Category = "Asset Generation", meta = (ClampMin = "0", ClampMax = "100000", UIMin = "0", UIMax = "100000", DisplayName = "Session Credit Cap", EditCondition = "bAssetGenEnabled"))
	int32 AssetGenSessionCreditCap;
	// A content path held as text, so moving the folder in the editor does not update it.
	UPROPERTY(Config, EditAnywhere, Category = "Asset Generation", meta = (DisplayName = "Default Content Root", EditCondition = "bAssetGenEnabled"))
	FString AssetGenContentRoot;
	// BitmaskEnum names the enum by its full script path as a string. Renaming the enum or its
	// module compiles without complaint but leaves the panel unable to list the models. The fal.ai
	// key these models need is FalApiKey, declared in the video section.
	UPROPERTY(Config, EditAnywhere, Category = "Asset Generation|fal.ai", meta = (Bitmask, BitmaskEnum = "/Script/TessaronCore.ETessaronFalImageModel", DisplayName = "Image Models (multi-select)"))
	int32 FalImageModelsMask;
	UPROPERTY(EditAnywhere, Transient, Category = "Asset Generation|OpenAI", meta = (PasswordField = true, DisplayName = "OpenAI API Key", EditCondition = "bAssetGenEnabled"))
	FString OpenAiApiKey;
	UPROPERTY(Config, EditAnywhere, Category = "Asset Generation|OpenAI", meta = (DisplayName = "OpenAI Image Model"))
	ETessaronOpenAiImageModel OpenAiImageModel;

	// ---- Audio Generation ----
	UPROPERTY(Config, EditAnywhere, Category = "Audio Generation", meta = (DisplayName = "Enable Audio Generation"))
	bool bAudioGenEnabled;
	UPROPERTY(Config, EditAnywhere, Category = "Audio Generation", meta = (DisplayName = "Active Provider", EditCondition = "bAudioGenEnabled"))
	ETessaronAudioGenVendor AudioGenVendor;
	UPROPERTY(EditAnywhere, Transient, Category = "Audio Generation|ElevenLabs", meta = (PasswordField = true, DisplayName = "ElevenLabs API Key"))
	FString ElevenLabsApiKey;
	UPROPERTY(EditAnywhere, Transient, Category = "Audio Generation|Stable Audio", meta = (PasswordField = true, DisplayName = "Stable Audio API Key (reserved)"))
	FString StableAudioApiKey;
	UPROPERTY(EditAnywhere, Transient, Category = "Audio Generation|Fish Audio", meta = (PasswordField = true, DisplayName = "Fish Audio API Key (reserved)"))
	FString FishAudioApiKey;
	// A cap of its own, so audio credits are set apart from those of asset generation and the two
	// amounts do not add up to one limit.
	UPROPERTY(Config, EditAnywhere, Category = "Audio Generation", meta = (ClampMin = "0", ClampMax = "100000", UIMin = "0", UIMax = "100000", DisplayName = "Session Credit Cap", EditCondition = "bAudioGenEnabled"))
	int32 AudioGenSessionCreditCap;
	UPROPERTY(Config, EditAnywhere, Category = "Audio Generation", meta = (DisplayName = "Default Content Root", EditCondition = "bAudioGenEnabled"))
	FString AudioGenContentRoot;
	// The user's own confirmation, kept in their Dravik folder like the telemetry choice, never in the project.
	UPROPERTY(EditAnywhere, Transient, Category = "Audio Generation", meta = (DisplayName = "Voice Cloning Consent"))
	bool bAudioGenVoiceCloningConsent;

	// ---- Video Generation ----
	UPROPERTY(Config, EditAnywhere, Category = "Video Generation", meta = (DisplayName = "Enable Video Generation"))
	bool bVideoGenEnabled;
	UPROPERTY(Config, EditAnywhere, Category = "Video Generation", meta = (DisplayName = "Active Provider", EditCondition = "bVideoGenEnabled"))
	ETessaronVideoGenVendor VideoGenVendor;
	// The only fal.ai key in the class. Image generation through fal.ai has its model mask in the
	// Asset Generation section but no second key there.
	UPROPERTY(EditAnywhere, Transient, Category = "Video Generation|fal.ai", meta = (PasswordField = true, DisplayName = "fal.ai API Key"))
	FString FalApiKey;
	// Legacy single choice, kept only so PostInitProperties can migrate it into FalVideoModelsMask.
	UPROPERTY(Config)
	ETessaronFalVideoModel FalVideoModel;
	// The legacy property above has Config but no edit specifier, so it is loaded from the ini yet
	// hidden in the panel. Its value n corresponds to the single bit 1 << n here: a saved
	// KlingV25TurboPro, value 1, becomes mask 2. Removing that property would cut off configs that
	// still hold just the single choice.
	UPROPERTY(Config, EditAnywhere, Category = "Video Generation|fal.ai", meta = (Bitmask, BitmaskEnum = "/Script/TessaronCore.ETessaronFalVideoModel", DisplayName = "Video Models (multi-select)"))
	int32 FalVideoModelsMask;
	// Unlike the asset and audio caps, this one counts US cents: 500 means $5.00. At about 10
	// cents a second, six 8 second clips of Veo 3.1 Fast cost 480 and a seventh would reach 560.
	UPROPERTY(Config, EditAnywhere, Category = "Video Generation", meta = (ClampMin = "0", ClampMax = "1000000", UIMin = "0", UIMax = "1000000", DisplayName = "Session Credit Cap (USD cents)", EditCondition = "bVideoGenEnabled"))
	int32 VideoGenSessionCreditCap;
	UPROPERTY(Config, EditAnywhere, Category = "Video Generation", meta = (DisplayName = "Default Video Content Root", EditCondition = "bVideoGenEnabled"))
	FString VideoGenContentRoot;
	// Reference images get a root of their own, so they can be kept apart from the finished videos
	// under VideoGenContentRoot.
	UPROPERTY(Config, EditAnywhere, Category = "Video Generation", meta = (DisplayName = "Reference Images Content Root", EditCondition = "bVideoGenEnabled"))
	FString VideoReferencesContentRoot;

	// ---- Asset Import ----
	UPROPERTY(Config, EditAnywhere, Category = "Asset Import", meta = (DisplayName = "Enable Asset Import"))
	bool bAssetImportEnabled;
	// The only Sketchfab credential declared here; the Blender section has a switch for Sketchfab
	// but no token beside it.
	UPROPERTY(EditAnywhere, Transient, Category = "Asset Import|Sketchfab", meta = (PasswordField = true, DisplayName = "Sketchfab API Token"))
	FString SketchfabApiToken;
	UPROPERTY(Config, EditAnywhere, Category = "Asset Import", meta = (DisplayName = "Default Content Root"))
	FString AssetImportContentRoot;
	UPROPERTY(Config, EditAnywhere, Category = "Asset Import|Poly Haven", meta = (DisplayName = "Enable Poly Haven"))
	bool bPolyHavenEnabled;
	// Free text without a drop-down, so the panel accepts any string and whoever builds the
	// request has to deal with a resolution the service does not offer. The other resolution
	// settings of Poly Haven and ambientCG work the same way.
	UPROPERTY(Config, EditAnywhere, Category = "Asset Import|Poly Haven", meta = (DisplayName = "Model Resolution"))
	FString PolyHavenModelResolution;
	UPROPERTY(Config, EditAnywhere, Category = "Asset Import|Poly Haven", meta = (DisplayName = "Texture Resolution"))
	FString PolyHavenTextureResolution;
	UPROPERTY(Config, EditAnywhere, Category = "Asset Import|Poly Haven", meta = (DisplayName = "HDRI Resolution"))
	FString PolyHavenHDRIResolution;
	UPROPERTY(Config, EditAnywhere, Category = "Asset Import|ambientCG", meta = (DisplayName = "Enable ambientCG"))
	bool bAmbientCGEnabled;
	UPROPERTY(Config, EditAnywhere, Category = "Asset Import|ambientCG", meta = (DisplayName = "Texture Resolution"))
	FString AmbientCGTextureResolution;
	UPROPERTY(Config, EditAnywhere, Category = "Asset Import|ambientCG", meta = (DisplayName = "HDRI Resolution"))
	FString AmbientCGHDRIResolution;
	UPROPERTY(Config, EditAnywhere, Category = "Asset Import|Quaternius", meta = (DisplayName = "Enable Quaternius"))
	bool bQuaterniusEnabled;
	// Limits one pack at a time, so importing three packs with a value of 100 can still bring in
	// up to 300 files.
	UPROPERTY(Config, EditAnywhere, Category = "Asset Import|Quaternius", meta = (ClampMin = "1", ClampMax = "500", UIMin = "1", UIMax = "500", DisplayName = "Max Files Per Pack"))
	int32 QuaterniusMaxFilesPerPack;
	UPROPERTY(Config, EditAnywhere, Category = "Asset Import|VRoid Hub", meta = (DisplayName = "Enable VRoid Hub"))
	bool bVRoidHubEnabled;
	UPROPERTY(Config, EditAnywhere, Category = "Asset Import|VRoid Hub", meta = (DisplayName = "Use Loopback Redirect (vs paste-code OOB)"))
	bool bVRoidHubUseLoopback;
	// The ID is saved in the shared config while its secret, the next property, is kept per user.
	// A colleague who opens the project therefore gets the ID without the secret, and code using
	// the pair must cope with half of it being empty.
	UPROPERTY(Config, EditAnywhere, AdvancedDisplay, Category = "Asset Import|VRoid Hub", meta = (DisplayName = "VRoid Hub Application ID (override)"))
	FString VRoidHubApplicationIdOverride;
	UPROPERTY(EditAnywhere, Transient, AdvancedDisplay, Category = "Asset Import|VRoid Hub", meta = (PasswordField = true, DisplayName = "VRoid Hub Application Secret (override)"))
	FString VRoidHubApplicationSecretOverride;
	UPROPERTY(Config, EditAnywhere, Category = "Asset Import", meta = (DisplayName = "Enable Fab (experimental)"))
	bool bFabEnabled;
	UPROPERTY(Config, EditAnywhere, Category = "Asset Import", meta = (DisplayName = "Keep Fab session alive"))
	bool bFabKeepAlive;
	// Split like the VRoid Hub pair: the client ID travels with the project and the client secret
	// stays with the user.
	UPROPERTY(Config, EditAnywhere, AdvancedDisplay, Category = "Asset Import", meta = (DisplayName = "Epic OAuth Client ID (override)"))
	FString FabEpicClientIdOverride;
	UPROPERTY(EditAnywhere, Transient, AdvancedDisplay, Category = "Asset Import", meta = (PasswordField = true, DisplayName = "Epic OAuth Client Secret (override)"))
	FString FabEpicClientSecretOverride;

	// ---- Blender ----
	UPROPERTY(Config, EditAnywhere, Category = "Blender", meta = (DisplayName = "Enable Blender Module"))
	bool bEnableBlender;
	UPROPERTY(Config, EditAnywhere, Category = "Blender", meta = (FilePathFilter = "", DisplayName = "Blender Executable"))
	FString BlenderExecutablePath;
	// Kept as text, so compare it number by number. Plain string order would put 4.10 before 4.9.
	UPROPERTY(Config, EditAnywhere, Category = "Blender", meta = (DisplayName = "Minimum Blender Version"))
	FString MinBlenderVersion;
	// Stored in the shared config like its neighbours, so the choice applies to everyone who opens
	// the project.
	UPROPERTY(Config, EditAnywhere, Category = "Blender", meta = (DisplayName = "Allow Blender Download"))
	bool bBlenderAllowDownload;
	// Independent of bBlenderAllowDownload as far as the panel goes: there is no EditCondition
	// between them, so both values have to be considered where a download is decided.
	UPROPERTY(Config, EditAnywhere, AdvancedDisplay, Category = "Blender", meta = (DisplayName = "Auto-Approve Blender Download (CI only)"))
	bool bBlenderAutoApproveDownload;
	// In seconds, from half a minute up to 86400, which is one day.
	UPROPERTY(Config, EditAnywhere, Category = "Blender", meta = (ClampMin = "30", ClampMax = "86400", UIMin = "30", UIMax = "86400", DisplayName = "Worker Idle Timeout (s)"))
	int32 BlenderWorkerIdleSeconds;
	UPROPERTY(Config, EditAnywhere, Category = "Blender", meta = (DisplayName = "GUI Uses User Preferences"))
	bool bBlenderGuiUseUserPrefs;
	// Separate from bPolyHavenEnabled in the import section, so the provider can be on for Blender
	// and off for direct import, or the reverse.
	UPROPERTY(Config, EditAnywhere, Category = "Blender|Providers", meta = (DisplayName = "Enable Poly Haven (in Blender)"))
	bool bBlenderEnablePolyHaven;
	UPROPERTY(Config, EditAnywhere, Category = "Blender|Providers", meta = (DisplayName = "Enable Sketchfab (in Blender)"))
	bool bBlenderEnableSketchfab;
	UPROPERTY(Config, EditAnywhere, Category = "Blender|Providers", meta = (DisplayName = "Enable Poly Pizza (in Blender)"))
	bool bBlenderEnablePolyPizza;
	UPROPERTY(EditAnywhere, Transient, Category = "Blender|Providers", meta = (PasswordField = true, DisplayName = "Poly Pizza API Key", EditCondition = "bBlenderEnablePolyPizza"))
	FString BlenderPolyPizzaApiKey;
	UPROPERTY(Config, EditAnywhere, Category = "Blender|Providers", meta = (DisplayName = "Enable Hyper3D Rodin (in Blender)"))
	bool bBlenderEnableHyper3D;
	// The string in GetOptions must match the static function declared above letter for letter,
	// since it is looked up by name at run time.
	UPROPERTY(Config, EditAnywhere, Category = "Blender|Providers", meta = (GetOptions = "GetBlenderHyper3DModes", DisplayName = "Hyper3D Mode", EditCondition = "bBlenderEnableHyper3D"))
	FString BlenderHyper3DMode;
	UPROPERTY(EditAnywhere, Transient, Category = "Blender|Providers", meta = (PasswordField = true, DisplayName = "Hyper3D API Key", EditCondition = "bBlenderEnableHyper3D"))
	FString BlenderHyper3DApiKey;
	UPROPERTY(Config, EditAnywhere, Category = "Blender|Providers", meta = (DisplayName = "Enable Hunyuan3D (in Blender)"))
	bool bBlenderEnableHunyuan3D;
	UPROPERTY(Config, EditAnywhere, Category = "Blender|Providers", meta = (GetOptions = "GetBlenderHunyuan3DModes", DisplayName = "Hunyuan3D Mode", EditCondition = "bBlenderEnableHunyuan3D"))
	FString BlenderHunyuan3DMode;
	// Saved in the project's shared config, unlike the SecretId and SecretKey that go with it, so
	// the address must not carry credentials of its own.
	UPROPERTY(Config, EditAnywhere, Category = "Blender|Providers", meta = (DisplayName = "Hunyuan3D API URL", EditCondition = "bBlenderEnableHunyuan3D"))
	FString BlenderHunyuan3DApiUrl;
	// Masked and kept per user just like the SecretKey, so both halves of the pair are missing on
	// a machine where the user has not entered them.
	UPROPERTY(EditAnywhere, Transient, Category = "Blender|Providers", meta = (PasswordField = true, DisplayName = "Hunyuan3D SecretId", EditCondition = "bBlenderEnableHunyuan3D"))
	FString BlenderHunyuan3DSecretId;
	UPROPERTY(EditAnywhere, Transient, Category = "Blender|Providers", meta = (PasswordField = true, DisplayName = "Hunyuan3D SecretKey", EditCondition = "bBlenderEnableHunyuan3D"))
	FString BlenderHunyuan3DSecretKey;

	// Content licences the import actions accept; not stored.
	TArray<FString> AssetImportAcceptedLicenses;
};
