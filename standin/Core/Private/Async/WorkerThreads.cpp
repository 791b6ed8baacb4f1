// Real worker threads behind AsyncTask and Async: a small pool plus threads of their own, all stopped at exit.
#include "Async/Async.h"
#include "StandIn/GameThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace
{
	// How long process exit waits for running tasks before leaving them behind.
	constexpr auto ExitGracePeriod = std::chrono::seconds(10);

	// Pool tasks queued or running, for tests that wait until background work has settled.
	std::atomic<int32> GPoolTasksInFlight{0};

	struct FQueuedTask
	{
		TUniqueFunction<void()> Run;
	};

	struct FTrackedThread
	{
		std::thread Thread;
		bool bFinished = false;
	};

	// Owns every worker thread. Never deleted: tasks still in flight at exit may reach it, so after the
	// exit handler it stays usable and runs new work on the caller's thread instead.
	class FWorkerThreads
	{
	public:
		static FWorkerThreads& Get()
		{
			static FWorkerThreads* Instance = []
			{
				FWorkerThreads* Created = new FWorkerThreads();
				std::atexit([] { Get().Shutdown(); });
				return Created;
			}();
			return *Instance;
		}

		void RunOnPool(TUniqueFunction<void()>&& Task)
		{
			{
				std::unique_lock<std::mutex> Lock(Mutex);
				if (!bShutdown)
				{
					StartPoolIfNeeded();
					++GPoolTasksInFlight;
					Queue.push_back(FQueuedTask{std::move(Task)});
					WorkAvailable.notify_one();
					return;
				}
			}
			Task();
		}

		void RunOnNewThread(TUniqueFunction<void()>&& Task)
		{
			std::unique_lock<std::mutex> Lock(Mutex);
			if (bShutdown)
			{
				Lock.unlock();
				Task();
				return;
			}
			ReapFinishedLocked();
			Threads.emplace_back();
			FTrackedThread* Tracked = &Threads.back();
			Tracked->Thread = std::thread([this, Tracked, Work = std::move(Task)]() mutable
			{
				Work();
				// Whatever the task captured is released before the thread counts as finished.
				Work = nullptr;
				std::lock_guard<std::mutex> Guard(Mutex);
				Tracked->bFinished = true;
				ThreadFinished.notify_all();
			});
		}

		void Shutdown()
		{
			std::deque<FQueuedTask> Dropped;
			std::unique_lock<std::mutex> Lock(Mutex);
			if (bShutdown)
			{
				return;
			}
			bShutdown = true;
			// Work nobody started is dropped at exit, as the engine's pool does.
			Dropped.swap(Queue);
			WorkAvailable.notify_all();
			ThreadFinished.wait_for(Lock, ExitGracePeriod, [this]
			{
				return std::all_of(Threads.begin(), Threads.end(), [](const FTrackedThread& T) { return T.bFinished; });
			});
			// Threads still busy are left to finish on their own; their entries stay, as they point at them.
			for (auto It = Threads.begin(); It != Threads.end();)
			{
				if (It->bFinished)
				{
					It->Thread.join();
					It = Threads.erase(It);
				}
				else
				{
					It->Thread.detach();
					++It;
				}
			}
			Lock.unlock();
			Dropped.clear();
		}

	private:
		FWorkerThreads() = default;

		void StartPoolIfNeeded()
		{
			if (NumPoolThreads > 0)
			{
				return;
			}
			const unsigned Cores = std::max(1u, std::thread::hardware_concurrency());
			NumPoolThreads = int32(std::clamp(Cores, 2u, 8u));
			for (int32 Index = 0; Index < NumPoolThreads; ++Index)
			{
				Threads.emplace_back();
				FTrackedThread* Tracked = &Threads.back();
				Tracked->Thread = std::thread([this, Tracked] { PoolWorker(*Tracked); });
			}
		}

		void PoolWorker(FTrackedThread& Tracked)
		{
			std::unique_lock<std::mutex> Lock(Mutex);
			for (;;)
			{
				WorkAvailable.wait(Lock, [this] { return bShutdown || !Queue.empty(); });
				if (bShutdown)
				{
					break;
				}
				TUniqueFunction<void()> Task = std::move(Queue.front().Run);
				Queue.pop_front();
				Lock.unlock();
				Task();
				Task = nullptr;
				--GPoolTasksInFlight;
				Lock.lock();
			}
			Tracked.bFinished = true;
			ThreadFinished.notify_all();
		}

		void ReapFinishedLocked()
		{
			for (auto It = Threads.begin(); It != Threads.end();)
			{
				if (It->bFinished)
				{
					It->Thread.join();
					It = Threads.erase(It);
				}
				else
				{
					++It;
				}
			}
		}

		std::mutex Mutex;
		std::condition_variable WorkAvailable;
		std::condition_variable ThreadFinished;
		std::deque<FQueuedTask> Queue;
		// A list keeps element addresses stable for the threads that point at their own entry.
		std::list<FTrackedThread> Threads;
		int32 NumPoolThreads = 0;
		bool bShutdown = false;
	};
}

namespace StandIn::Private
{
	void ScheduleAsync(EAsyncExecution Execution, TUniqueFunction<void()> Task)
	{
		switch (Execution)
		{
		case EAsyncExecution::TaskGraphMainThread:
		case EAsyncExecution::TaskGraphMainTick:
			StandIn::PostToGameThread(std::move(Task));
			break;
		case EAsyncExecution::Thread:
		case EAsyncExecution::ThreadIfForkSafe:
			FWorkerThreads::Get().RunOnNewThread(std::move(Task));
			break;
		case EAsyncExecution::TaskGraph:
		case EAsyncExecution::ThreadPool:
		case EAsyncExecution::LargeThreadPool:
		default:
			FWorkerThreads::Get().RunOnPool(std::move(Task));
			break;
		}
	}
}

int32 StandIn::NumWorkerTasksInFlight()
{
	return GPoolTasksInFlight.load();
}

void AsyncTask(ENamedThreads::Type Thread, TUniqueFunction<void()> Function)
{
	if (ENamedThreads::GetThreadIndex(Thread) == ENamedThreads::GameThread)
	{
		StandIn::PostToGameThread(std::move(Function));
	}
	else
	{
		FWorkerThreads::Get().RunOnPool(std::move(Function));
	}
}
