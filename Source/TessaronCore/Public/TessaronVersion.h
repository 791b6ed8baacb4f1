#pragma once

#include "CoreMinimal.h"

namespace Tessaron
{
	// The plug-in version: the start-up log, the instance file, /health, initialize and dravik_status
	// all report this one text.
	inline constexpr const TCHAR* PluginVersion = TEXT("0.35.0");
}
