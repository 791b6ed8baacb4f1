// Stand-in for the engine's ModuleDescriptor.h: the loading phases of modules and plug-ins.
#pragma once

#include "CoreTypes.h"

namespace ELoadingPhase
{
	// In the order the engine passes through them; None comes after the last real phase.
	enum Type
	{
		EarliestPossible,
		PostConfigInit,
		PostSplashScreen,
		PreEarlyLoadingScreen,
		PreLoadingScreen,
		PreDefault,
		Default,
		PostDefault,
		PostEngineInit,
		None,
		Max,
	};
}
