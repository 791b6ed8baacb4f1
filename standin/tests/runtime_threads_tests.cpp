// Game-thread delivery, Async and futures, FEvent and the engine-wide flags.
#include "Async/Async.h"
#include "Async/Future.h"
#include "CoreGlobals.h"
#include "HAL/Event.h"
#include "HAL/PlatformProcess.h"
#include "HAL/Runnable.h"
#include "HAL/RunnableThread.h"
#include "StandIn/GameThread.h"
#include "StandIn/Globals.h"
#include "Templates/SharedPointer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
	// Pumps until Done() holds; each wait is bounded so a lost task fails the test instead of hanging.
	template <typename PredicateType>
	bool PumpUntil(PredicateType&& Done)
	{
		for (int32 Round = 0; Round < 10000 && !Done(); ++Round)
		{
			StandIn::PumpGameThread();
			if (!Done() && !StandIn::WaitForGameThreadWork(10.0))
			{
				return Done();
			}
		}
		return Done();
	}

	class RuntimeGameThread : public ::testing::Test
	{
	protected:
		void SetUp() override { StandIn::PumpGameThread(); }
		void TearDown() override { StandIn::PumpGameThread(); }
	};

	TEST_F(RuntimeGameThread, OnlyTheGameThreadIsTheGameThread)
	{
		EXPECT_TRUE(IsInGameThread());
		TFuture<bool> OnWorker = Async(EAsyncExecution::ThreadPool, [] { return IsInGameThread(); });
		EXPECT_FALSE(OnWorker.Get());
		TFuture<bool> OnThread = Async(EAsyncExecution::Thread, [] { return IsInGameThread(); });
		EXPECT_FALSE(OnThread.Get());

		// Another thread can take the role, and hand it back.
		std::thread Other([]
		{
			StandIn::BecomeGameThread();
			EXPECT_TRUE(IsInGameThread());
		});
		Other.join();
		EXPECT_FALSE(IsInGameThread());
		StandIn::BecomeGameThread();
		EXPECT_TRUE(IsInGameThread());
	}

	TEST_F(RuntimeGameThread, AsyncTaskFromWorkersArrivesInPerThreadOrderOnTheGameThread)
	{
		constexpr int32 NumWorkers = 4;
		constexpr int32 PerWorker = 100;
		std::mutex Mutex;
		std::map<int32, std::vector<int32>> Arrivals;
		std::atomic<int32> Total{0};
		std::atomic<int32> OffGameThread{0};

		for (int32 Worker = 0; Worker < NumWorkers; ++Worker)
		{
			// Each poster is a real background thread; it posts its sequence back to the game thread.
			AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask, [&, Worker]
			{
				for (int32 Index = 0; Index < PerWorker; ++Index)
				{
					AsyncTask(ENamedThreads::GameThread, [&, Worker, Index]
					{
						if (!IsInGameThread())
						{
							++OffGameThread;
						}
						std::lock_guard<std::mutex> Lock(Mutex);
						Arrivals[Worker].push_back(Index);
						++Total;
					});
				}
			});
		}

		ASSERT_TRUE(PumpUntil([&] { return Total.load() == NumWorkers * PerWorker; })) << "arrived: " << Total.load();
		EXPECT_EQ(OffGameThread.load(), 0);
		ASSERT_EQ(Arrivals.size(), size_t(NumWorkers));
		for (const auto& [Worker, Sequence] : Arrivals)
		{
			ASSERT_EQ(Sequence.size(), size_t(PerWorker)) << "worker " << Worker;
			for (int32 Index = 0; Index < PerWorker; ++Index)
			{
				EXPECT_EQ(Sequence[Index], Index) << "worker " << Worker;
			}
		}
	}

	TEST_F(RuntimeGameThread, PumpRunsQueuedTasksInOrderAndDefersTasksTheyQueue)
	{
		std::vector<int32> Order;
		const uint64 FramesBefore = GFrameCounter;
		StandIn::PostToGameThread([&] { Order.push_back(1); StandIn::PostToGameThread([&] { Order.push_back(3); }); });
		AsyncTask(ENamedThreads::GameThread, [&] { Order.push_back(2); });
		EXPECT_EQ(StandIn::NumQueuedGameThreadTasks(), 2);
		EXPECT_TRUE(StandIn::WaitForGameThreadWork(0.0));

		EXPECT_EQ(StandIn::PumpGameThread(), 2);
		EXPECT_EQ(Order, (std::vector<int32>{1, 2}));
		EXPECT_EQ(StandIn::PumpGameThread(), 1);
		EXPECT_EQ(Order, (std::vector<int32>{1, 2, 3}));
		EXPECT_EQ(StandIn::PumpGameThread(), 0);
		EXPECT_FALSE(StandIn::WaitForGameThreadWork(0.0));
		EXPECT_EQ(GFrameCounter, FramesBefore + 3);
	}

	TEST_F(RuntimeGameThread, AsyncRunsWhereItsExecutionSays)
	{
		TFuture<int32> Pool = Async(EAsyncExecution::ThreadPool, [] { return 6 * 7; });
		TFuture<FString> Thread = Async(EAsyncExecution::Thread, [] { return FString(TEXT("own thread")); });
		EXPECT_EQ(Pool.Get(), 42);
		EXPECT_EQ(Thread.Get(), FString(TEXT("own thread")));

		bool bRanOnGameThread = false;
		TFuture<void> Main = Async(EAsyncExecution::TaskGraphMainThread, [&] { bRanOnGameThread = IsInGameThread(); });
		EXPECT_FALSE(Main.IsReady()) << "waits for the next pump";
		StandIn::PumpGameThread();
		EXPECT_TRUE(Main.IsReady());
		EXPECT_TRUE(bRanOnGameThread);

		std::atomic<bool> bCompleted{false};
		TFuture<int32> WithCallback = Async(EAsyncExecution::TaskGraph, [] { return 1; }, [&bCompleted] { bCompleted = true; });
		EXPECT_EQ(WithCallback.Get(), 1);
		// The callback runs right after the value is set, on the worker; wait for it without sleeping.
		TFuture<void> Fence = Async(EAsyncExecution::ThreadPool, [&bCompleted] { while (!bCompleted.load()) { std::this_thread::yield(); } });
		EXPECT_TRUE(Fence.WaitFor(FTimespan::FromSeconds(10)));
	}

	TEST(RuntimeFuture, PromiseFutureThenNextAndSharing)
	{
		TPromise<int32> Promise;
		TFuture<int32> Future = Promise.GetFuture();
		EXPECT_TRUE(Future.IsValid());
		EXPECT_FALSE(Future.IsReady());
		EXPECT_FALSE(Future.WaitFor(FTimespan::Zero()));

		TFuture<FString> Chained = MoveTemp(Future).Next([](int32 Value) { return FString::Printf(TEXT("value %d"), Value * 2); });
		EXPECT_FALSE(Future.IsValid()) << "Next consumes the future";

		std::thread Setter([&Promise] { Promise.SetValue(21); });
		Setter.join();
		EXPECT_TRUE(Promise.IsSet());
		EXPECT_EQ(Chained.Get(), FString(TEXT("value 42")));

		TFuture<int32> Ready = MakeFulfilledPromise<int32>(5);
		EXPECT_TRUE(Ready.IsReady());
		TFuture<double> Then = Ready.Then([](TFuture<int32> Previous) { return Previous.Get() / 2.0; });
		EXPECT_EQ(Then.Get(), 2.5);

		TSharedFuture<double> Shared = MoveTemp(Then).Share();
		TSharedFuture<double> Copy = Shared;
		EXPECT_EQ(Copy.Get(), 2.5);
		EXPECT_EQ(Shared.Get(), 2.5);

		TFuture<std::unique_ptr<int32>> MoveOnly = MakeFulfilledPromise<std::unique_ptr<int32>>(std::make_unique<int32>(9));
		std::unique_ptr<int32> Taken = MoveOnly.Consume();
		EXPECT_EQ(*Taken, 9);
		EXPECT_FALSE(MoveOnly.IsValid());

		TPromise<void> VoidPromise;
		TFuture<void> VoidFuture = VoidPromise.GetFuture();
		int32 After = 0;
		TFuture<void> VoidNext = MoveTemp(VoidFuture).Next([&After] { After = 1; });
		VoidPromise.SetValue();
		VoidNext.Wait();
		EXPECT_EQ(After, 1);
	}

	TEST(RuntimeFuture, UnfulfilledPromiseReleasesItsContinuation)
	{
		// A continuation that captures shared state must not keep it alive in a cycle (ASan's leak check).
		TSharedPtr<int32> Payload = MakeShared<int32>(3);
		TWeakPtr<int32> Weak = Payload;
		{
			TPromise<int32> Promise;
			TFuture<int32> Next = Promise.GetFuture().Next([Payload](int32 Value) { return Value + *Payload; });
			Payload.Reset();
		}
		EXPECT_FALSE(Weak.IsValid());
	}

	TEST(RuntimeEvent, ManualAndAutoResetEvents)
	{
		FEvent* Manual = FPlatformProcess::GetSynchEventFromPool(true);
		EXPECT_TRUE(Manual->IsManualReset());
		EXPECT_FALSE(Manual->Wait(0));
		Manual->Trigger();
		EXPECT_TRUE(Manual->Wait(0));
		EXPECT_TRUE(Manual->Wait(0)) << "a manual-reset event stays signalled";
		Manual->Reset();
		EXPECT_FALSE(Manual->Wait(0));
		FPlatformProcess::ReturnSynchEventToPool(Manual);

		FEvent* Auto = FPlatformProcess::GetSynchEventFromPool();
		EXPECT_FALSE(Auto->IsManualReset());
		Auto->Trigger();
		EXPECT_TRUE(Auto->Wait(0));
		EXPECT_FALSE(Auto->Wait(0)) << "an auto-reset event releases one wait";

		std::thread Triggerer([Auto] { Auto->Trigger(); });
		EXPECT_TRUE(Auto->Wait());
		Triggerer.join();
		FPlatformProcess::ReturnSynchEventToPool(Auto);

		FEventRef Ref(EEventMode::ManualReset);
		Ref->Trigger();
		EXPECT_TRUE(Ref->Wait(FTimespan::Zero()));
	}

	// Runs until asked to stop; counts its lifecycle calls.
	class FStoppableRunnable : public FRunnable
	{
	public:
		bool Init() override
		{
			++Inits;
			return bInitSucceeds;
		}

		uint32 Run() override
		{
			Started->Trigger();
			while (!bStop.load())
			{
				StopRequested->Wait();
			}
			++Runs;
			return 0;
		}

		void Stop() override
		{
			bStop = true;
			StopRequested->Trigger();
		}

		void Exit() override { ++Exits; }

		bool bInitSucceeds = true;
		std::atomic<bool> bStop{false};
		std::atomic<int32> Inits{0};
		std::atomic<int32> Runs{0};
		std::atomic<int32> Exits{0};
		FEventRef Started{EEventMode::ManualReset};
		FEventRef StopRequested;
	};

	TEST(RuntimeRunnable, ThreadRunsInitRunExitAndStopsOnKill)
	{
		FStoppableRunnable Runnable;
		FRunnableThread* Thread = FRunnableThread::Create(&Runnable, TEXT("StandInWorker"));
		ASSERT_NE(Thread, nullptr);
		EXPECT_EQ(Thread->GetThreadName(), FString(TEXT("StandInWorker")));
		ASSERT_TRUE(Runnable.Started->Wait(FTimespan::FromSeconds(10)));
		EXPECT_EQ(Runnable.Runs.load(), 0) << "Run keeps going until stopped";
		Thread->Kill(true);
		EXPECT_EQ(Runnable.Inits.load(), 1);
		EXPECT_EQ(Runnable.Runs.load(), 1);
		EXPECT_EQ(Runnable.Exits.load(), 1);
		EXPECT_NE(Thread->GetThreadID(), 0u);
		delete Thread;

		FStoppableRunnable Failing;
		Failing.bInitSucceeds = false;
		FRunnableThread* Skipped = FRunnableThread::Create(&Failing, TEXT("InitFails"));
		Skipped->WaitForCompletion();
		EXPECT_EQ(Failing.Inits.load(), 1);
		EXPECT_EQ(Failing.Runs.load(), 0);
		EXPECT_EQ(Failing.Exits.load(), 0);
		delete Skipped;
		EXPECT_EQ(FRunnableThread::Create(nullptr, TEXT("none")), nullptr);
	}

	TEST(RuntimeGlobals, EditorFlagsCommandletAndExitRequests)
	{
		EXPECT_TRUE(GIsEditor);
		EXPECT_FALSE(GIsRunningUnattendedScript);
		EXPECT_FALSE(IsRunningCommandlet());
		StandIn::SetRunningCommandlet(true);
		EXPECT_TRUE(IsRunningCommandlet());
		StandIn::SetRunningCommandlet(false);
		EXPECT_FALSE(IsRunningCommandlet());

		EXPECT_FALSE(IsEngineExitRequested());
		RequestEngineExit(TEXT("test over"));
		EXPECT_TRUE(IsEngineExitRequested());
		EXPECT_EQ(StandIn::GetEngineExitReason(), FString(TEXT("test over")));
		StandIn::ResetEngineExitRequest();
		EXPECT_FALSE(IsEngineExitRequested());
	}
}
