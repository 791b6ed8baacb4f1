#include "Internationalization/Regex.h"
#include "Misc/Base64.h"

#include "os_test_helpers.h"

#include <vector>

using OsTest::F;
using OsTest::U8;

namespace
{
	TArray<uint8> Bytes(const std::string& Text)
	{
		TArray<uint8> Result;
		for (char C : Text)
		{
			Result.Add(static_cast<uint8>(C));
		}
		return Result;
	}

	std::string Text(const TArray<uint8>& Data)
	{
		return std::string(reinterpret_cast<const char*>(Data.GetData()), static_cast<size_t>(Data.Num()));
	}
}

TEST(OsBase64, EncodesTheRfcVectors)
{
	struct FCase
	{
		const char* Plain;
		const char* Encoded;
	};
	const FCase Cases[] = {
		{ "", "" },
		{ "f", "Zg==" },
		{ "fo", "Zm8=" },
		{ "foo", "Zm9v" },
		{ "foob", "Zm9vYg==" },
		{ "fooba", "Zm9vYmE=" },
		{ "foobar", "Zm9vYmFy" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Plain);
		EXPECT_EQ(U8(FBase64::Encode(Bytes(Case.Plain))), Case.Encoded);
		EXPECT_EQ(U8(FBase64::Encode(F(Case.Plain))), Case.Encoded);
		TArray<uint8> Decoded;
		ASSERT_TRUE(FBase64::Decode(F(Case.Encoded), Decoded));
		EXPECT_EQ(Text(Decoded), Case.Plain);
		FString DecodedText;
		ASSERT_TRUE(FBase64::Decode(F(Case.Encoded), DecodedText));
		EXPECT_EQ(U8(DecodedText), Case.Plain);
	}
}

TEST(OsBase64, UrlSafeUsesItsOwnDigitsAndOptionalPadding)
{
	const TArray<uint8> Data = Bytes("\xFB\xFF\xBF");
	EXPECT_EQ(U8(FBase64::Encode(Data)), "+/+/");
	EXPECT_EQ(U8(FBase64::Encode(Data, EBase64Mode::UrlSafe)), "-_-_");
	EXPECT_EQ(U8(FBase64::Encode(Bytes("\xFB\xFF"), EBase64Mode::UrlSafe)), "-_8=");

	TArray<uint8> Out;
	ASSERT_TRUE(FBase64::Decode(TEXT("-_-_"), Out, EBase64Mode::UrlSafe));
	EXPECT_EQ(Text(Out), "\xFB\xFF\xBF");
	ASSERT_TRUE(FBase64::Decode(TEXT("Zm9vYg"), Out, EBase64Mode::UrlSafe));
	EXPECT_EQ(Text(Out), "foob");
	EXPECT_EQ(FBase64::GetDecodedDataSize(TEXT("Zm9vYmE="), 8), 5u);
}

TEST(OsBase64, DecodeRejectsMalformedInput)
{
	struct FCase
	{
		const char* Encoded;
		EBase64Mode Mode;
	};
	const FCase Cases[] = {
		{ "Zg=", EBase64Mode::Standard },
		{ "Zm9vYg", EBase64Mode::Standard },
		{ "Z===", EBase64Mode::Standard },
		{ "====", EBase64Mode::Standard },
		{ "Zm9v!A==", EBase64Mode::Standard },
		{ "Zm 9v", EBase64Mode::Standard },
		{ "Zm9v\n", EBase64Mode::Standard },
		{ "Zg==Zg==", EBase64Mode::Standard },
		{ "-_8=", EBase64Mode::Standard },
		{ "+/8=", EBase64Mode::UrlSafe },
		{ "A", EBase64Mode::UrlSafe },
		{ "Zg=", EBase64Mode::UrlSafe },
		{ "Zg=A", EBase64Mode::UrlSafe },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Encoded);
		TArray<uint8> Out = Bytes("kept");
		EXPECT_FALSE(FBase64::Decode(F(Case.Encoded), Out, Case.Mode));
		EXPECT_EQ(Text(Out), "kept");
	}
}

