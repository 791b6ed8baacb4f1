// Stand-in only: module table control for tests and the stand-in editor.
#pragma once

#include "CoreTypes.h"
#include "Modules/ModuleInterface.h"
#include "Templates/Function.h"

namespace StandIn
{
	// Adds (or replaces) a module factory by name at run time. A factory that returns null makes loads of
	// that name fail with EModuleLoadResult::FailedToInitialize.
	void RegisterModuleFactory(const TCHAR* ModuleName, TFunction<IModuleInterface*()> Factory);
	// Removes a factory added at run time (static registrations stay).
	void UnregisterModuleFactory(const TCHAR* ModuleName);

	// Shuts every loaded module down in reverse load order: PreUnloadCallback on all, then ShutdownModule
	// and destruction one by one.
	void UnloadAllModules();
}
