#include "Containers/StringConv.h"
#include "Containers/UnrealString.h"
#include "StandIn/StringInterop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	std::vector<uint32> Units(const FString& Str)
	{
		std::vector<uint32> Out;
		for (TCHAR Char : Str)
		{
			Out.push_back(static_cast<uint32>(Char));
		}
		return Out;
	}
}

TEST(StringsConv, Utf8RoundTrips)
{
	const std::string Samples[] = {
		"",
		"plain ascii",
		"h\u00e9llo w\u00f6rld",
		"\u65e5\u672c\u8a9e",
		"emoji \U0001F600 and \U0001F3F3\uFE0F",
		"max \U0010FFFF",
		std::string("nul\0inside", 10),
	};
	for (const std::string& Sample : Samples)
	{
		EXPECT_EQ(StandIn::ToUtf8(StandIn::FromUtf8(Sample)), Sample);
	}
	EXPECT_EQ(StandIn::FromUtf8("a\U0001F600").Len(), 3);
}

TEST(StringsConv, SurrogatePairsBothWays)
{
	EXPECT_EQ(Units(StandIn::FromUtf8("\xF0\x9F\x98\x80")), (std::vector<uint32>{0xD83D, 0xDE00}));
	EXPECT_EQ(StandIn::ToUtf8(FString(TEXT("\U0001F600"))), "\xF0\x9F\x98\x80");

	struct FCase
	{
		std::u16string Utf16;
		const char* Utf8;
	};
	const FCase Cases[] = {
		{u"\xD83D", "\xEF\xBF\xBD"},                 // lone high surrogate
		{u"\xDE00x", "\xEF\xBF\xBDx"},               // lone low surrogate
		{u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // pair in the wrong order
		{u"a\xD83D" u"b", "a\xEF\xBF\xBD" "b"},      // high surrogate followed by a normal unit
	};
	for (const FCase& Case : Cases)
	{
		const FString Str = FString::ConstructFromPtrSize(Case.Utf16.data(), static_cast<int32>(Case.Utf16.size()));
		EXPECT_EQ(StandIn::ToUtf8(Str), Case.Utf8);
		EXPECT_EQ(std::string(TCHAR_TO_UTF8(*Str)), Case.Utf8);
	}
}

TEST(StringsConv, InvalidUtf8BecomesReplacementCharacters)
{
	struct FCase
	{
		std::string Bytes;
		std::vector<uint32> Expected;
	};
	const FCase Cases[] = {
		{"\x80", {0xFFFD}},
		{"\xFF", {0xFFFD}},
		{"\xC3\xA9", {0xE9}},
		{"\xC0\xAF", {0xFFFD, 0xFFFD}},               // overlong '/'
		{"\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}},   // overlong three-byte form
		{"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},   // an encoded surrogate
		{"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}}, // above U+10FFFF
		{"\xE2\x82", {0xFFFD}},                       // cut off at the end
		{"a\xE2\x82" "b", {'a', 0xFFFD, 'b'}},        // cut off in the middle
		{"\xF0\x9F\x98" "A", {0xFFFD, 'A'}},
		{"\xE2\x82\xAC", {0x20AC}},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Units(StandIn::FromUtf8(Case.Bytes)), Case.Expected) << "bytes of length " << Case.Bytes.size();
		EXPECT_EQ(Units(FString(UTF8_TO_TCHAR(Case.Bytes.c_str()))), Case.Expected);
	}
}

TEST(StringsConv, ConverterObjectsAndMacros)
{
	const FString Text(TEXT("caf\u00e9 \U0001F600"));
	const FTCHARToUTF8 Utf8(*Text);
	EXPECT_EQ(Utf8.Length(), 10);
	EXPECT_EQ(std::string(Utf8.Get(), Utf8.Length()), "caf\u00e9 \U0001F600");
	EXPECT_EQ(FTCHARToUTF8(*Text, 3).Length(), 3);
	EXPECT_STREQ(FTCHARToUTF8(static_cast<const TCHAR*>(nullptr)).Get(), "");

	const FUTF8ToTCHAR Back("abc\xC3\xA9", 4);
	EXPECT_EQ(Units(FString(Back.Get())), (std::vector<uint32>{'a', 'b', 'c', 0xFFFD}));
	EXPECT_EQ(FUTF8ToTCHAR(u8"\u00e9").Length(), 1);

	EXPECT_EQ(StringCast<UTF8CHAR>(TEXT("\u00e9")).Length(), 2);
	EXPECT_EQ(StringCast<TCHAR>(u8"\U0001F600").Length(), 2);
	EXPECT_EQ(StringCast<TCHAR>(TEXT("abc"), 2).Length(), 2);
}

TEST(StringsConv, AnsiKeepsAsciiAndWidensLatin1)
{
	EXPECT_STREQ(TCHAR_TO_ANSI(TEXT("h\u00e9llo \U0001F600")), "h?llo ?");
	EXPECT_EQ(Units(FString(ANSI_TO_TCHAR("caf\xE9"))), (std::vector<uint32>{'c', 'a', 'f', 0xE9}));
	EXPECT_EQ(Units(FString("caf\xE9")), (std::vector<uint32>{'c', 'a', 'f', 0xE9}));
	EXPECT_EQ(FString(u8"caf\u00e9").Len(), 4);
	EXPECT_EQ(Units(FString(L"\U0001F600")), (std::vector<uint32>{0xD83D, 0xDE00}));
	EXPECT_EQ(std::wstring(TCHAR_TO_WCHAR(TEXT("\U0001F600x"))), std::wstring(L"\U0001F600x"));
}
