// Stand-in for the engine's Misc/CoreDelegates.h: the engine-wide events modules hook into.
#pragma once

#include "CoreTypes.h"
#include "Delegates/Delegate.h"

#ifndef CORE_API
#define CORE_API
#endif

class CORE_API FCoreDelegates
{
public:
	// Raised once, after the engine finished initialising (the last module loading phase has run).
	static FSimpleMulticastDelegate& GetOnPostEngineInit();

	// Raised once when the engine starts to shut down, before modules unload.
	static FSimpleMulticastDelegate OnPreExit;
};
