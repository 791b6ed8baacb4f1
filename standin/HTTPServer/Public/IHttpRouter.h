// Stand-in for the engine's IHttpRouter.h: the routes of one listening port.
#pragma once

#include "CoreTypes.h"
#include "HttpPath.h"
#include "HttpRequestHandler.h"
#include "HttpRouteHandle.h"
#include "HttpServerRequest.h"
#include "Templates/SharedPointer.h"

class IHttpRouter : public TSharedFromThis<IHttpRouter>
{
public:
	virtual ~IHttpRouter() = default;

	// Null when the path is not valid or a route with that path already takes one of those verbs.
	virtual FHttpRouteHandle BindRoute(const FHttpPath& HttpPath, const EHttpServerRequestVerbs& HttpVerbs, const FHttpRequestHandler& Handler) = 0;
	virtual void UnbindRoute(const FHttpRouteHandle& RouteHandle) = 0;
};
