// Built without its vendor plug-in: it reports its state.
#include "Modules/ModuleManager.h"
#include "TessaronSettings.h"

// Exported by the core module.
UClass* Z_Construct_UClass_UTessaronSettings();

DEFINE_LOG_CATEGORY_STATIC(LogTessaronGBABridge, Log, All);

class FTessaronGBABridgeModule : public IModuleInterface
{
public:
	virtual void StartupModule() override;
};

namespace TessaronGBABridgeBridge
{

	bool IsSwitchedOn()
	{
		UClass* SettingsClass = Z_Construct_UClass_UTessaronSettings();
		const UTessaronSettings* Settings = SettingsClass ? Cast<UTessaronSettings>(SettingsClass->GetDefaultObject(true)) : nullptr;
		return Settings && Settings->bEnableGAS;
	}
}

void FTessaronGBABridgeModule::StartupModule()
{
	using namespace TessaronGBABridgeBridge;
	if (!IsSwitchedOn())
	{
		UE_LOG(LogTessaronGBABridge, Log, TEXT("TessaronGBABridge: GAS integration disabled in settings"));
		return;
	}
	UE_LOG(LogTessaronGBABridge, Log, TEXT("TessaronGBABridge: Blueprint Attributes not linked at compile time, bridge inactive"));
}

IMPLEMENT_MODULE(FTessaronGBABridgeModule, TessaronGBABridge)
