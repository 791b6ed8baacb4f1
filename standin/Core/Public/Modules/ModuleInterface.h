// Stand-in for the engine's Modules/ModuleInterface.h: IModuleInterface, what every module implements.
#pragma once

#include "CoreTypes.h"

class IModuleInterface
{
public:
	virtual ~IModuleInterface() = default;

	// Runs once, right after the module is created by a load.
	virtual void StartupModule() {}
	// Runs before shutdown when all modules are unloaded together.
	virtual void PreUnloadCallback() {}
	// Runs after the module is reloaded (hot reload); never in the stand-in.
	virtual void PostLoadCallback() {}
	// Runs once, before the module is destroyed by an unload.
	virtual void ShutdownModule() {}

	virtual bool SupportsDynamicReloading() { return true; }
	virtual bool SupportsAutomaticShutdown() { return true; }
	virtual bool IsGameModule() const { return false; }
};
