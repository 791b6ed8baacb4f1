#include "TessaronCoreModule.h"

#include "Async/Async.h"
#include "Misc/CommandLine.h"
#include "Misc/DateTime.h"
#include "Misc/Parse.h"
#include "Modules/ModuleManager.h"
#include "PropertyEditorModule.h"
#include "Seams/TessaronAssetGenSeam.h"
#include "Seams/TessaronAssetImportSeam.h"
#include "AssetImport/Providers/VRoidHubAuth.h"
#include "AssetImport/Providers/VRoidHubMenu.h"
#include "PIE/TessaronPieInputActions.h"
#include "ClientSetup/TessaronClientSetup.h"
#include "TessaronCoreTools.h"
#include "Registry/TessaronDiscoverTool.h"
#include "Registry/TessaronGuideTool.h"
#include "TessaronHttpServer.h"
#include "TessaronIntegrationLoader.h"
#include "TessaronLog.h"
#include "TessaronParamSchema.h"
#include "TessaronPortChoice.h"
#include "TessaronScopedGuards.h"
#include "TessaronSettings.h"
#include "Settings/TessaronSettingsCustomization.h"
#include "TessaronStartupProbes.h"
#include "TessaronToolRegistry.h"
#include "TessaronVersion.h"
#include "UObject/Class.h"

namespace
{
	const FName CoreModuleName(TEXT("TessaronCore"));
	const FName PropertyEditorModuleName(TEXT("PropertyEditor"));

	using TessaronPortChoice::DefaultServerPort;
	constexpr int32 DefaultPortScanRange = 16;
	constexpr float FabKeepAliveIntervalSeconds = 1800.0f;
	// A stored Fab token that lives longer than this needs no refresh yet.
	constexpr double FabRefreshMarginSeconds = 2700.0;

	void RefreshFabTokenInBackground()
	{
		AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask, []()
		{
			FFabAccount Account;
			if (!TessaronFabAuth::LoadAccount(Account))
			{
				return;
			}
			FString Error;
			if (!TessaronFabAuth::Refresh(Account, Error))
			{
				UE_LOG(LogTessaron, Verbose, TEXT("Fab keep-alive: periodic refresh failed: %s"), *Error);
			}
		});
	}

	bool TickFabKeepAlive(float DeltaTime)
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		if ((Settings != nullptr && !Settings->bFabKeepAlive) || !TessaronFabAuth::IsLoggedIn())
		{
			return true;
		}
		FFabAccount Account;
		if (TessaronFabAuth::LoadAccount(Account)
			&& Account.AccessExpiresUtc > FDateTime::UtcNow() + FTimespan::FromSeconds(FabRefreshMarginSeconds))
		{
			return true;
		}
		RefreshFabTokenInBackground();
		return true;
	}
}

FTessaronCoreModule::FTessaronCoreModule() = default;

FTessaronCoreModule::~FTessaronCoreModule()
{
	StopFabKeepAlive();
}

FTessaronCoreModule& FTessaronCoreModule::Get()
{
	return FModuleManager::LoadModuleChecked<FTessaronCoreModule>(CoreModuleName);
}

bool FTessaronCoreModule::IsAvailable()
{
	return FModuleManager::Get().IsModuleLoaded(CoreModuleName);
}

FTessaronHttpServer* FTessaronCoreModule::GetHttpServer() const
{
	return HttpServer.Get();
}

