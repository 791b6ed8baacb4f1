// The core module's start-up order and what its shut-down undoes, through the module manager.
#include "CoreModuleFixture.h"
#include "Seams/TessaronAssetGenSeam.h"
#include "Seams/TessaronAssetImportSeam.h"
#include "PropertyEditorModule.h"
#include "Settings/EditorLoadingSavingSettings.h"
#include "TessaronHttpServer.h"
#include "UObject/Class.h"
#include "TessaronToolRegistry.h"

#include <functional>

using namespace CoreModuleTest;

namespace
{
	bool SettingsLayoutRegistered()
	{
		FPropertyEditorModule* PropertyEditor = FModuleManager::GetModulePtr<FPropertyEditorModule>(TEXT("PropertyEditor"));
		return PropertyEditor != nullptr && PropertyEditor->FindCustomClassLayout(UTessaronSettings::StaticClass()->GetFName()).IsBound();
	}

	bool Registered(const TCHAR* Namespace)
	{
		return FTessaronToolRegistry::Get().GetNamespaces().ContainsByPredicate([Namespace](const FString& Name)
		{
			return Name.Equals(Namespace, ESearchCase::IgnoreCase);
		});
	}

	struct FProviderState
	{
		bool bMeshy, bElevenLabs, bFal, bSketchfab, bPolyHaven, bAmbientCG, bQuaternius, bVRoid, bFab;

		static FProviderState Now()
		{
			FTessaronAssetImportRegistry& Import = FTessaronAssetImportRegistry::Get();
			return {
				FTessaronAssetGenRegistry::Get().HasProvider(TEXT("meshy")),
				FTessaronAudioGenRegistry::Get().HasProvider(TEXT("elevenlabs")),
				FTessaronVideoGenRegistry::Get().HasProvider(TEXT("fal_ai")),
				(Import.ResolveById(TEXT("sketchfab")) != nullptr), (Import.ResolveById(TEXT("polyhaven")) != nullptr), (Import.ResolveById(TEXT("ambientcg")) != nullptr),
				(Import.ResolveById(TEXT("quaternius")) != nullptr), (Import.ResolveById(TEXT("vroidhub")) != nullptr), (Import.ResolveById(TEXT("fab")) != nullptr),
			};
		}
	};
}

