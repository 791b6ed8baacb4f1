// Stand-in only: what tests need to see of the HTTP client.
#pragma once

#include "CoreTypes.h"

namespace StandIn::HttpClient
{
	// Requests started and not yet delivered to the game thread.
	int32 NumRequestsInFlight();
}