void FTessaronCoreModule::StartupModule()
{
	UE_LOG(LogTessaron, Log, TEXT("Dravik %s — Core module initializing [%s]"), Tessaron::PluginVersion, GetTessaronBuildKindMarker());

	DiagnoseSiblingModuleFailures();

	FPropertyEditorModule& PropertyEditor = FModuleManager::LoadModuleChecked<FPropertyEditorModule>(PropertyEditorModuleName);
	PropertyEditor.RegisterCustomClassLayout(UTessaronSettings::StaticClass()->GetFName(),
		FOnGetDetailCustomizationInstance::CreateStatic(&FTessaronSettingsCustomization::MakeInstance));

	TessaronIntegrations::Initialize();
	NormalizeFutureMtimesIfNeeded();
	UTessaronSettings::WriteOfflineNamespacesSidecar();

	if (IsRunningCommandlet())
	{
		UE_LOG(LogTessaron, Log, TEXT("Dravik — commandlet detected, skipping MCP server startup"));
		return;
	}

	// Before the skill probe, so the server's instructions see skills installed just now.
	TessaronClientSetup::RunAtStartup();
	TessaronStartupProbes::RunSkillProbeAtStartup();
	TessaronStartupProbes::RunPythonProbeAtStartup();

	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	RegisterCoreTools();

	FTessaronAssetGenRegistry::Get().RegisterProvider(MakeUnique<FMeshyAssetGenProvider>());
	FTessaronAssetGenActions::Register(Registry);
	FTessaronAssetGen3DActions::Register(Registry);
	FTessaronAssetGenFalActions::Register(Registry);

	FTessaronAudioGenRegistry::Get().RegisterProvider(MakeUnique<FElevenLabsAudioGenProvider>());
	FTessaronAudioGenActions::Register(Registry);

	FTessaronVideoGenRegistry::Get().RegisterProvider(MakeUnique<FFalVideoGenProvider>());

	FTessaronAssetImportRegistry& ImportRegistry = FTessaronAssetImportRegistry::Get();
	ImportRegistry.RegisterProvider(MakeUnique<FSketchfabAssetImportProvider>());
	ImportRegistry.RegisterProvider(MakeUnique<FPolyHavenAssetImportProvider>());
	ImportRegistry.RegisterProvider(MakeUnique<FAmbientCGAssetImportProvider>());
	ImportRegistry.RegisterProvider(MakeUnique<FQuaterniusAssetImportProvider>());
	ImportRegistry.RegisterProvider(MakeUnique<FVRoidAssetImportProvider>());
	ImportRegistry.RegisterProvider(MakeUnique<FFabAssetImportProvider>());
	FTessaronAssetImportActions::Register(Registry);

	StartFabKeepAlive();
	TessaronAssetImport::VRoidHubMenu::Register();

	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (Settings != nullptr && Settings->bEnablePieInput)
	{
		FTessaronPieInputActions::Register(Registry);
		FTessaronPieInputActions::RegisterPieEndHook();
	}
	else
	{
		Registry.MarkNamespaceDisabled(TEXT("pie"),
			TEXT("PIE input simulation is disabled. Enable in Project Settings → Plugins → Dravik → Modules → bEnablePieInput."));
	}

	PruneStaleSentinels();

	if (Settings != nullptr && !Settings->bMcpServerEnabled)
	{
		UE_LOG(LogTessaron, Log, TEXT("Dravik — MCP server disabled in settings (bMcpServerEnabled=false), skipping HTTP listener startup"));
		return;
	}
	if (FParse::Param(FCommandLine::Get(), TEXT("NoDravikMcp")) || FParse::Param(FCommandLine::Get(), TEXT("NoTessaronMcp")))
	{
		UE_LOG(LogTessaron, Log, TEXT("Dravik — -NoDravikMcp on the command line, skipping HTTP listener startup"));
		return;
	}

	const int32 BasePort = Settings != nullptr ? TessaronPortChoice::UsableServerPort(Settings->ServerPort) : DefaultServerPort;
	const bool bAutoSelect = Settings != nullptr ? Settings->bAutoSelectPort : true;
	const int32 ScanRange = Settings != nullptr ? Settings->PortScanRange : DefaultPortScanRange;
	const int32 Port = bAutoSelect ? ChooseServerPort(BasePort, ScanRange) : BasePort;

	HttpServer = MakeUnique<FTessaronHttpServer>();
	const int32 StartedPort = StartServerWalkingRange(Port, BasePort, ScanRange, bAutoSelect);
	if (StartedPort == 0)
	{
		return;
	}

	BoundPort = StartedPort;
	WriteSentinelFile(BoundPort);
	TessaronAssetImport::VRoidHubAuth::InitializeWebRoutes();
}

