#include "CoreMinimal.h"
#include "Modules/ModuleManager.h"
#include "TessaronFoliageActions.h"
#include "TessaronLog.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"

class FTessaronFoliageModule : public IModuleInterface
{
public:
	void StartupModule() override
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		if (!Settings || !Settings->bEnableFoliage)
		{
			UE_LOG(LogTessaron, Log, TEXT("TessaronFoliage: Foliage module disabled in settings"));
			FTessaronToolRegistry::Get().MarkNamespaceDisabled(TessaronFoliage::Namespace,
				TEXT("foliage namespace disabled by user \u2014 enable in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Modules \u2192 Enable Foliage Module."));
			return;
		}
		FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
		FTessaronFoliageTypeActions::RegisterActions(Registry);
		FTessaronFoliageQueryActions::RegisterActions(Registry);
		FTessaronFoliagePlacementActions::RegisterActions(Registry);
		UE_LOG(LogTessaron, Log, TEXT("TessaronFoliage: Loaded (%d actions)"), Registry.GetActions(TessaronFoliage::Namespace).Num());
	}

	void ShutdownModule() override
	{
		FTessaronToolRegistry::Get().UnregisterNamespace(TessaronFoliage::Namespace);
	}
};

IMPLEMENT_MODULE(FTessaronFoliageModule, TessaronFoliage)
