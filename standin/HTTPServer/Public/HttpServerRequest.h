// Stand-in for the engine's HttpServerRequest.h: FHttpServerRequest and the verb flags.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/Map.h"
#include "Containers/UnrealString.h"
#include "HttpPath.h"
#include "HttpServerConstants.h"
#include "IPAddress.h"
#include "Misc/EnumClassFlags.h"
#include "Templates/SharedPointer.h"

enum class EHttpServerRequestVerbs : uint16
{
	VERB_NONE = 0,
	VERB_GET = 1 << 0,
	VERB_POST = 1 << 1,
	VERB_PUT = 1 << 2,
	VERB_PATCH = 1 << 3,
	VERB_DELETE = 1 << 4,
	VERB_OPTIONS = 1 << 5,
};

ENUM_CLASS_FLAGS(EHttpServerRequestVerbs)

struct FHttpServerRequest
{
	EHttpServerRequestVerbs Verb = EHttpServerRequestVerbs::VERB_NONE;
	// The path of the request (after the router matched a route, relative to that route).
	FHttpPath RelativePath;
	// Header names compare without regard to case (TMap's FString keys do); one value per header line.
	TMap<FString, TArray<FString>> Headers;
	TMap<FString, FString> QueryParams;
	TMap<FString, FString> PathParams;
	TArray<uint8> Body;
	TSharedPtr<FInternetAddr> PeerAddress;
	HttpVersion::EHttpServerHttpVersion HttpVersion = HttpVersion::EHttpServerHttpVersion::HTTP_VERSION_1_1;
};