int32 FTessaronCoreModule::StartServerWalkingRange(int32 Port, int32 BasePort, int32 ScanRange, bool bAutoSelect)
{
	if (HttpServer->Start(Port))
	{
		return Port;
	}

	int32 AttemptedPort = Port;
	if (bAutoSelect)
	{
		// Another process may take the chosen port between the probe and the bind: try the rest of the range.
		const int32 LastCandidate = TessaronPortChoice::LastPortOfRange(BasePort, ScanRange);
		for (int64 NextPort = static_cast<int64>(Port) + 1; NextPort <= LastCandidate; ++NextPort)
		{
			const int32 Candidate = static_cast<int32>(NextPort);
			if (FTessaronHttpServer::ProbePort(Candidate))
			{
				continue;
			}
			UE_LOG(LogTessaron, Warning, TEXT("Port %d bind failed — advancing to %d"), AttemptedPort, Candidate);
			AttemptedPort = Candidate;
			if (HttpServer->Start(Candidate))
			{
				return Candidate;
			}
		}
	}

	UE_LOG(LogTessaron, Error, TEXT("Failed to start MCP server on port %d"), AttemptedPort);
	return 0;
}

void FTessaronCoreModule::ShutdownModule()
{
	RemoveSentinelFile();

	if (FModuleManager::Get().IsModuleLoaded(PropertyEditorModuleName))
	{
		FModuleManager::GetModuleChecked<FPropertyEditorModule>(PropertyEditorModuleName).UnregisterCustomClassLayout(UTessaronSettings::StaticClass()->GetFName());
	}

	StopFabKeepAlive();
	TessaronIntegrations::Shutdown();
	TessaronAssetImport::VRoidHubAuth::ShutdownWebRoutes();
	TessaronAssetImport::VRoidHubMenu::Unregister();

	if (HttpServer)
	{
		HttpServer->Stop();
		HttpServer.Reset();
	}

	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	Registry.UnregisterNamespace(TEXT("dravik"));
	Registry.UnregisterNamespace(TEXT("asset"));
	Registry.UnregisterNamespace(TEXT("pie"));
	FTessaronPieInputActions::UnregisterPieEndHook();

	// The import namespace and the vroidhub, fab and fal_ai providers stay until the process ends.
	FTessaronAssetGenRegistry::Get().UnregisterProvider(TEXT("meshy"));
	FTessaronAudioGenRegistry::Get().UnregisterProvider(TEXT("elevenlabs"));
	FTessaronAssetImportRegistry& ImportRegistry = FTessaronAssetImportRegistry::Get();
	ImportRegistry.UnregisterProvider(TEXT("sketchfab"));
	ImportRegistry.UnregisterProvider(TEXT("polyhaven"));
	ImportRegistry.UnregisterProvider(TEXT("ambientcg"));
	ImportRegistry.UnregisterProvider(TEXT("quaternius"));

	FTessaronGenCreditPool::Get().ResetSession();

	// Restores still pending from the last actions would run after this code is gone, and without them
	// the user's auto-reimport switches would stay off: put them back now.
	Tessaron::Diagnostics::FlushReimportPromptRestores();

	UE_LOG(LogTessaron, Log, TEXT("Dravik — Core module shut down"));
}

void FTessaronCoreModule::RestartHttpServer()
{
	if (!IsAvailable())
	{
		UE_LOG(LogTessaron, Warning, TEXT("Dravik.Restart: TessaronCore module not loaded"));
		return;
	}
	FTessaronCoreModule& Module = FModuleManager::GetModuleChecked<FTessaronCoreModule>(CoreModuleName);
	if (!Module.HttpServer)
	{
		UE_LOG(LogTessaron, Warning, TEXT("Dravik.Restart: HTTP server instance missing"));
		return;
	}

	int32 Port = DefaultServerPort;
	if (Module.BoundPort > 0)
	{
		Port = Module.BoundPort;
	}
	else if (const UTessaronSettings* Settings = UTessaronSettings::Get())
	{
		Port = TessaronPortChoice::UsableServerPort(Settings->ServerPort);
	}

	UE_LOG(LogTessaron, Log, TEXT("Dravik.Restart: restarting HTTP server on port %d"), Port);
	if (Module.HttpServer->Restart(Port))
	{
		Module.WriteSentinelFile(Port);
		UE_LOG(LogTessaron, Log, TEXT("Dravik.Restart: success"));
	}
	else
	{
		UE_LOG(LogTessaron, Error, TEXT("Dravik.Restart: failed to rebind port %d"), Port);
	}
}

