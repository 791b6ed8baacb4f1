// Stand-in for the engine's HttpRouteHandle.h: what IHttpRouter::BindRoute returns.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "HttpRequestHandler.h"
#include "HttpServerRequest.h"
#include "Templates/SharedPointer.h"

struct FHttpRouteHandleInternal
{
	FHttpRouteHandleInternal(FString InPath, EHttpServerRequestVerbs InVerbs, FHttpRequestHandler InHandler)
		: Handler(MoveTemp(InHandler))
		, Path(MoveTemp(InPath))
		, Verbs(InVerbs)
	{
	}

	const FHttpRequestHandler Handler;
	const FString Path;
	const EHttpServerRequestVerbs Verbs;
};

using FHttpRouteHandle = TSharedPtr<const FHttpRouteHandleInternal>;
