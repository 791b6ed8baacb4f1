// Stand-in for the engine's HAL/PlatformTime.h: FPlatformTime on the stand-in clock.
#pragma once

#include "CoreTypes.h"

struct FPlatformTime
{
	// Seconds on the stand-in clock (real monotonic time, or virtual time in tests).
	static double Seconds();

	// Cycles count microseconds; Cycles64 counts 100 ns units. Both follow the stand-in clock.
	static uint32 Cycles();
	static uint64 Cycles64();

	static double GetSecondsPerCycle() { return 1.0e-6; }
	static double GetSecondsPerCycle64() { return 1.0e-7; }

	static float ToMilliseconds(const uint32 CycleDiff) { return float(double(CycleDiff) * GetSecondsPerCycle() * 1000.0); }
	static float ToSeconds(const uint32 CycleDiff) { return float(double(CycleDiff) * GetSecondsPerCycle()); }
	static double ToMilliseconds64(const uint64 CycleDiff) { return double(CycleDiff) * GetSecondsPerCycle64() * 1000.0; }
	static double ToSeconds64(const uint64 CycleDiff) { return double(CycleDiff) * GetSecondsPerCycle64(); }

	static void InitTiming() {}
};