// Each row starts the module once in one environment and checks how far start-up went.
TEST_F(FCoreModuleTest, StartupModesTable)
{
	const std::string Banner = "Dravik 0.35.0 — Core module initializing [DRAVIK_BUILD_KIND=release]";
	struct FCase
	{
		const char* Label;
		std::function<void()> Arrange;
		bool bToolsAndProviders;
		bool bServer;
		std::vector<std::string> InOrder;
		std::vector<std::string> Absent;
	};
	const std::vector<FCase> Cases = {
		// A descriptor that lists the core module alone: no sibling can have failed to load. (The shipped one also
		// lists the toolset module, which loads in an earlier phase than the core in an editor; this test loads the
		// core alone.)
		{ "editor",
			[this]
			{
				WriteFileBytes(PluginDir / "Dravik.uplugin",
					"{\"FileVersion\":3,\"VersionName\":\"0.35.0\",\"Modules\":[{\"Name\":\"TessaronCore\",\"Type\":\"Editor\",\"LoadingPhase\":\"PostEngineInit\"}]}");
				ASSERT_TRUE(StandIn::AddPluginFromDescriptor(Str((PluginDir / "Dravik.uplugin").string())));
			},
			true, true,
			{ Banner, "Dravik skills installed: user=", "Dravik python probe: host=", "Namespace 'pie' marked disabled",
				"Dravik MCP server listening on port", "Sentinel file written: " },
			{ "module failed to load", "commandlet detected", "skipping HTTP listener startup" } },
		{ "a sibling module of the plug-in did not load",
			[this]
			{
				WriteFileBytes(PluginDir / "Dravik.uplugin",
					"{\"FileVersion\":3,\"VersionName\":\"0.35.0\",\"Modules\":[{\"Name\":\"TessaronCore\",\"Type\":\"Editor\",\"LoadingPhase\":\"PostEngineInit\"},"
					"{\"Name\":\"TessaronMesh\",\"Type\":\"Editor\",\"LoadingPhase\":\"Default\"}]}");
				ASSERT_TRUE(StandIn::AddPluginFromDescriptor(Str((PluginDir / "Dravik.uplugin").string())));
			},
			true, true,
			{ Banner, "Dravik: 'TessaronMesh' module failed to load.", "Dravik skills installed: user=", "Sentinel file written: " },
			{ "'TessaronCore' module failed to load", "'TessaronAudio' module failed to load" } },
		{ "commandlet", [] { StandIn::SetRunningCommandlet(true); }, false, false,
			{ Banner, "Dravik — commandlet detected, skipping MCP server startup" },
			{ "Dravik skills installed", "Dravik python probe", "Namespace 'pie'", "listening on port" } },
		{ "server off in settings", [] { GetMutableDefault<UTessaronSettings>()->bMcpServerEnabled = false; }, true, false,
			{ Banner, "Namespace 'pie' marked disabled", "Dravik — MCP server disabled in settings (bMcpServerEnabled=false), skipping HTTP listener startup" },
			{ "listening on port", "-NoDravikMcp" } },
		{ "-NoDravikMcp", [] { FCommandLine::Set(TEXT("-NoDravikMcp")); }, true, false,
			{ Banner, "Dravik — -NoDravikMcp on the command line, skipping HTTP listener startup" },
			{ "listening on port" } },
		{ "-NoTessaronMcp names the same switch", [] { FCommandLine::Set(TEXT("-nullrhi -NoTessaronMcp")); }, true, false,
			{ Banner, "Dravik — -NoDravikMcp on the command line, skipping HTTP listener startup" },
			{ "listening on port" } },
		{ "pie input enabled", [] { GetMutableDefault<UTessaronSettings>()->bEnablePieInput = true; }, true, true,
			{ Banner, "Dravik MCP server listening on port" },
			{ "Namespace 'pie' marked disabled" } },
	};

	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		Case.Arrange();
		const fs::path Sidecar = Utf8(UTessaronSettings::GetOfflineNamespacesSidecarPath());
		fs::remove(Sidecar);
		StandIn::FLogCapture Log;
		FTessaronCoreModule* Module = LoadCore();
		ASSERT_NE(Module, nullptr);

		// The settings page and the sidecar come before the commandlet check, so commandlets get them too.
		EXPECT_TRUE(SettingsLayoutRegistered());
		EXPECT_TRUE(fs::exists(Sidecar)) << Sidecar;
		EXPECT_TRUE(Sidecar.string().rfind(PluginDir.string(), 0) == 0) << Sidecar;
		EXPECT_TRUE(LinesInOrder(Log, Case.InOrder));
		for (const std::string& Text : Case.Absent)
		{
			EXPECT_FALSE(Log.Contains(Str(Text))) << Text;
		}
		EXPECT_EQ(Registered(TEXT("dravik")), Case.bToolsAndProviders);
		EXPECT_EQ(FTessaronToolRegistry::Get().GetActions(TEXT("dravik")).Num(), Case.bToolsAndProviders ? 8 : 0);
		const FProviderState Providers = FProviderState::Now();
		for (bool bHeld : { Providers.bMeshy, Providers.bElevenLabs, Providers.bSketchfab, Providers.bPolyHaven, Providers.bAmbientCG, Providers.bQuaternius })
		{
			EXPECT_EQ(bHeld, Case.bToolsAndProviders);
		}

		FTessaronHttpServer* Server = Module->GetHttpServer();
		EXPECT_EQ(Server != nullptr, Case.bServer);
		EXPECT_EQ(fs::exists(InstanceFile()), Case.bServer);
		if (Case.bServer && Server != nullptr)
		{
			EXPECT_TRUE(Server->IsRunning());
			EXPECT_EQ(Server->GetPort(), BasePort);
			EXPECT_TRUE(FTessaronHttpServer::ProbePort(BasePort));
			const TSharedPtr<FJsonObject> Instance = FTessaronJsonUtils::Parse(Str(ReadFileBytes(InstanceFile())));
			ASSERT_TRUE(Instance.IsValid());
			EXPECT_EQ(Instance->GetIntegerField(TEXT("pid")), getpid());
			EXPECT_EQ(Instance->GetIntegerField(TEXT("port")), BasePort);
			EXPECT_EQ(Utf8(Instance->GetStringField(TEXT("version"))), "0.35.0");
			EXPECT_EQ(Utf8(Instance->GetStringField(TEXT("host"))), "127.0.0.1");
		}

		UnloadCore();
		EXPECT_FALSE(SettingsLayoutRegistered());
		StandIn::SetRunningCommandlet(false);
		FCommandLine::Set(TEXT(""));
		GetMutableDefault<UTessaronSettings>()->bMcpServerEnabled = true;
		GetMutableDefault<UTessaronSettings>()->bEnablePieInput = false;
	}
}