TEST(OsBase64, EveryByteValueRoundTrips)
{
	TArray<uint8> All;
	for (int32 Value = 0; Value < 256; ++Value)
	{
		All.Add(static_cast<uint8>(Value));
	}
	for (EBase64Mode Mode : { EBase64Mode::Standard, EBase64Mode::UrlSafe })
	{
		for (int32 Length = 0; Length <= 256; Length += 37)
		{
			TArray<uint8> Slice(All.GetData(), Length);
			const FString Encoded = FBase64::Encode(Slice, Mode);
			EXPECT_EQ(static_cast<uint32>(Encoded.Len()), FBase64::GetEncodedDataSize(Length));
			TArray<uint8> Decoded;
			ASSERT_TRUE(FBase64::Decode(Encoded, Decoded, Mode));
			EXPECT_EQ(Text(Decoded), Text(Slice));
		}
	}
}

TEST(OsRegex, CaptureGroupsIncludingOptionalOnes)
{
	const FRegexPattern Pattern(TEXT("Blender (\\d+)\\.(\\d+)(?:\\.(\\d+))?( LTS)?"));
	ASSERT_TRUE(Pattern.IsValid());
	struct FCase
	{
		const char* Input;
		const char* Groups[4];
		int32 Beginning;
	};
	const FCase Cases[] = {
		{ "Blender 4.2.1 LTS\nbuild date", { "4", "2", "1", " LTS" }, 0 },
		{ "version: Blender 3.6 (hash)", { "3", "6", "", "" }, 9 },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Input);
		FRegexMatcher Matcher(Pattern, F(Case.Input));
		ASSERT_TRUE(Matcher.FindNext());
		EXPECT_EQ(Matcher.GetMatchBeginning(), Case.Beginning);
		for (int32 Group = 0; Group < 4; ++Group)
		{
			EXPECT_EQ(U8(Matcher.GetCaptureGroup(Group + 1)), Case.Groups[Group]);
			if (*Case.Groups[Group] == '\0')
			{
				EXPECT_EQ(Matcher.GetCaptureGroupBeginning(Group + 1), INDEX_NONE);
			}
		}
		EXPECT_FALSE(Matcher.FindNext());
	}
	FRegexMatcher None(Pattern, TEXT("Maya 2024"));
	EXPECT_FALSE(None.FindNext());
	EXPECT_EQ(None.GetMatchBeginning(), INDEX_NONE);
	EXPECT_EQ(U8(None.GetCaptureGroup(1)), "");
}

TEST(OsRegex, IndicesAreUtf16PositionsInTheInput)
{
	// "a😀üüx": the emoji takes two UTF-16 units.
	const FString Input = F("a\xF0\x9F\x98\x80\xC3\xBC\xC3\xBCx");
	ASSERT_EQ(Input.Len(), 6);
	FRegexMatcher Matcher(FRegexPattern(F("(\xC3\xBC+)x")), Input);
	ASSERT_TRUE(Matcher.FindNext());
	EXPECT_EQ(Matcher.GetMatchBeginning(), 3);
	EXPECT_EQ(Matcher.GetMatchEnding(), 6);
	EXPECT_EQ(Matcher.GetCaptureGroupBeginning(1), 3);
	EXPECT_EQ(Matcher.GetCaptureGroupEnding(1), 5);
	EXPECT_EQ(U8(Matcher.GetCaptureGroup(1)), "\xC3\xBC\xC3\xBC");

	// "." is one code point, so it takes the whole emoji.
	FRegexMatcher Dot(FRegexPattern(TEXT("a(.)")), Input);
	ASSERT_TRUE(Dot.FindNext());
	EXPECT_EQ(U8(Dot.GetCaptureGroup(1)), "\xF0\x9F\x98\x80");
	EXPECT_EQ(Dot.GetMatchEnding(), 3);
}

