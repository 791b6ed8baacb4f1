// The stand-in router of one port: the bound routes and their look-up.
#pragma once

#include "IHttpRouter.h"

#include <mutex>

class FStandInHttpRouter final : public IHttpRouter
{
public:
	FHttpRouteHandle BindRoute(const FHttpPath& HttpPath, const EHttpServerRequestVerbs& HttpVerbs, const FHttpRequestHandler& Handler) override;
	void UnbindRoute(const FHttpRouteHandle& RouteHandle) override;

	// The route for Path and Verb: the route bound at Path itself, else at its nearest parent ("/a/b/c"
	// tries "/a/b", "/a", "/"). OutRelativePath is Path relative to the route. False when none matches.
	bool FindRoute(const FString& Path, EHttpServerRequestVerbs Verb, FHttpRouteHandle& OutRoute, FString& OutRelativePath) const;

private:
	mutable std::mutex Mutex;
	TArray<FHttpRouteHandle> Routes;
};
