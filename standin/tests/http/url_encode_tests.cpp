// FGenericPlatformHttp::UrlEncode: what stays, what is escaped, and non-ASCII text as UTF-8 bytes.
#include "GenericPlatform/GenericPlatformHttp.h"
#include "StandIn/StringInterop.h"

#include <gtest/gtest.h>

TEST(UrlEncode, EscapesEverythingButTheUnreservedCharacters)
{
	struct FCase
	{
		const char16_t* In;
		const char* Out;
	};
	const FCase Cases[] = {
		{ u"", "" },
		{ u"AZaz09-_.~", "AZaz09-_.~" },
		{ u"a b+c", "a%20b%2Bc" },
		{ u"p2+a/b=&c", "p2%2Ba%2Fb%3D%26c" },
		{ u"https://x.test/?q=1#f", "https%3A%2F%2Fx.test%2F%3Fq%3D1%23f" },
		{ u"%41", "%2541" },
		{ u"caf\u00e9", "caf%C3%A9" },
		{ u"\U0001F600", "%F0%9F%98%80" },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(StandIn::ToUtf8(FGenericPlatformHttp::UrlEncode(FString(reinterpret_cast<const TCHAR*>(Case.In)))), Case.Out) << Case.Out;
	}
}
