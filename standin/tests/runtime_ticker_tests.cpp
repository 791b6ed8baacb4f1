// FTSTicker on the virtual clock: delays, repeats, removal from callbacks and adds from other threads.
#include "Containers/Ticker.h"
#include "StandIn/Clock.h"
#include "StandIn/GameThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
	class RuntimeTicker : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			StandIn::UseVirtualClock();
			FTSTicker::GetCoreTicker().Reset();
			// Settles the pump's notion of "previous pump" and drops queued work of earlier tests.
			StandIn::PumpGameThread();
		}

		void TearDown() override
		{
			FTSTicker::GetCoreTicker().Reset();
			StandIn::PumpGameThread();
			StandIn::UseRealClock();
		}

		// Advances the clock and pumps once; returns what the pump ran.
		static int32 Step(double Seconds)
		{
			StandIn::AdvanceClock(Seconds);
			return StandIn::PumpGameThread();
		}
	};

	TEST_F(RuntimeTicker, OneShotFiresOnceAfterItsDelayWithThePumpDelta)
	{
		int32 Fired = 0;
		float SeenDelta = -1.0f;
		const FTSTicker::FDelegateHandle Handle = FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateLambda([&](float DeltaTime)
		{
			++Fired;
			SeenDelta = DeltaTime;
			return false;
		}), 2.0f);

		EXPECT_EQ(Step(1.75), 0);
		EXPECT_EQ(Fired, 0);
		EXPECT_EQ(Step(0.25), 1);
		EXPECT_EQ(Fired, 1);
		EXPECT_EQ(SeenDelta, 0.25f);
		EXPECT_FALSE(Handle.IsValid()) << "a ticker returning false is dropped";
		EXPECT_EQ(Step(10.0), 0);
		EXPECT_EQ(Fired, 1);
		EXPECT_EQ(FTSTicker::GetCoreTicker().Num(), 0);
	}

	TEST_F(RuntimeTicker, RepeatingTickerFiresAgainAfterEachDelay)
	{
		struct FCase
		{
			float Delay;
			double Step;
			int32 Pumps;
			int32 ExpectedFires;
		};
		const FCase Cases[] = {
			{1.0f, 1.0, 5, 5},
			{1.0f, 0.5, 10, 5},
			{0.0f, 0.25, 7, 7},
			{3.0f, 1.0, 8, 2},
		};
		for (const FCase& Case : Cases)
		{
			int32 Fired = 0;
			const FTSTicker::FDelegateHandle Handle = FTSTicker::GetCoreTicker().AddTicker(TEXT("Repeat"), Case.Delay, [&Fired](float) { ++Fired; return true; });
			for (int32 Pump = 0; Pump < Case.Pumps; ++Pump)
			{
				Step(Case.Step);
			}
			EXPECT_EQ(Fired, Case.ExpectedFires) << "delay " << Case.Delay << " step " << Case.Step;
			FTSTicker::RemoveTicker(Handle);
			Step(100.0);
			EXPECT_EQ(Fired, Case.ExpectedFires) << "no fire after removal";
		}
	}

	TEST_F(RuntimeTicker, RemovalAndAdditionFromInsideCallbacks)
	{
		FTSTicker& Ticker = FTSTicker::GetCoreTicker();
		int32 SelfFires = 0;
		int32 VictimFires = 0;
		int32 LateFires = 0;
		FTSTicker::FDelegateHandle SelfHandle;
		FTSTicker::FDelegateHandle VictimHandle;

		SelfHandle = Ticker.AddTicker(FTickerDelegate::CreateLambda([&](float)
		{
			++SelfFires;
			FTSTicker::RemoveTicker(SelfHandle);
			FTSTicker::RemoveTicker(VictimHandle);
			Ticker.AddTicker(FTickerDelegate::CreateLambda([&](float) { ++LateFires; return false; }));
			return true; // removal wins over "fire again"
		}));
		VictimHandle = Ticker.AddTicker(FTickerDelegate::CreateLambda([&](float) { ++VictimFires; return true; }));

		EXPECT_EQ(Step(0.125), 1) << "only the first callback runs; the one it removed is skipped";
		EXPECT_EQ(SelfFires, 1);
		EXPECT_EQ(VictimFires, 0);
		EXPECT_EQ(LateFires, 0) << "a ticker added during a tick waits for the next tick";
		EXPECT_EQ(Step(0.125), 1);
		EXPECT_EQ(LateFires, 1);
		EXPECT_EQ(Step(0.125), 0);
		EXPECT_EQ(SelfFires, 1);
		EXPECT_FALSE(SelfHandle.IsValid());
		EXPECT_FALSE(VictimHandle.IsValid());

		// Removing again, or removing nothing, is harmless.
		FTSTicker::RemoveTicker(SelfHandle);
		FTSTicker::RemoveTicker(FTSTicker::FDelegateHandle());
		Ticker.RemoveTicker(VictimHandle);
	}

	TEST_F(RuntimeTicker, TickersAddedAndRemovedFromOtherThreads)
	{
		constexpr int32 NumThreads = 4;
		constexpr int32 PerThread = 50;
		std::atomic<int32> Fired{0};
		std::atomic<int32> RemovedFired{0};
		std::vector<std::thread> Threads;
		for (int32 ThreadIndex = 0; ThreadIndex < NumThreads; ++ThreadIndex)
		{
			Threads.emplace_back([&]
			{
				for (int32 Index = 0; Index < PerThread; ++Index)
				{
					FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateLambda([&Fired](float) { ++Fired; return false; }), 1.0f);
					const FTSTicker::FDelegateHandle Doomed =
						FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateLambda([&RemovedFired](float) { ++RemovedFired; return false; }), 1.0f);
					FTSTicker::RemoveTicker(Doomed);
				}
			});
		}
		// Pumping while the threads add and remove must be safe too.
		for (int32 Pump = 0; Pump < 20; ++Pump)
		{
			StandIn::PumpGameThread();
		}
		for (std::thread& Thread : Threads)
		{
			Thread.join();
		}
		EXPECT_EQ(Fired.load(), 0) << "nothing is due before its delay";
		EXPECT_EQ(Step(1.0), NumThreads * PerThread);
		EXPECT_EQ(Fired.load(), NumThreads * PerThread);
		EXPECT_EQ(RemovedFired.load(), 0);
		EXPECT_EQ(FTSTicker::GetCoreTicker().Num(), 0);
	}

	TEST_F(RuntimeTicker, ExplicitTickMovesTheCoreTickerOnWithoutTheClock)
	{
		int32 Fired = 0;
		FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateLambda([&](float DeltaTime)
		{
			++Fired;
			EXPECT_FLOAT_EQ(DeltaTime, 3.0f);
			return false;
		}), 5.0f);
		FTSTicker::GetCoreTicker().Tick(3.0f);
		EXPECT_EQ(Fired, 0);
		FTSTicker::GetCoreTicker().Tick(3.0f);
		EXPECT_EQ(Fired, 1);
	}

	TEST_F(RuntimeTicker, DelaysSurviveARestartOfVirtualTime)
	{
		int32 Fired = 0;
		FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateLambda([&](float) { ++Fired; return false; }), 10.0f);
		Step(4.0);
		StandIn::UseVirtualClock(0.0);
		Step(5.5);
		EXPECT_EQ(Fired, 0);
		Step(0.5);
		EXPECT_EQ(Fired, 1);
	}

	TEST_F(RuntimeTicker, OwnTickerInstanceKeepsItsOwnTime)
	{
		FTSTicker Own;
		int32 Fired = 0;
		Own.AddTicker(FTickerDelegate::CreateLambda([&](float) { ++Fired; return true; }), 0.5f);
		StandIn::AdvanceClock(100.0);
		StandIn::PumpGameThread();
		EXPECT_EQ(Fired, 0) << "the clock and the pump drive only the core ticker";
		Own.Tick(0.25f);
		EXPECT_EQ(Fired, 0);
		Own.Tick(0.25f);
		EXPECT_EQ(Fired, 1);
		Own.Tick(0.5f);
		EXPECT_EQ(Fired, 2);
		Own.Reset();
		Own.Tick(1.0f);
		EXPECT_EQ(Fired, 2);
	}

	struct FTickerTarget
	{
		bool OnTick(float)
		{
			++Fired;
			return true;
		}
		int32 Fired = 0;
	};

	TEST_F(RuntimeTicker, TickerBoundToADeadObjectIsDropped)
	{
		TSharedRef<FTickerTarget> Target = MakeShared<FTickerTarget>();
		const FTSTicker::FDelegateHandle Handle = FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateSP(Target, &FTickerTarget::OnTick));
		Step(0.125);
		EXPECT_EQ(Target->Fired, 1);
		TWeakPtr<FTickerTarget> Weak = Target;
		Target = MakeShared<FTickerTarget>();
		EXPECT_FALSE(Weak.IsValid());
		Step(0.125);
		EXPECT_FALSE(Handle.IsValid());
	}

	class FCountingTickerObject : public FTSTickerObjectBase
	{
	public:
		explicit FCountingTickerObject(int32& InCounter)
			: FTSTickerObjectBase(1.0f)
			, Counter(InCounter)
		{
		}

		bool Tick(float) override
		{
			++Counter;
			return true;
		}

	private:
		int32& Counter;
	};

	TEST_F(RuntimeTicker, TickerObjectTicksWhileAlive)
	{
		int32 Counter = 0;
		{
			FCountingTickerObject Object(Counter);
			Step(1.0);
			Step(1.0);
			EXPECT_EQ(Counter, 2);
		}
		Step(1.0);
		EXPECT_EQ(Counter, 2);
		EXPECT_EQ(FTSTicker::GetCoreTicker().Num(), 0);
	}
}
