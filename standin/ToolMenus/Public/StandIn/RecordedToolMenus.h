// Stand-in only: opening sub-menus and choosing entries of the recorded menus, as a user would.
#pragma once

#include "ToolMenus.h"

namespace StandIn
{
	// Builds a sub-menu entry's content the way the menu system does each time it opens; null for an entry
	// that is not a sub-menu. The menu lives until the next call.
	UToolMenu* OpenToolSubMenu(const FToolMenuEntry& Entry);
	// Runs the entry's action; false when it has none or cannot run now.
	bool ClickToolMenuEntry(const FToolMenuEntry& Entry);
	// Number of start-up callbacks waiting for the menu system.
	int32 GetPendingToolMenuStartupCallbacks();
}
