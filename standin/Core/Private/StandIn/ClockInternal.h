// Internal hooks of the stand-in clock shared by the time, ticker and game-thread sources.
#pragma once

#include "CoreTypes.h"

namespace StandIn::Private
{
	// Ticks (100 ns since 0001-01-01) of the current UTC time on the stand-in clock.
	int64 ClockUtcTicks();

	// Like ClockSeconds(), but continuous across clock switches: switching between real and virtual time
	// (or restarting virtual time) never makes it jump, so ticker delays and pump deltas stay sane.
	double ContinuousClockSeconds();

	// A sleep of InOutSeconds asked for now: true when it moved virtual time (nothing is left to sleep); otherwise
	// InOutSeconds is what to sleep in real time (cut to a short slice where only AdvanceClock moves virtual time).
	bool SleepMovesVirtualClock(double& InOutSeconds);

	// Ticks of 1970-01-01T00:00:00Z.
	inline constexpr int64 UnixEpochTicks = 621355968000000000LL;
}
