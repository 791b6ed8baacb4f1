// The online libraries' base addresses: the environment may point them at https or loopback http addresses,
// nothing else; the origin test that keeps tokens on their own service.
#include "AssetImport/AssetImportOrigins.h"
#include "ProviderTestSupport.h"

#include <gtest/gtest.h>

using namespace ImportTest;

TEST(AssetImportOrigins, EnvironmentMovesTheApiOnlyToHttpsOrLoopbackOrigins)
{
	struct FCase
	{
		const char* Value;
		std::string Expected;
	};
	const FCase Cases[] = {
		{ "", "https://api.polyhaven.com" },
		{ "  ", "https://api.polyhaven.com" },
		{ "http://127.0.0.1:8123", "http://127.0.0.1:8123" },
		{ "http://127.0.0.1:8123/", "http://127.0.0.1:8123" },
		{ "http://localhost:9", "http://localhost:9" },
		{ "https://mirror.example", "https://mirror.example" },
		// The fake-service program mounts each service under a path.
		{ "http://127.0.0.1:8123/polyhaven/", "http://127.0.0.1:8123/polyhaven" },
		// Plain http off the machine, user info, queries and look-alike loopback hosts are ignored.
		{ "http://mirror.example", "https://api.polyhaven.com" },
		{ "http://127.0.0.1.evil.test/x", "https://api.polyhaven.com" },
		{ "http://127.0.0.1:8123/api?x=1", "https://api.polyhaven.com" },
		{ "https://user@mirror.example", "https://api.polyhaven.com" },
		{ "ftp://127.0.0.1", "https://api.polyhaven.com" },
	};
	for (const FCase& Case : Cases)
	{
		FScopedEnv Env("DRAVIK_POLYHAVEN_API_URL", Case.Value);
		EXPECT_EQ(Utf8(AssetImportOrigins::PolyHavenApi()), Case.Expected) << Case.Value;
	}
	FScopedEnv NoAmbient("DRAVIK_AMBIENTCG_URL", "");
	FScopedEnv NoSketchfab("DRAVIK_SKETCHFAB_API_URL", "");
	EXPECT_EQ(Utf8(AssetImportOrigins::AmbientCg()), "https://ambientcg.com");
	EXPECT_EQ(Utf8(AssetImportOrigins::SketchfabApi()), "https://api.sketchfab.com");
	FScopedEnv FakeSketchfab("DRAVIK_SKETCHFAB_API_URL", "http://127.0.0.1:4000");
	EXPECT_EQ(Utf8(AssetImportOrigins::SketchfabApi()), "http://127.0.0.1:4000");
}

TEST(AssetImportOrigins, OnlyTheSameSchemeAndHostAndPortCountAsTheOrigin)
{
	const FString Base = TEXT("https://api.sketchfab.com");
	struct FCase
	{
		const char* Url;
		bool bOnOrigin;
	};
	const FCase Cases[] = {
		{ "https://api.sketchfab.com/v3/search?cursor=2", true },
		{ "HTTPS://API.Sketchfab.com/v3/search", true },
		{ "http://api.sketchfab.com/v3/search", false },
		{ "https://api.sketchfab.com:8443/v3/search", false },
		{ "https://api.sketchfab.com.evil.test/v3/search", false },
		{ "https://api.sketchfab.com@evil.test/v3/search", false },
		{ "https://evil.test/https://api.sketchfab.com/", false },
		{ "https://evil.test\\@api.sketchfab.com/", false },
		{ "https://api.sketchfab.com\\@evil.test/v3/search", false },
		{ "https://api.sketchfab.com:443/v3/search", true },
		{ "/v3/search", false },
		{ "", false },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(AssetImportOrigins::IsOnOrigin(Str(Case.Url), Base), Case.bOnOrigin) << Case.Url;
	}
}