TEST_F(FCoreModuleTest, ShutdownUndoesStartup)
{
	FTessaronCoreModule* Module = LoadCore();
	ASSERT_NE(Module, nullptr);
	ASSERT_NE(Module->GetHttpServer(), nullptr);
	ASSERT_TRUE(fs::exists(InstanceFile()));
	// A namespace of another module survives the core module's shut-down.
	FTessaronToolRegistry::Get().RegisterAction(TEXT("import"), TEXT("probe_only"), TEXT("Registered by the test."), EchoHandler(), nullptr, FString());

	StandIn::FLogCapture Log;
	UnloadCore();

	EXPECT_FALSE(FTessaronCoreModule::IsAvailable());
	EXPECT_FALSE(fs::exists(InstanceFile()));
	EXPECT_TRUE(LinesInOrder(Log, { "Sentinel file removed: ", "Tessaron MCP server stopped", "Unregistered namespace: dravik (8 actions)",
		"Dravik — Core module shut down" }));
	EXPECT_FALSE(Registered(TEXT("dravik")));
	EXPECT_FALSE(FTessaronToolRegistry::Get().HasAction(TEXT("dravik"), TEXT("status")));
	EXPECT_TRUE(FTessaronToolRegistry::Get().HasAction(TEXT("import"), TEXT("probe_only")));

	// The import namespace and the vroidhub, fab and fal_ai providers stay until the process ends.
	const FProviderState Providers = FProviderState::Now();
	EXPECT_FALSE(Providers.bMeshy);
	EXPECT_FALSE(Providers.bElevenLabs);
	EXPECT_FALSE(Providers.bSketchfab);
	EXPECT_FALSE(Providers.bPolyHaven);
	EXPECT_FALSE(Providers.bAmbientCG);
	EXPECT_FALSE(Providers.bQuaternius);
	EXPECT_TRUE(Providers.bFal);
	EXPECT_TRUE(Providers.bVRoid);
	EXPECT_TRUE(Providers.bFab);
	FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("import"));

	// A second start after the shut-down comes up again on the same port.
	ASSERT_NE(LoadCore(), nullptr);
	EXPECT_TRUE(Registered(TEXT("dravik")));
	EXPECT_TRUE(fs::exists(InstanceFile()));
}

// Every action turns the editor's auto-reimport switches off and puts them back 3 and 9 s later. An
// unload inside that time must not leave them off, and no restore may run after the module is gone.
TEST_F(FCoreModuleTest, ShutdownPutsBackTheReimportSwitchesAnActionTurnedOff)
{
	FCommandLine::Set(TEXT("-NoDravikMcp"));
	StandIn::UseVirtualClock();
	UEditorLoadingSavingSettings* Reimport = GetMutableDefault<UEditorLoadingSavingSettings>();
	Reimport->bPromptBeforeAutoImporting = true;
	Reimport->bMonitorContentDirectories = true;
	ASSERT_NE(LoadCore(), nullptr);
	StandIn::PumpGameThread();

	ASSERT_TRUE(FTessaronToolRegistry::Get().ExecuteAction(TEXT("dravik"), TEXT("status"), Json("{}")).bSuccess);
	ASSERT_FALSE(Reimport->bPromptBeforeAutoImporting) << "still off just after the action";
	ASSERT_FALSE(Reimport->bMonitorContentDirectories);
	StandIn::AdvanceClock(4.0);
	StandIn::PumpGameThread();
	ASSERT_TRUE(Reimport->bPromptBeforeAutoImporting);
	ASSERT_FALSE(Reimport->bMonitorContentDirectories) << "the second restore is still pending";

	UnloadCore();
	EXPECT_TRUE(Reimport->bPromptBeforeAutoImporting);
	EXPECT_TRUE(Reimport->bMonitorContentDirectories) << "the user's value is back at unload";

	// The cancelled restore never fires: a user who switches monitoring off afterwards keeps it off.
	Reimport->bMonitorContentDirectories = false;
	StandIn::AdvanceClock(30.0);
	EXPECT_EQ(StandIn::PumpGameThread(), 0);
	EXPECT_FALSE(Reimport->bMonitorContentDirectories);
	Reimport->bMonitorContentDirectories = true;
}

TEST_F(FCoreModuleTest, PieActionsFailWithTheDisabledReason)
{
	ASSERT_NE(LoadCore(), nullptr);
	const FTessaronActionResult Result = FTessaronToolRegistry::Get().ExecuteAction(TEXT("pie"), TEXT("press_key"), Json("{}"));
	EXPECT_FALSE(Result.bSuccess);
	EXPECT_EQ(Result.ErrorCode, -32601);
	EXPECT_EQ(Utf8(Result.ErrorMessage), "PIE input simulation is disabled. Enable in Project Settings → Plugins → Dravik → Modules → bEnablePieInput.");
}

// The Fab keep-alive ticks every 1800 s while the module is up and is gone after shut-down (nobody is
// signed in to Fab in this build, so each tick only looks and returns).
TEST_F(FCoreModuleTest, FabKeepAliveTickerLivesWithTheModule)
{
	FCommandLine::Set(TEXT("-NoDravikMcp"));
	StandIn::UseVirtualClock();
	ASSERT_NE(LoadCore(), nullptr);
	StandIn::PumpGameThread();

	StandIn::AdvanceClock(1799.0);
	EXPECT_EQ(StandIn::PumpGameThread(), 0);
	StandIn::AdvanceClock(1.0);
	EXPECT_EQ(StandIn::PumpGameThread(), 1);
	StandIn::AdvanceClock(1800.0);
	EXPECT_EQ(StandIn::PumpGameThread(), 1);

	UnloadCore();
	StandIn::AdvanceClock(3600.0);
	EXPECT_EQ(StandIn::PumpGameThread(), 0);
}
