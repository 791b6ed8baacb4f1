// Stand-in for the engine's GenericPlatform/GenericPlatformHttp.h: URL helpers and the default User-Agent.
#pragma once

#include "CoreMinimal.h"

class FGenericPlatformHttp
{
public:
	// The host of Url: scheme, user info, port, path, query and fragment removed ("" when there is none).
	static FString GetUrlDomain(const FString& Url);
	// "<project>/<project version> <platform>/<os version>", each part URL-escaped as the engine does.
	static FString GetDefaultUserAgent();
};
