// Stand-in only: the injectable clock behind FPlatformTime, FDateTime::UtcNow/Now and the core ticker.
#pragma once

#include "CoreTypes.h"

struct FDateTime;

namespace StandIn
{
	// What FPlatformProcess::Sleep does, on any thread, while the clock is virtual.
	enum class EVirtualSleep : uint8
	{
		// Moves virtual time forward by the time asked for and returns at once: a wait for a deadline passes in no
		// real time.
		MovesClock,
		// Leaves virtual time alone and passes a little real time instead (VirtualSleepRealSliceSeconds at most):
		// only AdvanceClock moves the clock, so work sleeping on other threads (a retry loop, a wait for a process)
		// cannot carry it past a test's next step. A wait for a virtual deadline lasts until the test moves the
		// clock past it, or switches back to real time.
		RealSlice,
	};
	inline constexpr double VirtualSleepRealSliceSeconds = 0.01;

	// Switches to virtual time: ClockSeconds() starts at StartSeconds and moves by AdvanceClock, and by sleeps
	// as Sleep says. The virtual UTC date starts at 2026-01-01T00:00:00Z; call SetVirtualUtcStart after this to
	// pick another.
	void UseVirtualClock(double StartSeconds = 1000.0, EVirtualSleep Sleep = EVirtualSleep::MovesClock);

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
