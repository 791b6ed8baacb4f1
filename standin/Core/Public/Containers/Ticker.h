// Stand-in for the engine's Containers/Ticker.h: FTSTicker (thread-safe ticker) and FTSTickerObjectBase.
#pragma once

#include "CoreTypes.h"
#include "Delegates/Delegate.h"
#include "Templates/Function.h"
#include "Templates/SharedPointer.h"

#include <atomic>
#include <mutex>
#include <vector>

DECLARE_DELEGATE_RetVal_OneParam(bool, FTickerDelegate, float);

namespace StandIn::Private
{
	int32 TickCoreTickerFromPump(float DeltaTime);
}

// Calls delegates after a delay (seconds). A delegate returning true fires again after its delay; one
// returning false (or whose bound object died) is removed. Adding and removing is safe from any thread
// and from inside a callback. The core ticker runs on the stand-in clock and is ticked by
// StandIn::PumpGameThread.
class FTSTicker
{
public:
	struct FElement
	{
		FElement(double InFireTime, float InDelayTime, const FTickerDelegate& InDelegate);

		// Fire time in the owning ticker's time.
		double FireTime;
		float DelayTime;
		FTickerDelegate Delegate;
		std::atomic<bool> bRemoved{false};
		// Held while the delegate runs, so RemoveTicker from another thread waits for it to return.
		std::recursive_mutex ExecutionMutex;
	};

	using FDelegateHandle = TWeakPtr<FElement, ESPMode::ThreadSafe>;

	FTSTicker();
	~FTSTicker();

	FTSTicker(const FTSTicker&) = delete;
	FTSTicker& operator=(const FTSTicker&) = delete;

	static FTSTicker& GetCoreTicker();

	FDelegateHandle AddTicker(const FTickerDelegate& InDelegate, float InDelay = 0.0f);
	FDelegateHandle AddTicker(const TCHAR* InName, float InDelay, TFunction<bool(float)> Function);

	// After it returns the delegate will not start again; if it is running on another thread, this waits
	// for it to finish. Removing an already removed or empty handle does nothing.
	static void RemoveTicker(FDelegateHandle Handle);

	// Advances this ticker's time by DeltaTime and fires what is due, passing DeltaTime.
	void Tick(float DeltaTime);

	// Drops every ticker.
	void Reset();

	// Number of tickers not yet removed (stand-in addition, for tests).
	int32 Num() const;

private:
	friend int32 StandIn::Private::TickCoreTickerFromPump(float DeltaTime);

	double Now() const;
	int32 TickAt(double Time, float DeltaTime);

	using FElementPtr = TSharedPtr<FElement, ESPMode::ThreadSafe>;

	// Elements added since the last tick; the ticking thread alone owns Elements.
	mutable std::mutex PendingMutex;
	std::vector<FElementPtr> Pending;
	std::vector<FElementPtr> Elements;
	mutable std::recursive_mutex TickMutex;
	bool bTicking = false;

	// Own time for tickers ticked by hand; the core ticker follows the clock plus any hand-made ticks.
	std::atomic<double> CurrentTime{0.0};
	bool bFollowsClock = false;
};

// Registers its Tick with a ticker for its whole lifetime.
class FTSTickerObjectBase
{
public:
	virtual bool Tick(float DeltaTime) = 0;

protected:
	FTSTickerObjectBase(float InDelay = 0.0f, FTSTicker& InTicker = FTSTicker::GetCoreTicker());
	virtual ~FTSTickerObjectBase();

private:
	FTSTicker::FDelegateHandle TickHandle;
};
