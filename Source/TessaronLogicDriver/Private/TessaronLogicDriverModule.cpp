// Built without its vendor plug-in: it reports its state and keeps its namespace reserved.
#include "Modules/ModuleManager.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"

// Exported by the core module.
UClass* Z_Construct_UClass_UTessaronSettings();

DEFINE_LOG_CATEGORY_STATIC(LogTessaronLogicDriver, Log, All);

class FTessaronLogicDriverModule : public IModuleInterface
{
public:
	virtual void StartupModule() override;
	virtual void ShutdownModule() override;
};

namespace TessaronLogicDriverBridge
{
	const TCHAR* const Namespace = TEXT("logicdriver");

	bool IsSwitchedOn()
	{
		UClass* SettingsClass = Z_Construct_UClass_UTessaronSettings();
		const UTessaronSettings* Settings = SettingsClass ? Cast<UTessaronSettings>(SettingsClass->GetDefaultObject(true)) : nullptr;
		return Settings && Settings->bEnableLogicDriver;
	}
}

void FTessaronLogicDriverModule::StartupModule()
{
	using namespace TessaronLogicDriverBridge;
	if (!IsSwitchedOn())
	{
		UE_LOG(LogTessaronLogicDriver, Log, TEXT("TessaronLogicDriver: LogicDriver integration disabled in settings"));
		FTessaronToolRegistry::Get().MarkNamespaceDisabled(Namespace,
			TEXT("logicdriver namespace disabled by user \u2014 enable in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Modules \u2192 Enable Logic Driver Integration."));
		return;
	}
	UE_LOG(LogTessaronLogicDriver, Log, TEXT("TessaronLogicDriver: Logic Driver Pro not found at compile time, bridge inactive"));
}

void FTessaronLogicDriverModule::ShutdownModule()
{
	FTessaronToolRegistry::Get().UnregisterNamespace(TessaronLogicDriverBridge::Namespace);
}

IMPLEMENT_MODULE(FTessaronLogicDriverModule, TessaronLogicDriver)
