#include "Containers/UnrealString.h"
#include "Misc/CString.h"
#include "Misc/Char.h"
#include "StandIn/StringInterop.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace
{
	int Sign(int32 Value)
	{
		return Value < 0 ? -1 : (Value > 0 ? 1 : 0);
	}
}

TEST(StringsCString, Comparisons)
{
	struct FCase
	{
		const TCHAR* A;
		const TCHAR* B;
		int Cmp;
		int Icmp;
	};
	const FCase Cases[] = {
		{TEXT("abc"), TEXT("abc"), 0, 0},
		{TEXT("abc"), TEXT("ABC"), 1, 0},
		{TEXT("abc"), TEXT("abd"), -1, -1},
		{TEXT("ab"), TEXT("abc"), -1, -1},
		{TEXT(""), TEXT(""), 0, 0},
		{TEXT("_"), TEXT("A"), 1, -1}, // '_' (95) sits between 'Z' (90) and 'a' (97)
		{TEXT("\u00e9"), TEXT("e"), 1, 1},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Sign(FCString::Strcmp(Case.A, Case.B)), Case.Cmp) << StandIn::ToUtf8(Case.A) << " vs " << StandIn::ToUtf8(Case.B);
		EXPECT_EQ(Sign(FCString::Stricmp(Case.A, Case.B)), Case.Icmp) << StandIn::ToUtf8(Case.A) << " vs " << StandIn::ToUtf8(Case.B);
	}
	EXPECT_EQ(FCString::Strncmp(TEXT("abcX"), TEXT("abcY"), 3), 0);
	EXPECT_EQ(FCString::Strnicmp(TEXT("ABCx"), TEXT("abcY"), 3), 0);
	EXPECT_NE(FCString::Strnicmp(TEXT("ABCx"), TEXT("abcY"), 4), 0);
	EXPECT_EQ(FCStringAnsi::Stricmp("Hello", "hELLO"), 0);
}

TEST(StringsCString, Searching)
{
	const TCHAR* Text = TEXT("Hello World");
	EXPECT_EQ(FCString::Strstr(Text, TEXT("World")), Text + 6);
	EXPECT_EQ(FCString::Strstr(Text, TEXT("world")), nullptr);
	EXPECT_EQ(FCString::Stristr(Text, TEXT("WORLD")), Text + 6);
	EXPECT_EQ(FCString::Strstr(Text, TEXT("")), Text);
	EXPECT_EQ(FCString::Strchr(Text, TEXT('o')), Text + 4);
	EXPECT_EQ(FCString::Strrchr(Text, TEXT('o')), Text + 7);
	EXPECT_EQ(FCString::Strchr(Text, TEXT('z')), nullptr);
	EXPECT_EQ(FCString::Strlen(Text), 11);
	EXPECT_EQ(FCString::Strlen(nullptr), 0);
}

TEST(StringsCString, BoundedCopiesAlwaysTerminate)
{
	TCHAR Buffer[4];
	FCString::Strcpy(Buffer, TEXT("abcdef"));
	EXPECT_EQ(FString(Buffer), TEXT("abc"));
	FCString::Strncpy(Buffer, TEXT("xyz"), 2);
	EXPECT_EQ(FString(Buffer), TEXT("x"));
	TCHAR Joined[8] = {};
	FCString::Strcpy(Joined, TEXT("ab"));
	FCString::Strcat(Joined, TEXT("cdefghij"));
	EXPECT_EQ(StandIn::ToUtf8(FString(Joined)), "abcdefg");
	TCHAR Upper[8] = {};
	FCString::Strcpy(Upper, TEXT("MiXed"));
	FCString::Strupr(Upper);
	EXPECT_EQ(StandIn::ToUtf8(FString(Upper)), "MIXED");
	EXPECT_EQ(StandIn::ToUtf8(FString(FCString::Spc(3))), "   ");
}

