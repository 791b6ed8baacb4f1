// Stand-in for the engine's HttpRequestHandler.h: the route handler delegate.
#pragma once

#include "CoreTypes.h"
#include "Delegates/Delegate.h"
#include "HttpResultCallback.h"
#include "HttpServerRequest.h"

// Returns true when it handled the request (and calls OnComplete exactly once, now or later).
using FHttpRequestHandler = TDelegate<bool(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)>;
