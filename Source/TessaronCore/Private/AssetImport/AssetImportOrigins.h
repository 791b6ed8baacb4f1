#pragma once

#include "CoreMinimal.h"

// Where the online libraries are reached. Each default is the service's own HTTPS origin; an environment
// variable may point one elsewhere (https, or http on loopback for the test fakes, which mount each service
// under a path such as http://127.0.0.1:<port>/polyhaven). Page URLs that users paste keep the real hosts:
// only the API traffic moves. Bases never end in "/".
namespace AssetImportOrigins
{
	// The variable's value when it is an https or loopback-http address with at most a plain path (no user
	// info, query or fragment); else Default, with a warning naming the ignored variable.
	TESSARONCORE_API FString BaseFromEnvironment(const TCHAR* Variable, const TCHAR* Default);
	// "http://127.0.0.1[:port]", "http://localhost[:port]" or "http://[::1][:port]".
	TESSARONCORE_API bool IsLoopbackOrigin(const FString& Origin);

	// DRAVIK_POLYHAVEN_API_URL, else https://api.polyhaven.com.
	TESSARONCORE_API FString PolyHavenApi();
	// DRAVIK_AMBIENTCG_URL, else https://ambientcg.com.
	TESSARONCORE_API FString AmbientCg();
	// DRAVIK_SKETCHFAB_API_URL, else https://api.sketchfab.com.
	TESSARONCORE_API FString SketchfabApi();

	// "scheme://host[:port]" of an http(s) URL, lower-cased; empty for anything else.
	TESSARONCORE_API FString OriginOf(const FString& Url);
	// True when Url lies on exactly the origin Base (compared as OriginOf gives them).
	TESSARONCORE_API bool IsOnOrigin(const FString& Url, const FString& Base);
}
