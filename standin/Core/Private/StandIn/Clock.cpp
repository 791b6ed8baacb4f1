// The stand-in clock: real monotonic time by default, virtual time that tests move by hand.
#include "StandIn/Clock.h"
#include "StandIn/ClockInternal.h"
#include "HAL/PlatformTime.h"
#include "Misc/DateTime.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <mutex>

namespace
{
	constexpr int64 TicksPerSecond = 10000000LL;
	// 2026-01-01T00:00:00Z: 20454 days after the Unix epoch.
	constexpr int64 DefaultVirtualUtcStartTicks = StandIn::Private::UnixEpochTicks + 20454LL * 86400LL * TicksPerSecond;

	struct FClockState
	{
		std::mutex Mutex;
		bool bVirtual = false;
		StandIn::EVirtualSleep VirtualSleep = StandIn::EVirtualSleep::MovesClock;
		double VirtualSeconds = 0.0;
		double VirtualStartSeconds = 0.0;
		int64 VirtualUtcStartTicks = DefaultVirtualUtcStartTicks;
		// Added to the raw clock so that ContinuousClockSeconds never jumps on a switch.
		double ContinuityOffset = 0.0;
	};

	FClockState& State()
	{
		// Never destroyed: worker threads may still read the clock while the process exits.
		static FClockState* Instance = new FClockState();
		return *Instance;
	}

	double RealMonotonicSeconds()
	{
		timespec Ts;
		clock_gettime(CLOCK_MONOTONIC, &Ts);
		return double(Ts.tv_sec) + double(Ts.tv_nsec) * 1.0e-9;
	}

	int64 RealUtcTicks()
	{
		timespec Ts;
		clock_gettime(CLOCK_REALTIME, &Ts);
		return StandIn::Private::UnixEpochTicks + int64(Ts.tv_sec) * TicksPerSecond + int64(Ts.tv_nsec) / 100;
	}

	double RawSecondsLocked(const FClockState& S)
	{
		return S.bVirtual ? S.VirtualSeconds : RealMonotonicSeconds();
	}

	// Switches the clock, keeping the continuous clock where it was.
	template <typename FSwitch>
	void SwitchClock(FSwitch&& Switch)
	{
		FClockState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		const double Before = RawSecondsLocked(S) + S.ContinuityOffset;
		Switch(S);
		// A whole number of seconds (rounded up, so it never goes back): whole and binary-fraction
		// steps of virtual time then stay exact on the continuous clock.
		S.ContinuityOffset = std::ceil(Before - RawSecondsLocked(S));
	}
}

namespace StandIn
{
	void UseVirtualClock(double StartSeconds, EVirtualSleep Sleep)
	{
		SwitchClock([StartSeconds, Sleep](FClockState& S)
		{
			S.bVirtual = true;
			S.VirtualSleep = Sleep;
			S.VirtualSeconds = StartSeconds;
			S.VirtualStartSeconds = StartSeconds;
			S.VirtualUtcStartTicks = DefaultVirtualUtcStartTicks;
		});
	}

	void UseRealClock()
	{
		SwitchClock([](FClockState& S) { S.bVirtual = false; });
	}

	bool IsVirtualClock()
	{
		FClockState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		return S.bVirtual;
	}

	void AdvanceClock(double Seconds)
	{
		if (!(Seconds > 0.0) || !std::isfinite(Seconds))
		{
			return;
		}
		FClockState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		if (S.bVirtual)
		{
			S.VirtualSeconds += Seconds;
		}
	}

	double ClockSeconds()
	{
		FClockState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		return RawSecondsLocked(S);
	}

	void SetVirtualUtcStart(const FDateTime& UtcStart)
	{
		FClockState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		S.VirtualUtcStartTicks = UtcStart.GetTicks();
	}
}

namespace StandIn::Private
{
	int64 ClockUtcTicks()
	{
		FClockState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		if (!S.bVirtual)
		{
			return RealUtcTicks();
		}
		const double Elapsed = S.VirtualSeconds - S.VirtualStartSeconds;
		return S.VirtualUtcStartTicks + int64(std::llround(Elapsed * double(TicksPerSecond)));
	}

	bool SleepMovesVirtualClock(double& InOutSeconds)
	{
		FClockState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		if (!S.bVirtual)
		{
			return false;
		}
		if (S.VirtualSleep == StandIn::EVirtualSleep::MovesClock)
		{
			if (InOutSeconds > 0.0 && std::isfinite(InOutSeconds))
			{
				S.VirtualSeconds += InOutSeconds;
			}
			return true;
		}
		// NaN and negative amounts only yield, as on the real clock.
		InOutSeconds = InOutSeconds > 0.0 ? std::min(InOutSeconds, StandIn::VirtualSleepRealSliceSeconds) : 0.0;
		return false;
	}

	double ContinuousClockSeconds()
	{
		FClockState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		return RawSecondsLocked(S) + S.ContinuityOffset;
	}
}

double FPlatformTime::Seconds()
{
	return StandIn::ClockSeconds();
}

uint32 FPlatformTime::Cycles()
{
	// Wraps like the engine's 32-bit cycle counter.
	return uint32(uint64(std::max(0.0, StandIn::ClockSeconds()) * 1.0e6));
}

uint64 FPlatformTime::Cycles64()
{
	return uint64(std::max(0.0, StandIn::ClockSeconds()) * 1.0e7);
}
