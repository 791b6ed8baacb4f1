// FTSTicker: delayed and repeating callbacks, safe to add and remove from any thread or callback.
#include "Containers/Ticker.h"
#include "StandIn/ClockInternal.h"
#include "StandIn/TickerInternal.h"

FTSTicker::FElement::FElement(double InFireTime, float InDelayTime, const FTickerDelegate& InDelegate)
	: FireTime(InFireTime)
	, DelayTime(InDelayTime)
	, Delegate(InDelegate)
{
}

FTSTicker::FTSTicker() = default;

FTSTicker::~FTSTicker() = default;

FTSTicker& FTSTicker::GetCoreTicker()
{
	// Never destroyed: tickers may still be added or removed by other static objects during exit.
	static FTSTicker* Core = []
	{
		FTSTicker* Created = new FTSTicker();
		Created->bFollowsClock = true;
		return Created;
	}();
	return *Core;
}

double FTSTicker::Now() const
{
	const double Manual = CurrentTime.load();
	return bFollowsClock ? StandIn::Private::ContinuousClockSeconds() + Manual : Manual;
}

FTSTicker::FDelegateHandle FTSTicker::AddTicker(const FTickerDelegate& InDelegate, float InDelay)
{
	FElementPtr Element = MakeShared<FElement, ESPMode::ThreadSafe>(Now() + double(InDelay), InDelay, InDelegate);
	FDelegateHandle Handle(Element);
	std::lock_guard<std::mutex> Lock(PendingMutex);
	Pending.push_back(std::move(Element));
	return Handle;
}

FTSTicker::FDelegateHandle FTSTicker::AddTicker(const TCHAR* InName, float InDelay, TFunction<bool(float)> Function)
{
	return AddTicker(FTickerDelegate::CreateLambda(std::move(Function)), InDelay);
}

void FTSTicker::RemoveTicker(FDelegateHandle Handle)
{
	if (FElementPtr Element = Handle.Pin())
	{
		Element->bRemoved = true;
		// Waits for a callback running on another thread; passes at once on the thread running it.
		std::lock_guard<std::recursive_mutex> WaitForCallback(Element->ExecutionMutex);
	}
}

void FTSTicker::Tick(float DeltaTime)
{
	std::unique_lock<std::recursive_mutex> Lock(TickMutex);
	CurrentTime.store(CurrentTime.load() + double(DeltaTime));
	TickAt(Now(), DeltaTime);
}

int32 FTSTicker::TickAt(double Time, float DeltaTime)
{
	std::unique_lock<std::recursive_mutex> Lock(TickMutex);
	if (bTicking)
	{
		// A callback ticking its own ticker: ignored, as one tick at a time is all that makes sense.
		return 0;
	}
	bTicking = true;
	{
		std::lock_guard<std::mutex> PendingLock(PendingMutex);
		for (FElementPtr& Added : Pending)
		{
			Elements.push_back(std::move(Added));
		}
		Pending.clear();
	}

	// Callbacks may add (to Pending) or remove (a flag) but never touch Elements itself.
	int32 Fired = 0;
	std::vector<FElementPtr> Kept;
	Kept.reserve(Elements.size());
	for (FElementPtr& Element : Elements)
	{
		if (Element->bRemoved)
		{
			continue;
		}
		if (Element->FireTime > Time)
		{
			Kept.push_back(Element);
			continue;
		}
		bool bKeep = false;
		{
			std::lock_guard<std::recursive_mutex> Executing(Element->ExecutionMutex);
			if (Element->bRemoved)
			{
				continue;
			}
			// A delegate whose object is gone counts as returning false.
			bKeep = Element->Delegate.IsBound() && Element->Delegate.Execute(DeltaTime);
			++Fired;
		}
		if (bKeep && !Element->bRemoved)
		{
			Element->FireTime = Time + double(Element->DelayTime);
			Kept.push_back(Element);
		}
		else
		{
			Element->bRemoved = true;
		}
	}
	Elements.swap(Kept);
	bTicking = false;
	// Dropped elements (and what their delegates hold) are released here, outside any callback.
	Lock.unlock();
	Kept.clear();
	return Fired;
}

void FTSTicker::Reset()
{
	{
		std::lock_guard<std::mutex> PendingLock(PendingMutex);
		for (FElementPtr& Element : Pending)
		{
			Element->bRemoved = true;
		}
		Pending.clear();
	}
	std::unique_lock<std::recursive_mutex> Lock(TickMutex);
	for (FElementPtr& Element : Elements)
	{
		Element->bRemoved = true;
	}
	if (!bTicking)
	{
		Elements.clear();
	}
}

int32 FTSTicker::Num() const
{
	std::unique_lock<std::recursive_mutex> Lock(TickMutex);
	int32 Count = 0;
	for (const FElementPtr& Element : Elements)
	{
		Count += Element->bRemoved ? 0 : 1;
	}
	std::lock_guard<std::mutex> PendingLock(PendingMutex);
	for (const FElementPtr& Element : Pending)
	{
		Count += Element->bRemoved ? 0 : 1;
	}
	return Count;
}

FTSTickerObjectBase::FTSTickerObjectBase(float InDelay, FTSTicker& InTicker)
{
	TickHandle = InTicker.AddTicker(FTickerDelegate::CreateLambda([this](float DeltaTime) { return Tick(DeltaTime); }), InDelay);
}

FTSTickerObjectBase::~FTSTickerObjectBase()
{
	FTSTicker::RemoveTicker(TickHandle);
}

namespace StandIn::Private
{
	int32 TickCoreTickerFromPump(float DeltaTime)
	{
		FTSTicker& Core = FTSTicker::GetCoreTicker();
		return Core.TickAt(Core.Now(), DeltaTime);
	}
}
