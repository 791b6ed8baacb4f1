#pragma once

#include "CoreMinimal.h"
#include "Containers/Ticker.h"
#include "Modules/ModuleInterface.h"

// Owns the toolset namespace; re-registers the persisted tools once the engine's Python is up.
class FTessaronToolsetModule : public IModuleInterface
{
public:
	void StartupModule() override;
	void ShutdownModule() override;

	// The loader on the core ticker: true to tick again.
	bool TickPersistedToolLoad(float DeltaTime);

	// Checks of a loader that has not found Python yet before it gives up.
	static constexpr int32 MaxPersistedLoadTicks = 120;

private:
	FTSTicker::FDelegateHandle TickerHandle;
	int32 PersistedLoadTicks = 0;
	bool bActionsRegistered = false;
};
