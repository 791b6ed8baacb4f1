// Built without its vendor plug-in: it reports its state.
#include "Modules/ModuleManager.h"
#include "TessaronSettings.h"

// Exported by the core module.
UClass* Z_Construct_UClass_UTessaronSettings();

DEFINE_LOG_CATEGORY_STATIC(LogTessaronBABridge, Log, All);

class FTessaronBABridgeModule : public IModuleInterface
{
public:
	virtual void StartupModule() override;
};

namespace TessaronBABridgeBridge
{

	bool IsSwitchedOn()
	{
		UClass* SettingsClass = Z_Construct_UClass_UTessaronSettings();
		const UTessaronSettings* Settings = SettingsClass ? Cast<UTessaronSettings>(SettingsClass->GetDefaultObject(true)) : nullptr;
		return Settings && Settings->bEnableBlueprintAssist;
	}
}

void FTessaronBABridgeModule::StartupModule()
{
	using namespace TessaronBABridgeBridge;
	if (!IsSwitchedOn())
	{
		UE_LOG(LogTessaronBABridge, Log, TEXT("TessaronBABridge: Blueprint Assist integration disabled in settings"));
		return;
	}
	UE_LOG(LogTessaronBABridge, Log, TEXT("TessaronBABridge: Blueprint Assist not found at compile time, bridge inactive"));
}

IMPLEMENT_MODULE(FTessaronBABridgeModule, TessaronBABridge)
