#include "TessaronToolsetModule.h"

#include "IPythonScriptPlugin.h"
#include "Modules/ModuleManager.h"
#include "TessaronLog.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"
#include "TessaronToolsetActions.h"

void FTessaronToolsetModule::StartupModule()
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (!Settings || !Settings->bEnableToolsetAuthoring)
	{
		Registry.MarkNamespaceDisabled(FTessaronToolsetActions::Namespace,
			TEXT("toolset namespace disabled by user \u2014 enable in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Modules \u2192 Enable Toolset Authoring."));
		return;
	}
	if (!Settings->bEnablePython)
	{
		Registry.MarkNamespaceDisabled(FTessaronToolsetActions::Namespace,
			TEXT("toolset authoring requires the Python module \u2014 enable Project Settings \u2192 Plugins \u2192 Dravik \u2192 Modules \u2192 Enable Python Module."));
		return;
	}
	FTessaronToolsetActions::RegisterActions(Registry);
	bActionsRegistered = true;
	UE_LOG(LogTessaron, Log, TEXT("Dravik \u2014 Toolset module loaded (5 management actions; deferring persisted-tool load)"));
	TickerHandle = FTSTicker::GetCoreTicker().AddTicker(
		FTickerDelegate::CreateRaw(this, &FTessaronToolsetModule::TickPersistedToolLoad), 1.0f);
}

void FTessaronToolsetModule::ShutdownModule()
{
	if (TickerHandle.IsValid())
	{
		FTSTicker::RemoveTicker(TickerHandle);
		TickerHandle.Reset();
	}
	if (bActionsRegistered)
	{
		FTessaronToolRegistry::Get().UnregisterNamespace(FTessaronToolsetActions::Namespace);
	}
}

bool FTessaronToolsetModule::TickPersistedToolLoad(float)
{
	IPythonScriptPlugin* Python = FTessaronToolsetActions::FindPythonPlugin();
	// Initialised too: the plug-in reports Python available before its interpreter is up, and a load
	// that runs then fails and is never retried.
	if (Python && Python->IsPythonAvailable() && Python->IsPythonInitialized())
	{
		const int32 Count = FTessaronToolsetActions::LoadPersistedTools();
		if (Count > 0)
		{
			UE_LOG(LogTessaron, Log, TEXT("Dravik \u2014 Toolset: loaded %d persisted tool(s)"), Count);
		}
		TickerHandle.Reset();
		return false;
	}
	if (++PersistedLoadTicks <= MaxPersistedLoadTicks)
	{
		return true;
	}
	UE_LOG(LogTessaron, Warning,
		TEXT("Dravik \u2014 Toolset: Python never became available; persisted tools not loaded. Call toolset.reload once Python is up."));
	TickerHandle.Reset();
	return false;
}

IMPLEMENT_MODULE(FTessaronToolsetModule, TessaronToolset)
