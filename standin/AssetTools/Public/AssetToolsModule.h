// Stand-in for the engine's AssetToolsModule.h: the module that gives IAssetTools.
#pragma once

#include "CoreMinimal.h"
#include "IAssetTools.h"
#include "Modules/ModuleInterface.h"
#include "Modules/ModuleManager.h"

class FAssetToolsModule : public IModuleInterface
{
public:
	static IAssetTools& GetModule();
	IAssetTools& Get() const { return IAssetTools::Get(); }
};