void FTessaronCoreModule::RegisterCoreTools()
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const FString Namespace = TEXT("dravik");

	Registry.RegisterAction(Namespace, TEXT("discover"), TessaronDiscoverTool::Description,
		FTessaronActionHandler::CreateStatic(&TessaronDiscoverTool::HandleDiscover), TessaronDiscoverTool::BuildParamSchema(), FString());

	Registry.RegisterAction(Namespace, TEXT("status"),
		TEXT("Get Tessaron server health: version, uptime, port, registered action count, module status."),
		FTessaronActionHandler::CreateStatic(&TessaronCoreTools::HandleStatus), nullptr, FString());

	TSharedPtr<FJsonObject> UpdateSchema = MakeShared<FJsonObject>();
	{
		TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(TEXT("type"), TEXT("string"));
		Entry->SetStringField(TEXT("description"), TEXT("'check' to compare versions, 'install' to download and stage update"));
		Entry->SetStringField(TEXT("default"), TEXT("check"));
		UpdateSchema->SetObjectField(TEXT("action"), Entry);
	}
	Registry.RegisterAction(Namespace, TEXT("update"), TEXT("Check for or install Dravik updates from the Dravik release server."),
		FTessaronActionHandler::CreateStatic(&TessaronCoreTools::HandleUpdate), UpdateSchema, FString());

	TSharedPtr<FJsonObject> ReindexSchema = MakeShared<FJsonObject>();
	Tessaron::AddSchemaParam(ReindexSchema, TEXT("force"), TEXT("boolean"),
		TEXT("Wipe and rebuild the whole project index instead of the incremental delta"), false, TEXT("false"), true);
	Registry.RegisterAction(Namespace, TEXT("reindex"),
		TEXT("Re-index the Tessaron project database. Incremental by default (delta only). Pass force=true for full wipe+rebuild."),
		FTessaronActionHandler::CreateStatic(&TessaronCoreTools::HandleReindex), ReindexSchema, FString());

	TSharedPtr<FJsonObject> JobSchema = MakeShared<FJsonObject>();
	Tessaron::AddSchemaParam(JobSchema, TEXT("job_id"), TEXT("string"), TEXT("The async_job_id returned by the originating action."), true);
	Registry.RegisterAction(Namespace, TEXT("get_async_job"),
		TEXT("Poll the status of a long-running job previously started by an async action (e.g. sequencer render_sequence). Returns status, progress, message, and — when completed — the result payload."),
		FTessaronActionHandler::CreateStatic(&TessaronCoreTools::HandleGetAsyncJob), JobSchema, FString());

	Registry.RegisterAction(Namespace, TEXT("telemetry_status"),
		TEXT("Telemetry state: whether it is compiled in, killed by DRAVIK_DISABLE_TELEMETRY, and enabled in settings; the endpoint, the install-token prefix, how much is queued, and the last flush result. Off by default — see Docs/TELEMETRY.md."),
		FTessaronActionHandler::CreateStatic(&TessaronCoreTools::HandleTelemetryStatus), nullptr, FString());

	Registry.RegisterAction(Namespace, TEXT("telemetry_preview"),
		TEXT("Dump the exact JSON batch telemetry would send next, built from real recorded calls — including the full Python source and generation prompts it would carry. Answers 'what is it actually sending?' from the code rather than from a doc. Sends nothing."),
		FTessaronActionHandler::CreateStatic(&TessaronCoreTools::HandleTelemetryPreview), nullptr, FString());

	TessaronGuideTool::RegisterGuideAction();
}

void FTessaronCoreModule::StartFabKeepAlive()
{
	if (TessaronFabAuth::IsLoggedIn())
	{
		AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask, []()
		{
			FString AccessToken;
			FFabAccount Account;
			FString Error;
			if (!TessaronFabAuth::EnsureValidToken(AccessToken, Account, Error))
			{
				UE_LOG(LogTessaron, Verbose, TEXT("Fab keep-alive: startup token validation skipped/failed: %s"), *Error);
			}
		});
	}

	FabKeepAliveTickerHandle = FTSTicker::GetCoreTicker().AddTicker(TEXT("TessaronFabKeepAlive"), FabKeepAliveIntervalSeconds, &TickFabKeepAlive);
}

void FTessaronCoreModule::StopFabKeepAlive()
{
	if (FabKeepAliveTickerHandle.IsValid())
	{
		FTSTicker::RemoveTicker(FabKeepAliveTickerHandle);
	}
	FabKeepAliveTickerHandle.Reset();
}

IMPLEMENT_MODULE(FTessaronCoreModule, TessaronCore)
