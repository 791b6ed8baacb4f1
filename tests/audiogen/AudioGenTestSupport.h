// Shared set-up of the audio generation tests: the ElevenLabs fake on loopback, its address in
// DRAVIK_ELEVENLABS_API_URL, a key and audio generation switched on, a fresh provider in the registry.
#pragma once

#include "AudioGen/ElevenLabsAudioGenProvider.h"
#include "FakeElevenLabs.h"
#include "HttpModule.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "StandIn/Clock.h"
#include "StandIn/GameThread.h"
#include "StandIn/HttpClientTesting.h"
#include "StandIn/StringInterop.h"
#include "TessaronAssetGenRegistry.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace AudioGenTest
{
	// Converts between engine strings, byte arrays and standard strings, and runs each test
	// against a local ElevenLabs fake. Set-up starts the fake, publishes its address, clears the
	// credit pool and then hands the registry a new provider. The test's own thread acts as the
	// game thread, so completions come through only while it is pumped; Finish and Run are built
	// on that wait. Tear-down cancels jobs, releases held replies and drains requests before the
	// provider and the fake go.
	inline FString Str(const std::string& Text)
	{
		return StandIn::FromUtf8(Text);
	}

	inline std::string Utf8(const FString& Text)
	{
		return StandIn::ToUtf8(Text);
	}

	inline TArray<uint8> Bytes(const std::string& Text)
	{
		TArray<uint8> Out;
		Out.Append(reinterpret_cast<const uint8*>(Text.data()), static_cast<int32>(Text.size()));
		return Out;
	}

	inline std::string Text(const TArray<uint8>& Data)
	{
		return std::string(reinterpret_cast<const char*>(Data.GetData()), Data.Num());
	}

	// Runs game-thread work (HTTP completions, posted tasks) until Done or real time runs out.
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

	inline FString ProjectFile(const FString& Relative, const std::string& Data)
	{
		const FString Path = FPaths::ConvertRelativePathToFull(FPaths::ProjectDir() / Relative);
		FFileHelper::SaveArrayToFile(Bytes(Data), *Path);
		return Path;
	}

	class FElevenLabsFixture : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			StandIn::BecomeGameThread();
			StandIn::UseVirtualClock();
			FHttpModule::Get();
			ASSERT_GT(Fake.Start(), 0);
			// Set once the fake runs and before the provider is made, so the address is there
			// whenever the provider reads it.
			setenv("DRAVIK_ELEVENLABS_API_URL", Fake.BaseUrl().c_str(), 1);
			UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
			Settings->ElevenLabsApiKey = TEXT("sk_test_key");
			Settings->bAudioGenEnabled = true;
			Settings->bAudioGenVoiceCloningConsent = true;
			Settings->AudioGenSessionCreditCap = 5000;
			Settings->AudioGenContentRoot = TEXT("/Game/Generated/Audio");
			Settings->AudioGenVendor = ETessaronAudioGenVendor::ElevenLabs;
			// The pool is shared by the whole process; tests compare absolute totals, so each must
			// start from zero.
			FTessaronGenCreditPool::Get().ResetSession();
			TUniquePtr<FElevenLabsAudioGenProvider> Owned = MakeUnique<FElevenLabsAudioGenProvider>();
			// Taken before the move: the registry owns the provider afterwards, and this pointer
			// is valid only until it is unregistered.
			Provider = Owned.Get();
			FTessaronAudioGenRegistry::Get().RegisterProvider(MoveTemp(Owned));
		}

		void TearDown() override
		{
			// A job a test left running must not finish, and charge its credits, in the next test.
			for (const FTessaronAsyncJob& Left : FTessaronAsyncJobRegistry::Get().ListJobs())
			{
				if (!FTessaronAsyncJobRegistry::IsTerminal(Left.Status))
				{
					FTessaronAsyncJobRegistry::Get().CancelJob(Left.JobId, TEXT("test ended"));
				}
			}
			// Replies still held must go out first, or the drain below would wait for them until
			// its time limit.
			Fake.Release();
			PumpUntil([] { return StandIn::HttpClient::NumRequestsInFlight() == 0; });
			StandIn::PumpGameThread();
			FTessaronAudioGenRegistry::Get().UnregisterProvider(TEXT("elevenlabs"));
			Fake.Stop();
			unsetenv("DRAVIK_ELEVENLABS_API_URL");
			StandIn::UseRealClock();
		}

		FTessaronAsyncJob Job(const FString& JobId) const
		{
			FTessaronAsyncJob Out;
			FTessaronAsyncJobRegistry::Get().GetJob(JobId, Out);
			return Out;
		}

		FTessaronAsyncJob Finish(const FString& JobId)
		{
			PumpUntil([&] { return FTessaronAsyncJobRegistry::IsTerminal(Job(JobId).Status); });
			return Job(JobId);
		}

		// Runs one provider call to its completion and hands back the result.
		template <typename TResult, typename TStart>
		TResult Run(TStart&& Start)
		{
			TOptional<TResult> Out;
			Start([&Out](TResult Result) { Out = MoveTemp(Result); });
			PumpUntil([&] { return Out.IsSet(); });
			// A fatal ASSERT is not possible in a function that returns a value, so a timeout is
			// recorded here and a default result returned.
			EXPECT_TRUE(Out.IsSet());
			return Out.IsSet() ? MoveTemp(Out.GetValue()) : TResult();
		}

		fake_elevenlabs::FakeElevenLabs Fake;
		FElevenLabsAudioGenProvider* Provider = nullptr;
	};
}
