// Stand-in only: routes an in-memory request through a port's router, without sockets.
#pragma once

#include "CoreTypes.h"
#include "HttpServerRequest.h"
#include "HttpServerResponse.h"
#include "Templates/Function.h"
#include "Templates/UniquePtr.h"

namespace StandIn
{
	// Runs the route that the listener of Port would run for Request, on the calling thread (which should
	// be the game thread), exactly as a request from a socket reaches it: the path is matched, the verb
	// checked, RelativePath made relative to the route. Returns the response the handler completed with
	// before returning; null when it completed later or not at all. Unrouted requests get the 404 the
	// listener sends.
	TUniquePtr<FHttpServerResponse> RouteHttpRequest(uint32 Port, const FHttpServerRequest& Request);

	// The same, for a handler that may complete later (on a later pump of the game thread): OnComplete gets the
	// response whenever the handler completes, once. The request may go away when this returns.
	void RouteHttpRequest(uint32 Port, const FHttpServerRequest& Request, TFunction<void(TUniquePtr<FHttpServerResponse>&&)> OnComplete);
}
