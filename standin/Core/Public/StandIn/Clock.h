// Stand-in only: the injectable clock behind FPlatformTime, FDateTime::UtcNow/Now and the core ticker.
#pragma once

#include "CoreTypes.h"

struct FDateTime;

namespace StandIn
{
	// Switches to virtual time: ClockSeconds() starts at StartSeconds and moves only by AdvanceClock.
	// The virtual UTC date starts at 2026-01-01T00:00:00Z; call SetVirtualUtcStart after this to pick another.
	void UseVirtualClock(double StartSeconds = 1000.0);

	// Back to the machine's monotonic clock and real UTC date (the default).
	void UseRealClock();

	bool IsVirtualClock();

	// Moves virtual time forward; ignored for the real clock and for negative or non-finite amounts.
	void AdvanceClock(double Seconds);

	// Seconds on the current clock (monotonic, arbitrary origin).
	double ClockSeconds();

	// The UTC date that the virtual clock showed when UseVirtualClock was called; UtcNow is this plus the
	// virtual seconds elapsed since then.
	void SetVirtualUtcStart(const FDateTime& UtcStart);
}
