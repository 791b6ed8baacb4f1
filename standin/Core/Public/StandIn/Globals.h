// Stand-in only: switches for the engine-wide state that CoreGlobals.h reports.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

namespace StandIn
{
	void SetRunningCommandlet(bool bRunning);

	// Clears a RequestEngineExit so the next test starts with a running "editor".
	void ResetEngineExitRequest();

	// The reason given to the last RequestEngineExit (empty when none).
	FString GetEngineExitReason();
}
