#include "HttpRouter.h"

FHttpRouteHandle FStandInHttpRouter::BindRoute(const FHttpPath& HttpPath, const EHttpServerRequestVerbs& HttpVerbs, const FHttpRequestHandler& Handler)
{
	if (!HttpPath.IsValidPath() || HttpVerbs == EHttpServerRequestVerbs::VERB_NONE || !Handler.IsBound())
	{
		return nullptr;
	}
	std::lock_guard<std::mutex> Guard(Mutex);
	for (const FHttpRouteHandle& Route : Routes)
	{
		if (Route->Path.Equals(HttpPath.GetPath(), ESearchCase::CaseSensitive) && EnumHasAnyFlags(Route->Verbs, HttpVerbs))
		{
			return nullptr;
		}
	}
	FHttpRouteHandle Route = MakeShared<const FHttpRouteHandleInternal>(HttpPath.GetPath(), HttpVerbs, Handler);
	Routes.Add(Route);
	return Route;
}

void FStandInHttpRouter::UnbindRoute(const FHttpRouteHandle& RouteHandle)
{
	if (!RouteHandle.IsValid())
	{
		return;
	}
	std::lock_guard<std::mutex> Guard(Mutex);
	Routes.RemoveAll([&RouteHandle](const FHttpRouteHandle& Route) { return Route == RouteHandle; });
}

bool FStandInHttpRouter::FindRoute(const FString& Path, EHttpServerRequestVerbs Verb, FHttpRouteHandle& OutRoute, FString& OutRelativePath) const
{
	FHttpPath Candidate(Path);
	std::lock_guard<std::mutex> Guard(Mutex);
	while (true)
	{
		for (const FHttpRouteHandle& Route : Routes)
		{
			if (Route->Path.Equals(Candidate.GetPath(), ESearchCase::CaseSensitive) && EnumHasAnyFlags(Route->Verbs, Verb))
			{
				FHttpPath Relative(Path);
				Relative.MakeRelative(Route->Path);
				OutRoute = Route;
				OutRelativePath = Relative.GetPath();
				return true;
			}
		}
		if (Candidate.IsRoot() || !Candidate.IsValidPath())
		{
			return false;
		}
		int32 Slash = INDEX_NONE;
		Candidate.GetPath().FindLastChar(TEXT('/'), Slash);
		Candidate.SetPath(Slash <= 0 ? FString(TEXT("/")) : Candidate.GetPath().Left(Slash));
	}
}
