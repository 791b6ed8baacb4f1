#include "Modules/ModuleManager.h"
#include "TessaronGASRuntimeLog.h"

DEFINE_LOG_CATEGORY(LogTessaronGASRuntime);

class FTessaronGASRuntimeModule : public IModuleInterface
{
public:
	virtual void StartupModule() override
	{
		UE_LOG(LogTessaronGASRuntime, Log, TEXT("TessaronGASRuntime: Module loaded (GAS attribute binding class extension available)"));
	}

	virtual void ShutdownModule() override {}
};

IMPLEMENT_MODULE(FTessaronGASRuntimeModule, TessaronGASRuntime)
