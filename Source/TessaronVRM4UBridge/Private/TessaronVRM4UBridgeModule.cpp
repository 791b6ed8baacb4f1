// Built without its vendor plug-in: it reports that, whatever the settings say.
#include "CoreMinimal.h"
#include "Modules/ModuleManager.h"

DEFINE_LOG_CATEGORY_STATIC(LogTessaronVRM4UBridge, Log, All);

class FTessaronVRM4UBridgeModule : public IModuleInterface
{
public:
	virtual void StartupModule() override
	{
		UE_LOG(LogTessaronVRM4UBridge, Log, TEXT("TessaronVRM4UBridge: VRM4U not linked at compile time, bridge inactive"));
	}
};

IMPLEMENT_MODULE(FTessaronVRM4UBridgeModule, TessaronVRM4UBridge)
