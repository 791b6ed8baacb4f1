#include "CoreMinimal.h"
#include "Modules/ModuleManager.h"
#include "TessaronLog.h"
#include "TessaronMeshTerrainActions.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"

class FTessaronMeshTerrainModule : public IModuleInterface
{
public:
	void StartupModule() override
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		if (!Settings || !Settings->bEnableMeshTerrain)
		{
			UE_LOG(LogTessaron, Log, TEXT("TessaronMeshTerrain: Mesh Terrain module disabled in settings"));
			FTessaronToolRegistry::Get().MarkNamespaceDisabled(TessaronMeshTerrain::Namespace,
				TEXT("meshterrain namespace disabled by user \u2014 enable in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Modules \u2192 Enable Mesh Terrain Module."));
			return;
		}
		FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
		FTessaronMeshTerrainActions::RegisterActions(Registry);
		UE_LOG(LogTessaron, Log, TEXT("TessaronMeshTerrain: Loaded (%d actions)"), Registry.GetActions(TessaronMeshTerrain::Namespace).Num());
	}

	void ShutdownModule() override
	{
		FTessaronToolRegistry::Get().UnregisterNamespace(TessaronMeshTerrain::Namespace);
	}
};

IMPLEMENT_MODULE(FTessaronMeshTerrainModule, TessaronMeshTerrain)
