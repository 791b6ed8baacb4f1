// Stand-in for the engine's ModuleDescriptor.h: the loading phases of modules and plug-ins, and the module entries of a descriptor.
#pragma once

#include "CoreTypes.h"
#include "UObject/NameTypes.h"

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

	// The phase named by Text (letter case ignored); Max when no phase has that name.
	ELoadingPhase::Type FromString(const TCHAR* Text);
	// The name of a phase as descriptors write it.
	const TCHAR* ToString(const ELoadingPhase::Type Value);
}

// One entry of a descriptor's "Modules" list: which module, and in which phase it loads.
struct FModuleDescriptor
{
	FName Name;
	ELoadingPhase::Type LoadingPhase = ELoadingPhase::Default;
};
