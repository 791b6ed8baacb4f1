// Shared set-up of the generation tests: the fal fake on loopback, both base-address variables on it,
// a fal key in the settings, the virtual clock, and pumping the game thread until something happened.
#pragma once

#include "DiskFaults.h"
#include "FakeFal.h"
#include "HttpModule.h"
#include "StandIn/Clock.h"
#include "StandIn/GameThread.h"
#include "StandIn/HttpClientTesting.h"
#include "StandIn/StringInterop.h"
#include "TessaronAssetGenRegistry.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace AssetGenTest
{
	inline FString Str(const std::string& Text)
	{
		return StandIn::FromUtf8(Text);
	}

	inline std::string Utf8(const FString& Text)
	{
		return StandIn::ToUtf8(Text);
	}

	// Runs game-thread work (HTTP completions) until Done says so or real time runs out. The virtual
	// clock does not move here: retries and polls wait for AdvanceAndPump.
	inline bool PumpUntil(const std::function<bool()>& Done, double RealSeconds = 10.0)
	{
		const auto Limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(RealSeconds);
		while (!Done())
		{
			if (std::chrono::steady_clock::now() > Limit)
			{
				return false;
			}
			StandIn::WaitForGameThreadWork(0.02);
			StandIn::PumpGameThread();
		}
		return true;
	}

	// Moves the virtual clock and lets what became due run, then waits for the requests it sent.
	inline void AdvanceAndPump(double Seconds)
	{
		StandIn::AdvanceClock(Seconds);
		StandIn::PumpGameThread();
		PumpUntil([] { return StandIn::HttpClient::NumRequestsInFlight() == 0 && StandIn::NumQueuedGameThreadTasks() == 0; });
	}

	// Runs the virtual clock forward in steps until Done, at most MaxSeconds of virtual time.
	inline bool RunClockUntil(const std::function<bool()>& Done, double StepSeconds = 1.0, double MaxSeconds = 2000.0)
	{
		for (double Elapsed = 0.0; Elapsed <= MaxSeconds; Elapsed += StepSeconds)
		{
			// Work handed to worker threads (a large result decoded off the game thread) settles before time moves.
			PumpUntil([] { return StandIn::HttpClient::NumRequestsInFlight() == 0 && StandIn::NumQueuedGameThreadTasks() == 0
				&& StandIn::NumWorkerTasksInFlight() == 0; }, 120.0);
			if (Done())
			{
				return true;
			}
			AdvanceAndPump(StepSeconds);
		}
		return Done();
	}

	using TessaronTest::FFileSizeLimit;

	class FFalFixture : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			StandIn::BecomeGameThread();
			StandIn::UseVirtualClock();
			FHttpModule::Get();
			ASSERT_GT(Fake.Start(), 0);
			setenv("DRAVIK_FAL_QUEUE_URL", Fake.BaseUrl().c_str(), 1);
			setenv("DRAVIK_FAL_REST_URL", Fake.BaseUrl().c_str(), 1);
			UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
			Settings->FalApiKey = TEXT("fal-test-key");
			Settings->bAssetGenEnabled = true;
			Settings->bVideoGenEnabled = true;
			Settings->AssetGenSessionCreditCap = 100;
			Settings->VideoGenSessionCreditCap = 500;
			Settings->FalVideoModelsMask = 56;
			FTessaronGenCreditPool::Get().ResetSession();
			FTessaronVideoCreditPool::Get().ResetSession();
		}

		void TearDown() override
		{
			PumpUntil([] { return StandIn::HttpClient::NumRequestsInFlight() == 0; });
			StandIn::PumpGameThread();
			Fake.Stop();
			unsetenv("DRAVIK_FAL_QUEUE_URL");
			unsetenv("DRAVIK_FAL_REST_URL");
			StandIn::UseRealClock();
		}

		FString Base() const
		{
			return Str(Fake.BaseUrl());
		}

		FTessaronAsyncJob Job(const FString& JobId) const
		{
			FTessaronAsyncJob Out;
			FTessaronAsyncJobRegistry::Get().GetJob(JobId, Out);
			return Out;
		}

		fake_fal::FakeFal Fake;
	};
}
