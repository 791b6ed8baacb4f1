#include "HttpModule.h"

#include "Containers/Ticker.h"
#include "HttpClientState.h"
#include "HttpRequestImpl.h"
#include "Modules/ModuleManager.h"
#include "StandIn/Clock.h"
#include "StandIn/GameThread.h"
#include "StandIn/HttpClientTesting.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace StandIn::HttpClient
{
	FClientState& State()
	{
		// Never destroyed: workers may still finish while the process exits.
		static FClientState* const Instance = new FClientState();
		return *Instance;
	}

	void FClientState::Track(const TSharedRef<FRequest, ESPMode::ThreadSafe>& Request)
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		InFlight.push_back(Request);
	}

	void FClientState::Untrack(const TSharedRef<FRequest, ESPMode::ThreadSafe>& Request)
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		for (auto It = InFlight.begin(); It != InFlight.end(); ++It)
		{
			if (&It->Get() == &Request.Get())
			{
				InFlight.erase(It);
				return;
			}
		}
	}

	int32 FClientState::NumInFlight() const
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		return static_cast<int32>(InFlight.size());
	}

	void FClientState::ExpireOverdue(double NowSeconds)
	{
		std::vector<TSharedRef<FRequest, ESPMode::ThreadSafe>> Overdue;
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			for (const TSharedRef<FRequest, ESPMode::ThreadSafe>& Request : InFlight)
			{
				if (Request->IsPastDeadline(NowSeconds))
				{
					Overdue.push_back(Request);
				}
			}
		}
		for (const TSharedRef<FRequest, ESPMode::ThreadSafe>& Request : Overdue)
		{
			Request->Finish(nullptr, EHttpFailureReason::TimedOut);
		}
	}

	void FClientState::CancelAllAndWait()
	{
		std::vector<TSharedRef<FRequest, ESPMode::ThreadSafe>> All;
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			All = InFlight;
		}
		for (const TSharedRef<FRequest, ESPMode::ThreadSafe>& Request : All)
		{
			Request->Finish(nullptr, EHttpFailureReason::Cancelled);
		}
		std::unique_lock<std::mutex> Lock(Mutex);
		WorkersDone.wait(Lock, [this]() { return ActiveWorkers == 0; });
	}

	void FClientState::RunWorker(TUniqueFunction<void()> Work)
	{
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			++ActiveWorkers;
		}
		std::thread([this, Work = MoveTemp(Work)]() mutable
		{
			Work();
			Work = nullptr;
			std::lock_guard<std::mutex> Guard(Mutex);
			--ActiveWorkers;
			WorkersDone.notify_all();
		}).detach();
	}

	namespace
	{
		std::atomic<int64> GLargestBodyHeld{0};
	}

	void NoteBodyHeld(int64 Bytes)
	{
		int64 Seen = GLargestBodyHeld.load();
		while (Bytes > Seen && !GLargestBodyHeld.compare_exchange_weak(Seen, Bytes))
		{
		}
	}

	int64 LargestBodyHeld()
	{
		return GLargestBodyHeld.load();
	}

	void ResetLargestBodyHeld()
	{
		GLargestBodyHeld = 0;
	}

	int32 NumRequestsInFlight()
	{
		return State().NumInFlight();
	}

	void FlushAtShutdown(double MaxRealSeconds)
	{
		const auto Limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(MaxRealSeconds);
		while (NumRequestsInFlight() > 0 && std::chrono::steady_clock::now() < Limit)
		{
			StandIn::WaitForGameThreadWork(0.01);
			StandIn::PumpGameThread();
		}
		StandIn::PumpGameThread();
	}
}

namespace
{
	FTSTicker::FDelegateHandle GHttpTimeoutTicker;
}

FHttpModule& FHttpModule::Get()
{
	return FModuleManager::LoadModuleChecked<FHttpModule>(TEXT("HTTP"));
}

TSharedRef<IHttpRequest, ESPMode::ThreadSafe> FHttpModule::CreateRequest()
{
	return MakeShared<StandIn::HttpClient::FRequest, ESPMode::ThreadSafe>();
}

void FHttpModule::StartupModule()
{
	// Timeouts follow the stand-in clock, checked whenever the game thread pumps.
	GHttpTimeoutTicker = FTSTicker::GetCoreTicker().AddTicker(TEXT("HttpTimeouts"), 0.0f, [](float)
	{
		StandIn::HttpClient::State().ExpireOverdue(StandIn::ClockSeconds());
		return true;
	});
}

void FHttpModule::ShutdownModule()
{
	FTSTicker::RemoveTicker(GHttpTimeoutTicker);
	StandIn::HttpClient::State().CancelAllAndWait();
}

IMPLEMENT_MODULE(FHttpModule, HTTP)
