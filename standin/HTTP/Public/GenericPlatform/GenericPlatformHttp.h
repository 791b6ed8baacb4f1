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
	// Percent-encodes the UTF-8 bytes of the text: A-Z, a-z, 0-9, "-", "_", "." and "~" stay, every other
	// byte becomes "%" and two upper-case hex digits (so "/", "?", "&", "=", "+" and spaces are all encoded).
	static FString UrlEncode(const FString& UnencodedString);
};
