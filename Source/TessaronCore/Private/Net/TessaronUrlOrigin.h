#pragma once

#include "CoreMinimal.h"

// Origins decide where API keys and bearer tokens may be sent, so a URL counts as being on an origin only
// when its host can be read for certain: a form that HTTP clients could read as another host gives no origin.
namespace TessaronUrlOrigin
{
	// "scheme://host[:port]" of an http(s) URL: scheme and host lower-cased, port written plainly and dropped
	// when it is the scheme's default. Empty when the URL has no http(s) scheme, user info, a "\", a percent
	// escape or any other character outside a plain ASCII host name, IPv6 literal and numeric port.
	TESSARONCORE_API FString OriginOf(const FString& Url);
	// As OriginOf; OutRestStart is where the path, query or fragment begins in Url (Url.Len() when none).
	TESSARONCORE_API FString OriginOf(const FString& Url, int32& OutRestStart);
	// True when Url lies on exactly the origin of Base; never when either has no origin.
	TESSARONCORE_API bool IsOnOrigin(const FString& Url, const FString& Base);
	// "http://127.0.0.1[:port]", "http://localhost[:port]" or "http://[::1][:port]".
	TESSARONCORE_API bool IsLoopbackOrigin(const FString& Origin);

	enum class EBaseForm : uint8
	{
		OriginOnly,
		OriginAndPath,
	};

	// Where an environment variable moves a service: its trimmed value without trailing "/" when it is an
	// https or loopback-http address of the given form (a path may not carry a query, fragment or "\");
	// else Default, with a warning naming the ignored variable.
	TESSARONCORE_API FString BaseFromEnvironment(const TCHAR* Variable, const FString& Default, EBaseForm Form);
}
