// Stand-in for the engine's Framework/Application/SlateApplication.h: only whether the UI application exists.
#pragma once

#include "CoreTypes.h"

class FSlateApplication
{
public:
	// True unless a test said otherwise (StandIn::SetSlateApplicationInitialized).
	static bool IsInitialized();
};

namespace StandIn
{
	void SetSlateApplicationInitialized(bool bInitialized);
}
