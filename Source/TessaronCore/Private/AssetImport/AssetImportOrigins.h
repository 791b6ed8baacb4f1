#pragma once

#include "CoreMinimal.h"

// Where the online libraries are reached. Each default is the service's own HTTPS origin; an environment
// variable may point one at another origin (https, or http on loopback for the test fakes). Page URLs that
// users paste keep the real hosts: only the API traffic moves.
namespace AssetImportOrigins
{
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
