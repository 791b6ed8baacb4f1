// Internal hook between the game-thread pump and the core ticker.
#pragma once

#include "CoreTypes.h"

namespace StandIn::Private
{
	// Ticks the core ticker at the clock's current time; returns how many callbacks ran.
	int32 TickCoreTickerFromPump(float DeltaTime);
}
