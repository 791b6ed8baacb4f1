// Shared by the provider tests: run a provider call until its OnDone, counting the calls, and point a
// service's base address at a loopback server for the lifetime of an object.
#pragma once

#include "ImportTestSupport.h"
#include "HAL/CriticalSection.h"
#include "Misc/ScopeLock.h"
#include "StandIn/GameThread.h"
#include "TessaronAssetImportTypes.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace ImportTest
{
	// The uids of a search's hits, in order.
	inline std::vector<std::string> Uids(const FAssetImportSearchResult& Result)
	{
		std::vector<std::string> Out;
		for (const FAssetImportSearchHit& Hit : Result.Hits)
		{
			Out.push_back(Utf8(Hit.Uid));
		}
		return Out;
	}

	// Collects what OnDone receives and how often; safe to fill from a worker thread.
	template <typename ResultType>
	struct TProviderOutcome
	{
		std::atomic<int> Calls { 0 };
		// Where the first call ran.
		std::atomic<bool> bOnGameThread { false };
		ResultType Result;
		FCriticalSection Lock;

		// Keeps what the first call brings; later calls only count.
		TFunction<void(ResultType)> Callback()
		{
			return [this](ResultType In)
			{
				FScopeLock Guard(&Lock);
				if (Calls.load() == 0)
				{
					bOnGameThread = IsInGameThread();
					Result = MoveTemp(In);
				}
				++Calls;
			};
		}

		// Pumps the game thread until OnDone has run (a failure after 20 s), then a little longer so a
		// second call would be seen.
		ResultType Wait()
		{
			const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
			while (Calls.load() == 0 && std::chrono::steady_clock::now() < Limit)
			{
				StandIn::WaitForGameThreadWork(0.01);
				StandIn::PumpGameThread();
			}
			EXPECT_EQ(Calls.load(), 1) << "OnDone must run exactly once";
			for (int Round = 0; Round < 5; ++Round)
			{
				StandIn::WaitForGameThreadWork(0.005);
				StandIn::PumpGameThread();
			}
			EXPECT_EQ(Calls.load(), 1) << "OnDone ran more than once";
			FScopeLock Guard(&Lock);
			return Result;
		}
	};

	using FSearchOutcome = TProviderOutcome<FAssetImportSearchResult>;
	using FDownloadOutcome = TProviderOutcome<FAssetImportDownloadResult>;

	class FScopedEnv
	{
	public:
		FScopedEnv(const char* InName, const std::string& Value) : Name(InName)
		{
			const char* Old = std::getenv(Name);
			bHad = Old != nullptr;
			Saved = Old ? Old : "";
			setenv(Name, Value.c_str(), 1);
		}
		~FScopedEnv()
		{
			if (bHad)
			{
				setenv(Name, Saved.c_str(), 1);
			}
			else
			{
				unsetenv(Name);
			}
		}

	private:
		const char* Name;
		std::string Saved;
		bool bHad = false;
	};
}