TEST(OsRegex, FindNextWalksThroughAllMatches)
{
	FRegexMatcher Digits(FRegexPattern(TEXT("\\d+")), TEXT("a1b22c333"));
	std::vector<std::pair<int32, std::string>> Found;
	while (Digits.FindNext())
	{
		Found.emplace_back(Digits.GetMatchBeginning(), U8(Digits.GetCaptureGroup(0)));
	}
	EXPECT_EQ(Found, (std::vector<std::pair<int32, std::string>>{ { 1, "1" }, { 3, "22" }, { 6, "333" } }));

	// Empty matches move on by one character each time.
	FRegexMatcher Empty(FRegexPattern(TEXT("x*")), TEXT("ab"));
	int32 Count = 0;
	while (Empty.FindNext() && Count < 10)
	{
		++Count;
	}
	EXPECT_EQ(Count, 3);

	// "^" matches only at the start, also on later searches.
	FRegexMatcher Anchored(FRegexPattern(TEXT("^a")), TEXT("aaa"));
	EXPECT_TRUE(Anchored.FindNext());
	EXPECT_FALSE(Anchored.FindNext());
}

TEST(OsRegex, FlagsLimitsAndIcuSpellings)
{
	EXPECT_FALSE(FRegexMatcher(FRegexPattern(TEXT("abc")), TEXT("xABCx")).FindNext());
	EXPECT_TRUE(FRegexMatcher(FRegexPattern(TEXT("abc"), ERegexPatternFlags::CaseInsensitive), TEXT("xABCx")).FindNext());
	EXPECT_TRUE(FRegexMatcher(FRegexPattern(TEXT("(?i)abc")), TEXT("xABCx")).FindNext());
	EXPECT_FALSE(FRegexMatcher(FRegexPattern(TEXT("\\Ahttp")), TEXT("xhttp")).FindNext());
	EXPECT_TRUE(FRegexMatcher(FRegexPattern(TEXT("json\\z")), TEXT("a.json")).FindNext());

	FRegexMatcher Named(FRegexPattern(TEXT("(?<id>\\d+)-(\\w+)")), TEXT("12-ab"));
	ASSERT_TRUE(Named.FindNext());
	EXPECT_EQ(U8(Named.GetCaptureGroup(1)), "12");
	EXPECT_EQ(U8(Named.GetCaptureGroup(2)), "ab");

	const FRegexPattern Url(TEXT("^https?://(?:www\\.)?example\\.com/a/([A-Za-z0-9_-]+)(?:[/?#]|$)"));
	FRegexMatcher UrlMatcher(Url, TEXT("https://www.example.com/a/rock_01?x=1"));
	ASSERT_TRUE(UrlMatcher.FindNext());
	EXPECT_EQ(U8(UrlMatcher.GetCaptureGroup(1)), "rock_01");
	EXPECT_FALSE(FRegexMatcher(Url, TEXT("https://example.com.evil/a/x")).FindNext());

	FRegexMatcher Limited(FRegexPattern(TEXT("\\d")), TEXT("1a2b3"));
	Limited.SetLimits(1, 4);
	EXPECT_EQ(Limited.GetBeginLimit(), 1);
	EXPECT_EQ(Limited.GetEndLimit(), 4);
	ASSERT_TRUE(Limited.FindNext());
	EXPECT_EQ(Limited.GetMatchBeginning(), 2);
	EXPECT_FALSE(Limited.FindNext());
	FRegexMatcher StartAnchor(FRegexPattern(TEXT("^a")), TEXT("1a2b3"));
	StartAnchor.SetLimits(1, 4);
	EXPECT_TRUE(StartAnchor.FindNext());

	const FRegexPattern Broken(TEXT("(unclosed"));
	EXPECT_FALSE(Broken.IsValid());
	EXPECT_FALSE(FRegexMatcher(Broken, TEXT("(unclosed")).FindNext());
}

TEST(OsRegex, LongInputsDoNotExhaustTheStack)
{
	const FString Input = FString::ChrN(200000, TEXT('a')) + TEXT("b");
	FRegexMatcher Matcher(FRegexPattern(TEXT("a.*b")), Input);
	ASSERT_TRUE(Matcher.FindNext());
	EXPECT_EQ(Matcher.GetMatchBeginning(), 0);
	EXPECT_EQ(Matcher.GetMatchEnding(), 200001);
}
