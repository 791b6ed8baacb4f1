// The one origin reader behind every "may this URL get the key" decision: hostile spellings that HTTP
// clients read differently must give no origin, so they never match a service's base.
#include "Net/TessaronUrlOrigin.h"
#include "ProviderTestSupport.h"

#include <gtest/gtest.h>

using namespace ImportTest;

TEST(UrlOrigin, ReadsOnlyHostsThatEveryClientReadsAlike)
{
	struct FCase
	{
		const char* Url;
		const char* Origin;
	};
	const FCase Cases[] = {
		{ "https://a.test/x", "https://a.test" },
		{ "https://a.test", "https://a.test" },
		{ "https://a.test?q=1", "https://a.test" },
		{ "https://a.test#@evil.test", "https://a.test" },
		{ "https://evil.test/https://a.test/", "https://evil.test" },
		{ "https://a.test/x\\y@z", "https://a.test" },
		// Letter case and default ports do not make another origin.
		{ "HTTPS://API.A.Test/x", "https://api.a.test" },
		{ "https://a.test:443/x", "https://a.test" },
		{ "http://a.test:80", "http://a.test" },
		{ "https://a.test:0443/", "https://a.test" },
		{ "http://a.test:443/", "http://a.test:443" },
		{ "https://a.test:8443/x", "https://a.test:8443" },
		// IPv6 literals.
		{ "http://[::1]:8080/x", "http://[::1]:8080" },
		{ "http://[::1]", "http://[::1]" },
		{ "https://[2001:DB8::1]:443/", "https://[2001:db8::1]" },
		// A backslash ends the host for some clients and not for others.
		{ "https://a.test\\@evil.test/", "" },
		{ "https://a.test\\evil", "" },
		{ "https://a.test:443\\@evil.test/", "" },
		// User info, escapes, spaces and other scripts.
		{ "https://user@a.test/", "" },
		{ "https://user:pw@a.test/", "" },
		{ "https://a.test@evil.test/", "" },
		{ "https://a.test%40evil.test/", "" },
		{ "https://a.test%2f.evil.test/", "" },
		{ "https://a .test/", "" },
		{ "https://a.test\t/", "" },
		{ "https://a.t\xC3\xA9st/", "" },
		{ "https://\xEF\xBD\x81.test/", "" },
		// Ports that are not plain numbers in range.
		{ "https://a.test:/", "" },
		{ "https://a.test:0/", "" },
		{ "https://a.test:65536/", "" },
		{ "https://a.test:99999999999/", "" },
		{ "https://a.test:44x/", "" },
		{ "https://a.test:+443/", "" },
		// Broken IPv6 literals.
		{ "http://[::1/", "" },
		{ "http://[a.test]/", "" },
		{ "http://[::1]evil.test/", "" },
		{ "http://[::1%25eth0]/", "" },
		// No http(s) scheme, or no host.
		{ "a.test/x", "" },
		{ "//a.test/x", "" },
		{ "ftp://a.test", "" },
		{ " https://a.test", "" },
		{ "https:/a.test", "" },
		{ "https:\\\\a.test", "" },
		{ "https:///x", "" },
		{ "https://", "" },
		{ "", "" },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Utf8(TessaronUrlOrigin::OriginOf(Str(Case.Url))), Case.Origin) << Case.Url;
	}
}

TEST(UrlOrigin, RestStartsWhereTheAuthorityEnds)
{
	struct FCase
	{
		const char* Url;
		int32 RestStart;
	};
	const FCase Cases[] = {
		{ "https://a.test:0443/x?y", 19 },
		{ "http://[::1]:9?x", 14 },
		{ "https://a.test", 14 },
		{ "https://a.test\\x", INDEX_NONE },
	};
	for (const FCase& Case : Cases)
	{
		int32 RestStart = -7;
		TessaronUrlOrigin::OriginOf(Str(Case.Url), RestStart);
		EXPECT_EQ(RestStart, Case.RestStart) << Case.Url;
	}
}

TEST(UrlOrigin, AnUnreadableUrlIsOnNoOrigin)
{
	struct FCase
	{
		const char* Url;
		const char* Base;
		bool bOnOrigin;
	};
	const FCase Cases[] = {
		{ "https://a.test/v1/x", "https://a.test", true },
		{ "https://A.test:443/v1/x", "https://a.test/api", true },
		{ "https://a.test\\@evil.test/", "https://a.test", false },
		{ "http://a.test/x", "https://a.test", false },
		// Two unreadable URLs have no origin in common.
		{ "https://a.test\\x", "https://a.test\\x", false },
		{ "//a.test/x", "//a.test", false },
		{ "", "", false },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(TessaronUrlOrigin::IsOnOrigin(Str(Case.Url), Str(Case.Base)), Case.bOnOrigin) << Case.Url << " on " << Case.Base;
	}
}

TEST(UrlOrigin, EnvironmentBaseTakesAnOriginOrAPlainPathAsAsked)
{
	const FString Default = TEXT("https://service.example");
	struct FCase
	{
		const char* Value;
		const char* OriginOnly;
		const char* OriginAndPath;
	};
	const FCase Cases[] = {
		{ "", "https://service.example", "https://service.example" },
		{ "http://127.0.0.1:8123/", "http://127.0.0.1:8123", "http://127.0.0.1:8123" },
		{ "http://[::1]:9", "http://[::1]:9", "http://[::1]:9" },
		{ "HTTPS://Mirror.example:443", "HTTPS://Mirror.example:443", "HTTPS://Mirror.example:443" },
		{ "http://127.0.0.1:8123/openai/", "https://service.example", "http://127.0.0.1:8123/openai" },
		{ "https://mirror.example/v1?x=1", "https://service.example", "https://service.example" },
		{ "https://mirror.example/v1#x", "https://service.example", "https://service.example" },
		{ "https://mirror.example/v1\\x", "https://service.example", "https://service.example" },
		{ "http://localhost\\@evil.test", "https://service.example", "https://service.example" },
		{ "http://[::1].evil.test", "https://service.example", "https://service.example" },
		{ "http://127.0.0.1:80.evil.test", "https://service.example", "https://service.example" },
		{ "http://mirror.example", "https://service.example", "https://service.example" },
		{ "https://user@mirror.example", "https://service.example", "https://service.example" },
	};
	for (const FCase& Case : Cases)
	{
		FScopedEnv Env("DRAVIK_URL_ORIGIN_TEST", Case.Value);
		EXPECT_EQ(Utf8(TessaronUrlOrigin::BaseFromEnvironment(TEXT("DRAVIK_URL_ORIGIN_TEST"), Default, TessaronUrlOrigin::EBaseForm::OriginOnly)),
			Case.OriginOnly) << Case.Value;
		EXPECT_EQ(Utf8(TessaronUrlOrigin::BaseFromEnvironment(TEXT("DRAVIK_URL_ORIGIN_TEST"), Default, TessaronUrlOrigin::EBaseForm::OriginAndPath)),
			Case.OriginAndPath) << Case.Value;
	}
}
