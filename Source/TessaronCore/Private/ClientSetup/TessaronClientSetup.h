#pragma once

#include "CoreMinimal.h"

// Editor start-up: writes the project's .mcp.json entry and installs the agent skills, logging each
// outcome and showing a notification for what the user has to look at.
namespace TessaronClientSetup
{
	void RunAtStartup();
}
