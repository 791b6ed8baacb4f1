// Stand-in only: what tests need to see of the HTTP client.
#pragma once

#include "CoreTypes.h"

namespace StandIn::HttpClient
{
	// Requests started and not yet delivered to the game thread.
	int32 NumRequestsInFlight();

	// What the engine's HTTP manager does at shut-down: keeps pumping the game thread until every request
	// started so far has completed (sent, answered or failed) or MaxRealSeconds of real time have passed.
	void FlushAtShutdown(double MaxRealSeconds);

	// The largest response body the client has held in memory since the last reset: a request with a receive
	// stream hands its body to the stream and holds none, so a download that streams keeps this at its
	// small replies.
	int64 LargestBodyHeld();
	void ResetLargestBodyHeld();
}
