#pragma once

// The index module lies outside this system; the reindex tool reaches it only by module name, class path
// and reflected functions. These helpers stand for it in the tests.

#include "CoreMinimal.h"
#include "Modules/ModuleManager.h"
#include "StandIn/Modules.h"

namespace CoreModuleTest
{
	// A module named "TessaronIndex" with no code of its own, loaded for one scope.
	class FScopedIndexModule
	{
	public:
		FScopedIndexModule()
		{
			StandIn::RegisterModuleFactory(TEXT("TessaronIndex"), [] { return new FDefaultModuleImpl(); });
			FModuleManager::Get().LoadModule(TEXT("TessaronIndex"));
		}
		~FScopedIndexModule()
		{
			FModuleManager::Get().UnloadModule(TEXT("TessaronIndex"));
			StandIn::UnregisterModuleFactory(TEXT("TessaronIndex"));
		}
	};
}
