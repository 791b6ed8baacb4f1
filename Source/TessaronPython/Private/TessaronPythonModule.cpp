#include "CoreMinimal.h"
#include "Modules/ModuleManager.h"
#include "TessaronLog.h"
#include "TessaronPythonActions.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"

class FTessaronPythonModule : public IModuleInterface
{
public:
	void StartupModule() override
	{
		FTessaronPythonActions::ResetCallCounter();
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		if (Settings && Settings->bEnablePython)
		{
			FTessaronPythonActions::RegisterActions(FTessaronToolRegistry::Get());
			if (UE_LOG_ACTIVE(LogTessaron, Log))
			{
				UE_LOG(LogTessaron, Log, TEXT("Dravik \u2014 Python module loaded (1 action)"));
			}
			return;
		}
		FTessaronToolRegistry::Get().MarkNamespaceDisabled(TEXT("python"),
			TEXT("python namespace disabled by user \u2014 enable in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Modules \u2192 Enable Python Module."));
	}

	void ShutdownModule() override
	{
		FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("python"));
	}
};

IMPLEMENT_MODULE(FTessaronPythonModule, TessaronPython)