TEST(StringsCString, NumberParsing)
{
	struct FIntCase
	{
		const TCHAR* Text;
		int32 Expected;
	};
	const FIntCase IntCases[] = {
		{TEXT("42"), 42},
		{TEXT("  42abc"), 42},
		{TEXT("-7"), -7},
		{TEXT("+9"), 9},
		{TEXT("abc"), 0},
		{TEXT(""), 0},
		{TEXT("3.9"), 3},
		{TEXT("99999999999"), std::numeric_limits<int32>::max()},
		{TEXT("-99999999999"), std::numeric_limits<int32>::min()},
		{TEXT("\u0661"), 0}, // Arabic-Indic one is not an ASCII digit
	};
	for (const FIntCase& Case : IntCases)
	{
		EXPECT_EQ(FCString::Atoi(Case.Text), Case.Expected) << StandIn::ToUtf8(Case.Text);
	}
	EXPECT_EQ(FCString::Atoi64(TEXT("9223372036854775807")), std::numeric_limits<int64>::max());
	EXPECT_DOUBLE_EQ(FCString::Atod(TEXT("3.5e2")), 350.0);
	EXPECT_DOUBLE_EQ(FCString::Atod(TEXT(" -0.25xyz")), -0.25);
	EXPECT_FLOAT_EQ(FCString::Atof(TEXT("1.5")), 1.5f);

	TCHAR* End = nullptr;
	const TCHAR* Hex = TEXT("ff rest");
	EXPECT_EQ(FCString::Strtoi(Hex, &End, 16), 255);
	EXPECT_EQ(End, Hex + 2);
	EXPECT_EQ(FCString::Strtoui64(TEXT("18446744073709551615"), nullptr, 10), std::numeric_limits<uint64>::max());
	EXPECT_EQ(FCString::Strtoi64(TEXT("0x10"), nullptr, 0), 16);
}

TEST(StringsCString, ToBool)
{
	struct FCase
	{
		const TCHAR* Text;
		bool bExpected;
	};
	const FCase Cases[] = {
		{TEXT("true"), true},
		{TEXT("True"), true},
		{TEXT("YES"), true},
		{TEXT("on"), true},
		{TEXT("1"), true},
		{TEXT("-3"), true},
		{TEXT("false"), false},
		{TEXT("No"), false},
		{TEXT("off"), false},
		{TEXT("0"), false},
		{TEXT(""), false},
		{TEXT("banana"), false},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(FCString::ToBool(Case.Text), Case.bExpected) << StandIn::ToUtf8(Case.Text);
		EXPECT_EQ(FToBoolHelper::FromCStringWide(Case.Text), Case.bExpected) << StandIn::ToUtf8(Case.Text);
	}
	EXPECT_TRUE(FToBoolHelper::FromCStringAnsi("Yes"));
	EXPECT_TRUE(FString(TEXT("TRUE")).ToBool());
}

TEST(StringsChar, ClassificationAndCase)
{
	EXPECT_TRUE(FChar::IsDigit(TEXT('7')));
	EXPECT_FALSE(FChar::IsDigit(TEXT('a')));
	EXPECT_TRUE(FChar::IsAlpha(TEXT('\u00e9')));
	EXPECT_TRUE(FChar::IsAlnum(TEXT('Z')));
	EXPECT_FALSE(FChar::IsAlnum(TEXT('_')));
	EXPECT_TRUE(FChar::IsIdentifier(TEXT('_')));
	EXPECT_TRUE(FChar::IsHexDigit(TEXT('F')));
	EXPECT_FALSE(FChar::IsHexDigit(TEXT('g')));
	EXPECT_TRUE(FChar::IsWhitespace(TEXT('\t')));
	EXPECT_TRUE(FChar::IsWhitespace(static_cast<TCHAR>(0x3000)));
	EXPECT_FALSE(FChar::IsWhitespace(TEXT('x')));
	EXPECT_TRUE(FChar::IsUpper(TEXT('\u00c4')));
	EXPECT_TRUE(FChar::IsLower(TEXT('q')));
	EXPECT_EQ(FChar::ToUpper(TEXT('a')), TEXT('A'));
	EXPECT_EQ(FChar::ToLower(TEXT('\u0410')), TEXT('\u0430'));
	EXPECT_EQ(FChar::ToUpper(TEXT('\u00ff')), TEXT('\u0178'));
	EXPECT_EQ(FChar::ToUpper(TEXT('1')), TEXT('1'));
	EXPECT_EQ(FCharAnsi::ToUpper('b'), 'B');
	EXPECT_TRUE(FChar::IsLinebreak(TEXT('\n')));
	EXPECT_EQ(FChar::ConvertCharDigitToInt(TEXT('8')), 8);
}
