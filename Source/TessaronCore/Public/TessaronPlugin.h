#pragma once

#include "CoreMinimal.h"

namespace TessaronPlugin
{
	// The plug-in's name as the engine's plug-in manager knows it.
	inline constexpr const TCHAR* PluginName = TEXT("Dravik");

	// Base folder of the plug-in, or empty when the plug-in manager does not know it.
	TESSARONCORE_API FString GetBaseDir();
}
