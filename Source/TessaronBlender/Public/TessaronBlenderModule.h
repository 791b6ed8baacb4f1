// The Blender module: puts the blender namespace into the registry, runs the sessions' idle ticker and adds the
// Blender sub-menu to the Tools menu.
#pragma once

#include "CoreMinimal.h"
#include "Modules/ModuleInterface.h"

class UToolMenu;

class TESSARONBLENDER_API FTessaronBlenderModule : public IModuleInterface
{
public:
	static const TCHAR* Namespace;
	static const TCHAR* MenuOwner;

	void StartupModule() override;
	void ShutdownModule() override;

	void RegisterMenus();
	void FillBlenderMenu(UToolMenu* Menu);

private:
	bool bRegistered = false;
};
