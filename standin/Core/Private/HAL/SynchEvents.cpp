// FEvent on a mutex and condition variable, and the event pool of FPlatformProcess.
#include "HAL/Event.h"
#include "HAL/PlatformProcess.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{
	class FStandInEvent final : public FEvent
	{
	public:
		bool Create(bool bInIsManualReset) override
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			bManualReset = bInIsManualReset;
			bSignalled = false;
			return true;
		}

		bool IsManualReset() override
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			return bManualReset;
		}

		void Trigger() override
		{
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				bSignalled = true;
			}
			Signalled.notify_all();
		}

		void Reset() override
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			bSignalled = false;
		}

		bool Wait(uint32 WaitTime, const bool bIgnoreThreadIdleStats) override
		{
			std::unique_lock<std::mutex> Lock(Mutex);
			const auto IsSignalled = [this] { return bSignalled; };
			bool bGot;
			if (WaitTime == MAX_uint32)
			{
				Signalled.wait(Lock, IsSignalled);
				bGot = true;
			}
			else
			{
				bGot = Signalled.wait_for(Lock, std::chrono::milliseconds(WaitTime), IsSignalled);
			}
			if (bGot && !bManualReset)
			{
				// Auto-reset: this waiter consumes the signal.
				bSignalled = false;
			}
			return bGot;
		}

	private:
		std::mutex Mutex;
		std::condition_variable Signalled;
		bool bManualReset = false;
		bool bSignalled = false;
	};
}

FEvent* FPlatformProcess::GetSynchEventFromPool(bool bIsManualReset)
{
	FEvent* Event = new FStandInEvent();
	Event->Create(bIsManualReset);
	return Event;
}

void FPlatformProcess::ReturnSynchEventToPool(FEvent* Event)
{
	delete Event;
}

FEventRef::FEventRef(EEventMode Mode)
	: Event(FPlatformProcess::GetSynchEventFromPool(Mode == EEventMode::ManualReset))
{
}

FEventRef::~FEventRef()
{
	FPlatformProcess::ReturnSynchEventToPool(Event);
}
