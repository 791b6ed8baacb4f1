// Built without its vendor plug-in: it reports its state and keeps its namespace reserved.
#include "Modules/ModuleManager.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"

// Exported by the core module.
UClass* Z_Construct_UClass_UTessaronSettings();

DEFINE_LOG_CATEGORY_STATIC(LogTessaronComboGraph, Log, All);

class FTessaronComboGraphModule : public IModuleInterface
{
public:
	virtual void StartupModule() override;
	virtual void ShutdownModule() override;
};

namespace TessaronComboGraphBridge
{
	const TCHAR* const Namespace = TEXT("combograph");

	bool IsSwitchedOn()
	{
		UClass* SettingsClass = Z_Construct_UClass_UTessaronSettings();
		const UTessaronSettings* Settings = SettingsClass ? Cast<UTessaronSettings>(SettingsClass->GetDefaultObject(true)) : nullptr;
		return Settings && Settings->bEnableComboGraph;
	}
}

void FTessaronComboGraphModule::StartupModule()
{
	using namespace TessaronComboGraphBridge;
	if (!IsSwitchedOn())
	{
		UE_LOG(LogTessaronComboGraph, Log, TEXT("TessaronComboGraph: ComboGraph integration disabled in settings"));
		FTessaronToolRegistry::Get().MarkNamespaceDisabled(Namespace,
			TEXT("combograph namespace disabled by user \u2014 enable in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Modules \u2192 Enable ComboGraph Integration."));
		return;
	}
	UE_LOG(LogTessaronComboGraph, Log, TEXT("TessaronComboGraph: ComboGraph plugin not found at compile time, bridge inactive"));
}

void FTessaronComboGraphModule::ShutdownModule()
{
	FTessaronToolRegistry::Get().UnregisterNamespace(TessaronComboGraphBridge::Namespace);
}

IMPLEMENT_MODULE(FTessaronComboGraphModule, TessaronComboGraph)
