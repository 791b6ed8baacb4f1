// The HTTP client's process-wide state: requests in flight and the worker threads that carry them.
#pragma once

#include "CoreMinimal.h"
#include "Templates/Function.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace StandIn::HttpClient
{
	class FRequest;

	class FClientState
	{
	public:
		void Track(const TSharedRef<FRequest, ESPMode::ThreadSafe>& Request);
		void Untrack(const TSharedRef<FRequest, ESPMode::ThreadSafe>& Request);
		int32 NumInFlight() const;

		// Times out what has passed its deadline on the stand-in clock.
		void ExpireOverdue(double NowSeconds);
		// Cancels everything in flight and waits for the worker threads to end.
		void CancelAllAndWait();

		void RunWorker(TUniqueFunction<void()> Work);

	private:
		mutable std::mutex Mutex;
		std::condition_variable WorkersDone;
		int32 ActiveWorkers = 0;
		std::vector<TSharedRef<FRequest, ESPMode::ThreadSafe>> InFlight;
	};

	FClientState& State();

	// Records a response body held whole in memory (for LargestBodyHeld).
	void NoteBodyHeld(int64 Bytes);
}
