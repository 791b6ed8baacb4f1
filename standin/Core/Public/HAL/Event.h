// Stand-in for the engine's HAL/Event.h: FEvent (from FPlatformProcess::GetSynchEventFromPool) and FEventRef.
#pragma once

#include "CoreTypes.h"
#include "Math/NumericLimits.h"
#include "Misc/Timespan.h"

// A manual-reset event stays signalled until Reset; an auto-reset one releases one waiter and resets.
// Waits are in real time.
class FEvent
{
public:
	virtual ~FEvent() = default;

	virtual bool Create(bool bIsManualReset = false) = 0;
	virtual bool IsManualReset() = 0;
	virtual void Trigger() = 0;
	virtual void Reset() = 0;

	// True when the event was signalled within WaitTime milliseconds (MAX_uint32 waits forever).
	virtual bool Wait(uint32 WaitTime, const bool bIgnoreThreadIdleStats = false) = 0;

	bool Wait()
	{
		return Wait(MAX_uint32);
	}

	bool Wait(const FTimespan& WaitTime, const bool bIgnoreThreadIdleStats = false)
	{
		const double Ms = WaitTime.GetTotalMilliseconds();
		return Wait(Ms <= 0.0 ? 0u : (Ms >= double(MAX_uint32 - 1) ? MAX_uint32 - 1 : uint32(Ms)), bIgnoreThreadIdleStats);
	}
};

enum class EEventMode
{
	AutoReset,
	ManualReset
};

// Owns a pooled event for its lifetime.
class FEventRef final
{
public:
	explicit FEventRef(EEventMode Mode = EEventMode::AutoReset);
	~FEventRef();

	FEventRef(const FEventRef&) = delete;
	FEventRef& operator=(const FEventRef&) = delete;

	FEvent* operator->() const { return Event; }
	FEvent* Get() { return Event; }

private:
	FEvent* Event;
};
