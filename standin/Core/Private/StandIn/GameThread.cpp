// The game thread: which thread it is, its task queue, and the pump that stands in for a frame.
#include "StandIn/GameThread.h"
#include "CoreGlobals.h"
#include "StandIn/ClockInternal.h"
#include "StandIn/TickerInternal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unistd.h>

namespace
{
	// 0 means "the process's main thread" (whose thread id equals the process id on Linux).
	std::atomic<pid_t> GGameThreadId{0};

	pid_t CurrentThreadId()
	{
		thread_local const pid_t Id = gettid();
		return Id;
	}

	struct FQueuedTask
	{
		TUniqueFunction<void()> Run;
	};

	struct FGameThreadQueue
	{
		std::mutex Mutex;
		std::condition_variable WorkQueued;
		std::deque<FQueuedTask> Tasks;
		bool bHavePumped = false;
		double LastPumpSeconds = 0.0;
	};

	FGameThreadQueue& Queue()
	{
		// Never destroyed: worker threads may still post while the process exits.
		static FGameThreadQueue* Instance = new FGameThreadQueue();
		return *Instance;
	}
}

bool IsInGameThread()
{
	const pid_t GameThread = GGameThreadId.load(std::memory_order_relaxed);
	return CurrentThreadId() == (GameThread != 0 ? GameThread : getpid());
}

namespace StandIn
{
	void BecomeGameThread()
	{
		GGameThreadId.store(CurrentThreadId());
	}

	int32 PumpGameThread()
	{
		FGameThreadQueue& Q = Queue();
		std::deque<FQueuedTask> Batch;
		double DeltaSeconds = 0.0;
		{
			std::lock_guard<std::mutex> Lock(Q.Mutex);
			Batch.swap(Q.Tasks);
			const double Now = Private::ContinuousClockSeconds();
			DeltaSeconds = Q.bHavePumped ? Now - Q.LastPumpSeconds : 0.0;
			Q.LastPumpSeconds = Now;
			Q.bHavePumped = true;
		}

		int32 Ran = 0;
		for (FQueuedTask& Task : Batch)
		{
			Task.Run();
			// Release what the task captured before the next one runs, as a finished task would.
			Task.Run = nullptr;
			++Ran;
		}
		Ran += Private::TickCoreTickerFromPump(float(DeltaSeconds > 0.0 ? DeltaSeconds : 0.0));
		++GFrameCounter;
		return Ran;
	}

	bool WaitForGameThreadWork(double RealTimeoutSeconds)
	{
		FGameThreadQueue& Q = Queue();
		std::unique_lock<std::mutex> Lock(Q.Mutex);
		if (!(RealTimeoutSeconds > 0.0))
		{
			return !Q.Tasks.empty();
		}
		const double Capped = RealTimeoutSeconds < 1.0e6 ? RealTimeoutSeconds : 1.0e6;
		return Q.WorkQueued.wait_for(Lock, std::chrono::duration<double>(Capped), [&Q] { return !Q.Tasks.empty(); });
	}

	void PostToGameThread(TUniqueFunction<void()> Task)
	{
		if (!Task)
		{
			return;
		}
		FGameThreadQueue& Q = Queue();
		{
			std::lock_guard<std::mutex> Lock(Q.Mutex);
			Q.Tasks.push_back(FQueuedTask{std::move(Task)});
		}
		Q.WorkQueued.notify_all();
	}

	int32 NumQueuedGameThreadTasks()
	{
		FGameThreadQueue& Q = Queue();
		std::lock_guard<std::mutex> Lock(Q.Mutex);
		return int32(Q.Tasks.size());
	}
}
