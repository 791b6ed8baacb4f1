// Stand-in only: test hooks of the Python plug-in, read when the module starts.
#pragma once

#include "CoreTypes.h"

namespace StandIn::PythonScript
{
	// Whether this "engine build" has Python (true by default). Off: IsPythonAvailable is false and
	// nothing runs.
	void SetPythonInBuild(bool bInBuild);

	// The interpreter is reported initialised only after this many core-ticker ticks (0 by default: at
	// module start-up), as the engine's plug-in initialises late in the editor's start-up.
	void SetInitialiseAfterTicks(int32 Ticks);

	// Both hooks back to their defaults.
	void ResetHooks();
}
