// Stand-in only: running console input the way the editor's console would.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

namespace StandIn
{
	// Runs one console line ("Name args") with no world; what the command prints goes to OutOutput.
	// False when no command or variable has that name.
	bool ExecuteConsoleCommand(const TCHAR* Line, FString* OutOutput = nullptr);
}
