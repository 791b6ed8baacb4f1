#include "os_test_helpers.h"
#include "Containers/Array.h"
#include "Containers/Map.h"
#include "Containers/Set.h"
#include "Containers/UnrealString.h"
#include "Misc/StringBuilder.h"
#include "StandIn/StringInterop.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using OsTest::U8;

namespace
{
}

TEST(StringsFString, LengthCountsUtf16Units)
{
	EXPECT_EQ(FString(TEXT("a\U0001F600")).Len(), 3);
	EXPECT_EQ(FString(TEXT("\u00e9")).Len(), 1);
	EXPECT_EQ(FString().Len(), 0);
	const FString Empty;
	ASSERT_NE(*Empty, nullptr);
	EXPECT_EQ(**Empty, 0);
	const TCHAR* Null = nullptr;
	EXPECT_TRUE(FString(Null).IsEmpty());
}

TEST(StringsFString, EqualityIgnoresCaseButEqualsDoesNot)
{
	const FString Lower(TEXT("hello"));
	const FString Upper(TEXT("HELLO"));
	EXPECT_TRUE(Lower == Upper);
	EXPECT_TRUE(Lower == TEXT("HeLLo"));
	EXPECT_TRUE(TEXT("HeLLo") == Lower);
	EXPECT_FALSE(Lower != Upper);
	EXPECT_FALSE(Lower.Equals(Upper));
	EXPECT_TRUE(Lower.Equals(Upper, ESearchCase::IgnoreCase));
	EXPECT_TRUE(Lower.Equals(TEXT("hello")));
	EXPECT_FALSE(Lower == TEXT("hell"));
	EXPECT_EQ(GetTypeHash(Lower), GetTypeHash(Upper));
	// Only ASCII letters fold, as with the engine's stricmp.
	EXPECT_FALSE(FString(TEXT("\u00c9")) == FString(TEXT("\u00e9")));
}

TEST(StringsFString, OrderingIgnoresCaseByFoldingToLower)
{
	struct FCase
	{
		const TCHAR* A;
		const TCHAR* B;
		bool bLess;
	};
	const FCase Cases[] = {
		{TEXT("apple"), TEXT("Banana"), true},
		{TEXT("Banana"), TEXT("apple"), false},
		{TEXT("abc"), TEXT("ABCD"), true},
		{TEXT("ABC"), TEXT("abc"), false},
		// '_' sorts before letters once they are folded to lower case.
		{TEXT("a_b"), TEXT("aXb"), true},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(FString(Case.A) < FString(Case.B), Case.bLess) << U8(Case.A) << " < " << U8(Case.B);
	}
	EXPECT_LT(FString(TEXT("abc")).Compare(TEXT("abd")), 0);
	EXPECT_GT(FString(TEXT("abc")).Compare(TEXT("ABC")), 0);
	EXPECT_EQ(FString(TEXT("abc")).Compare(TEXT("ABC"), ESearchCase::IgnoreCase), 0);
}

TEST(StringsFString, Find)
{
	struct FCase
	{
		const TCHAR* Haystack;
		const TCHAR* Needle;
		ESearchCase::Type Case;
		ESearchDir::Type Dir;
		int32 Start;
		int32 Expected;
	};
	using ESearchCase::CaseSensitive;
	using ESearchCase::IgnoreCase;
	using ESearchDir::FromEnd;
	using ESearchDir::FromStart;
	const FCase Cases[] = {
		{TEXT("Hello World"), TEXT("o"), IgnoreCase, FromStart, INDEX_NONE, 4},
		{TEXT("Hello World"), TEXT("O"), CaseSensitive, FromStart, INDEX_NONE, INDEX_NONE},
		{TEXT("Hello World"), TEXT("WORLD"), IgnoreCase, FromStart, INDEX_NONE, 6},
		{TEXT("Hello World"), TEXT("o"), IgnoreCase, FromEnd, INDEX_NONE, 7},
		{TEXT("Hello World"), TEXT("o"), IgnoreCase, FromStart, 5, 7},
		{TEXT("Hello World"), TEXT("o"), IgnoreCase, FromStart, 8, INDEX_NONE},
		// From the end, a match must end at or before StartPosition.
		{TEXT("Hello World"), TEXT("o"), IgnoreCase, FromEnd, 7, 4},
		{TEXT("X"), TEXT("X"), CaseSensitive, FromEnd, 0, INDEX_NONE},
		{TEXT("aaa"), TEXT("aa"), CaseSensitive, FromEnd, INDEX_NONE, 1},
		{TEXT("abc"), TEXT("abcd"), IgnoreCase, FromStart, INDEX_NONE, INDEX_NONE},
		{TEXT(""), TEXT("a"), IgnoreCase, FromStart, INDEX_NONE, INDEX_NONE},
		// An empty needle gives the clamped start.
		{TEXT("abc"), TEXT(""), IgnoreCase, FromStart, INDEX_NONE, 0},
		{TEXT("abc"), TEXT(""), IgnoreCase, FromStart, 10, 3},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(FString(Case.Haystack).Find(Case.Needle, Case.Case, Case.Dir, Case.Start), Case.Expected)
			<< U8(Case.Haystack) << " / " << U8(Case.Needle) << " start " << Case.Start;
	}

	int32 Index = -2;
	EXPECT_TRUE(FString(TEXT("a/b/c")).FindChar(TEXT('/'), Index));
	EXPECT_EQ(Index, 1);
	EXPECT_TRUE(FString(TEXT("a/b/c")).FindLastChar(TEXT('/'), Index));
	EXPECT_EQ(Index, 3);
	EXPECT_FALSE(FString(TEXT("abc")).FindChar(TEXT('/'), Index));
	EXPECT_EQ(Index, INDEX_NONE);
	EXPECT_TRUE(FString(TEXT("Hello")).Contains(TEXT("ELL")));
	EXPECT_FALSE(FString(TEXT("Hello")).Contains(TEXT("ELL"), ESearchCase::CaseSensitive));
	EXPECT_EQ(FString(TEXT("a1b2")).FindLastCharByPredicate([](TCHAR C) { return FChar::IsDigit(C); }), 3);
}

TEST(StringsFString, Split)
{
	struct FCase
	{
		const TCHAR* Source;
		const TCHAR* Separator;
		ESearchCase::Type Case;
		ESearchDir::Type Dir;
		bool bFound;
		const char* Left;
		const char* Right;
	};
	const FCase Cases[] = {
		{TEXT("key=value=x"), TEXT("="), ESearchCase::IgnoreCase, ESearchDir::FromStart, true, "key", "value=x"},
		{TEXT("key=value=x"), TEXT("="), ESearchCase::IgnoreCase, ESearchDir::FromEnd, true, "key=value", "x"},
		{TEXT("aXb"), TEXT("x"), ESearchCase::IgnoreCase, ESearchDir::FromStart, true, "a", "b"},
		{TEXT("a::b"), TEXT("::"), ESearchCase::CaseSensitive, ESearchDir::FromStart, true, "a", "b"},
		{TEXT("=x"), TEXT("="), ESearchCase::IgnoreCase, ESearchDir::FromStart, true, "", "x"},
		// Not found: false, and both outputs keep what they held.
		{TEXT("aXb"), TEXT("x"), ESearchCase::CaseSensitive, ESearchDir::FromStart, false, "untouched", "untouched"},
		{TEXT("abc"), TEXT("="), ESearchCase::IgnoreCase, ESearchDir::FromEnd, false, "untouched", "untouched"},
	};
	for (const FCase& Case : Cases)
	{
		FString Left(TEXT("untouched"));
		FString Right(TEXT("untouched"));
		EXPECT_EQ(FString(Case.Source).Split(Case.Separator, &Left, &Right, Case.Case, Case.Dir), Case.bFound) << U8(Case.Source);
		EXPECT_EQ(U8(Left), Case.Left) << U8(Case.Source);
		EXPECT_EQ(U8(Right), Case.Right) << U8(Case.Source);
	}

	FString Path(TEXT("dir/file.txt"));
	FString Extension;
	ASSERT_TRUE(Path.Split(TEXT("."), &Path, &Extension));
	EXPECT_EQ(U8(Path), "dir/file");
	EXPECT_EQ(U8(Extension), "txt");
	FString OnlyRight;
	EXPECT_TRUE(FString(TEXT("a:b")).Split(TEXT(":"), nullptr, &OnlyRight));
	EXPECT_EQ(U8(OnlyRight), "b");
}

TEST(StringsFString, SubstringsClampOutOfRangeCounts)
{
	const FString S(TEXT("abcdef"));
	struct FCase
	{
		const char* What;
		FString Actual;
		const char* Expected;
	};
	const FCase Cases[] = {
		{"Mid(2,3)", S.Mid(2, 3), "cde"},
		{"Mid(2)", S.Mid(2), "cdef"},
		{"Mid(-2,5)", S.Mid(-2, 5), "abc"},
		{"Mid(4,100)", S.Mid(4, 100), "ef"},
		{"Mid(10)", S.Mid(10), ""},
		{"Mid(2,-1)", S.Mid(2, -1), ""},
		{"Mid(1,MAX)", S.Mid(1, std::numeric_limits<int32>::max()), "bcdef"},
		{"Left(2)", S.Left(2), "ab"},
		{"Left(-1)", S.Left(-1), ""},
		{"Left(100)", S.Left(100), "abcdef"},
		{"Right(2)", S.Right(2), "ef"},
		{"Right(100)", S.Right(100), "abcdef"},
		{"Right(-1)", S.Right(-1), ""},
		{"LeftChop(2)", S.LeftChop(2), "abcd"},
		{"LeftChop(100)", S.LeftChop(100), ""},
		{"RightChop(2)", S.RightChop(2), "cdef"},
		{"RightChop(-3)", S.RightChop(-3), "abcdef"},
		{"RightChop(100)", S.RightChop(100), ""},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(U8(Case.Actual), Case.Expected) << Case.What;
	}

	FString Inline(TEXT("abcdef"));
	Inline.MidInline(1, 3);
	EXPECT_EQ(U8(Inline), "bcd");
	Inline.LeftChopInline(1, EAllowShrinking::No);
	EXPECT_EQ(U8(Inline), "bc");
	Inline.RightInline(1, false);
	EXPECT_EQ(U8(Inline), "c");
	Inline.RightChopInline(5);
	EXPECT_EQ(U8(Inline), "");
}

TEST(StringsFString, TrimmingAndQuotes)
{
	const FString Padded(TEXT(" \t hi \r\n"));
	EXPECT_EQ(U8(Padded.TrimStartAndEnd()), "hi");
	EXPECT_EQ(U8(Padded.TrimStart()), "hi \r\n");
	EXPECT_EQ(U8(Padded.TrimEnd()), " \t hi");
	EXPECT_EQ(U8(FString(TEXT("\u00a0\u3000x\u2003")).TrimStartAndEnd()), "x");
	EXPECT_EQ(U8(FString(TEXT("   ")).TrimStartAndEnd()), "");
	FString Inline(TEXT("  x  "));
	Inline.TrimStartAndEndInline();
	EXPECT_EQ(U8(Inline), "x");

	struct FCase
	{
		const TCHAR* Source;
		const char* Expected;
		bool bRemoved;
	};
	const FCase Cases[] = {
		{TEXT("\"abc\""), "abc", true},
		{TEXT("abc"), "abc", false},
		{TEXT("\"abc"), "abc", true},
		{TEXT("abc\""), "abc", true},
		{TEXT("\""), "", true},
		{TEXT("\"\""), "", true},
	};
	for (const FCase& Case : Cases)
	{
		bool bRemoved = !Case.bRemoved;
		EXPECT_EQ(U8(FString(Case.Source).TrimQuotes(&bRemoved)), Case.Expected) << U8(Case.Source);
		EXPECT_EQ(bRemoved, Case.bRemoved) << U8(Case.Source);
	}
}

TEST(StringsFString, CaseMappingAndAffixes)
{
	EXPECT_EQ(U8(FString(TEXT("Hello \u00e4rger \u0434")).ToUpper()), "HELLO \u00c4RGER \u0414");
	EXPECT_EQ(U8(FString(TEXT("Hello \u00c4RGER")).ToLower()), "hello \u00e4rger");

	const FString Name(TEXT("BP_Hero.uasset"));
	EXPECT_TRUE(Name.StartsWith(TEXT("bp_")));
	EXPECT_FALSE(Name.StartsWith(TEXT("bp_"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Name.EndsWith(TEXT(".UASSET")));
	EXPECT_FALSE(Name.EndsWith(TEXT(".UASSET"), ESearchCase::CaseSensitive));
	// An empty prefix or suffix never matches.
	EXPECT_FALSE(Name.StartsWith(TEXT("")));
	EXPECT_FALSE(Name.EndsWith(FString()));
	EXPECT_FALSE(FString(TEXT("ab")).StartsWith(TEXT("abc")));

	FString Trimmed(Name);
	EXPECT_TRUE(Trimmed.RemoveFromStart(TEXT("BP_")));
	EXPECT_TRUE(Trimmed.RemoveFromEnd(TEXT(".UAsset")));
	EXPECT_FALSE(Trimmed.RemoveFromEnd(TEXT(".txt")));
	EXPECT_EQ(U8(Trimmed), "Hero");
}

TEST(StringsFString, Replace)
{
	struct FCase
	{
		const TCHAR* Source;
		const TCHAR* From;
		const TCHAR* To;
		ESearchCase::Type Case;
		const char* Expected;
		int32 Count;
	};
	const FCase Cases[] = {
		{TEXT("Hello hello HELLO"), TEXT("hello"), TEXT("bye"), ESearchCase::IgnoreCase, "bye bye bye", 3},
		{TEXT("Hello hello HELLO"), TEXT("hello"), TEXT("bye"), ESearchCase::CaseSensitive, "Hello bye HELLO", 1},
		{TEXT("aaa"), TEXT("a"), TEXT("aa"), ESearchCase::CaseSensitive, "aaaaaa", 3},
		{TEXT("aaaa"), TEXT("aa"), TEXT("b"), ESearchCase::CaseSensitive, "bb", 2},
		{TEXT("a.b.c"), TEXT("."), TEXT(""), ESearchCase::CaseSensitive, "abc", 2},
		{TEXT("abc"), TEXT(""), TEXT("x"), ESearchCase::CaseSensitive, "abc", 0},
		{TEXT("abc"), TEXT("z"), TEXT("x"), ESearchCase::CaseSensitive, "abc", 0},
		// The replacement holds the search text: it is not searched again.
		{TEXT("aXa"), TEXT("a"), TEXT("ba"), ESearchCase::CaseSensitive, "baXba", 2},
		{TEXT("keykey"), TEXT("key"), TEXT("<key>"), ESearchCase::CaseSensitive, "<key><key>", 2},
		// Overlapping occurrences are replaced left to right without reusing units.
		{TEXT("ababab"), TEXT("abab"), TEXT("X"), ESearchCase::CaseSensitive, "Xab", 1},
		{TEXT("aaaaa"), TEXT("aa"), TEXT("b"), ESearchCase::CaseSensitive, "bba", 2},
		{TEXT("Key KEY key"), TEXT("KEY"), TEXT("k"), ESearchCase::IgnoreCase, "k k k", 3},
		{TEXT("Key KEY key"), TEXT("KEY"), TEXT("k"), ESearchCase::CaseSensitive, "Key k key", 1},
		{TEXT("abc"), TEXT("abc"), TEXT(""), ESearchCase::CaseSensitive, "", 1},
		{TEXT("abc"), TEXT("abcd"), TEXT("x"), ESearchCase::CaseSensitive, "abc", 0},
		{TEXT(""), TEXT("a"), TEXT("x"), ESearchCase::CaseSensitive, "", 0},
		{TEXT("abc"), TEXT(""), TEXT("x"), ESearchCase::IgnoreCase, "abc", 0},
		{TEXT("a-b"), TEXT("-"), nullptr, ESearchCase::CaseSensitive, "ab", 1},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(U8(FString(Case.Source).Replace(Case.From, Case.To, Case.Case)), Case.Expected) << U8(Case.Source);
		FString Inline(Case.Source);
		EXPECT_EQ(Inline.ReplaceInline(Case.From, Case.To, Case.Case), Case.Count) << U8(Case.Source);
		EXPECT_EQ(U8(Inline), Case.Expected);
	}
	// Replace ignores case unless told otherwise.
	EXPECT_EQ(U8(FString(TEXT("ABC")).Replace(TEXT("b"), TEXT("-"))), "A-C");
	FString Chars(TEXT("a\\b\\c"));
	Chars.ReplaceCharInline(TEXT('\\'), TEXT('/'));
	EXPECT_EQ(U8(Chars), "a/b/c");
}

// Edge cases of the skipping search behind Find and Contains: overlaps, repeated units, units that
// share a low byte, and case folding.
TEST(StringsFString, SearchEdgeCases)
{
	struct FFindCase
	{
		const TCHAR* Haystack;
		const TCHAR* Needle;
		ESearchCase::Type Case;
		int32 Start;
		int32 Expected;
	};
	using ESearchCase::CaseSensitive;
	using ESearchCase::IgnoreCase;
	const FFindCase FindCases[] = {
		{TEXT("ababab"), TEXT("abab"), CaseSensitive, INDEX_NONE, 0},
		// Overlapping matches: the next search may start inside the previous match.
		{TEXT("ababab"), TEXT("abab"), CaseSensitive, 1, 2},
		{TEXT("aaaa"), TEXT("aaa"), CaseSensitive, 1, 1},
		{TEXT("aaaa"), TEXT("aaa"), CaseSensitive, 2, INDEX_NONE},
		// The last unit recurs earlier in the needle: the shift must not jump past the match.
		{TEXT("xabcaabcab"), TEXT("abcab"), CaseSensitive, INDEX_NONE, 5},
		{TEXT("abcabcabd"), TEXT("abcabd"), CaseSensitive, INDEX_NONE, 3},
		// U+0161 and 'a' share a low byte; neither may stand in for the other.
		{TEXT("a\u0161b\u0161a"), TEXT("\u0161a"), CaseSensitive, INDEX_NONE, 3},
		{TEXT("\u0161\u0161"), TEXT("aa"), IgnoreCase, INDEX_NONE, INDEX_NONE},
		{TEXT("aB-Key-ABKEY"), TEXT("abkey"), IgnoreCase, INDEX_NONE, 7},
		{TEXT("aB-Key-ABKEY"), TEXT("abkey"), CaseSensitive, INDEX_NONE, INDEX_NONE},
		{TEXT("xxxxSECRET"), TEXT("secret"), IgnoreCase, INDEX_NONE, 4},
		// Folding is ASCII only.
		{TEXT("\u00C9t\u00E9"), TEXT("\u00E9T\u00C9"), IgnoreCase, INDEX_NONE, INDEX_NONE},
		{TEXT("ab"), TEXT("b"), CaseSensitive, 5, INDEX_NONE},
		{TEXT("ab"), TEXT(""), CaseSensitive, 1, 1},
		{TEXT(""), TEXT(""), CaseSensitive, INDEX_NONE, 0},
	};
	for (const FFindCase& Case : FindCases)
	{
		const FString Haystack(Case.Haystack);
		EXPECT_EQ(Haystack.Find(Case.Needle, Case.Case, ESearchDir::FromStart, Case.Start), Case.Expected)
			<< U8(Case.Haystack) << " / " << U8(Case.Needle) << " start " << Case.Start;
		if (Case.Start == INDEX_NONE)
		{
			EXPECT_EQ(Haystack.Contains(Case.Needle, Case.Case), Case.Expected != INDEX_NONE) << U8(Case.Haystack) << " / " << U8(Case.Needle);
			EXPECT_EQ(Haystack.Contains(FString(Case.Needle), Case.Case), Case.Expected != INDEX_NONE) << U8(Case.Haystack);
		}
	}

	// A long text with the needle only at its end, and a key that sits across the skip boundary.
	FString Long = FString::ChrN(70000, TEXT('k')) + TEXT("sk-key-01-abcdefgh");
	EXPECT_EQ(Long.Find(TEXT("sk-key-01-abcdefgh"), CaseSensitive), 70000);
	EXPECT_EQ(Long.ReplaceInline(TEXT("sk-key-01-abcdefgh"), TEXT("<redacted>"), CaseSensitive), 1);
	EXPECT_TRUE(Long.EndsWith(TEXT("k<redacted>")));
	EXPECT_EQ(Long.Len(), 70010);
	const TCHAR* Text = TEXT("xxababc");
	EXPECT_EQ(FCString::Strstr(Text, TEXT("abc")), Text + 4);
	EXPECT_EQ(FCString::Strstr(Text, TEXT("")), Text);
	EXPECT_EQ(FCString::Strstr(Text, TEXT("abcd")), nullptr);
}

TEST(StringsFString, ParseIntoArray)
{
	struct FCase
	{
		const TCHAR* Source;
		const TCHAR* Delim;
		bool bCull;
		std::vector<std::string> Expected;
	};
	const FCase Cases[] = {
		{TEXT("a,b,,c,"), TEXT(","), true, {"a", "b", "c"}},
		{TEXT("a,b,,c,"), TEXT(","), false, {"a", "b", "", "c", ""}},
		{TEXT(",a"), TEXT(","), false, {"", "a"}},
		{TEXT(",,,"), TEXT(","), true, {}},
		{TEXT(""), TEXT(","), false, {}},
		{TEXT("abc"), TEXT(","), true, {"abc"}},
		{TEXT("a::b::c"), TEXT("::"), true, {"a", "b", "c"}},
		{TEXT("a.b"), TEXT(""), true, {}},
		// The delimiter is matched case-sensitively.
		{TEXT("aXbxc"), TEXT("x"), true, {"aXb", "c"}},
	};
	for (const FCase& Case : Cases)
	{
		TArray<FString> Parts;
		Parts.Add(TEXT("stale"));
		const int32 Count = FString(Case.Source).ParseIntoArray(Parts, Case.Delim, Case.bCull);
		EXPECT_EQ(U8(Parts), Case.Expected) << U8(Case.Source) << " cull " << Case.bCull;
		EXPECT_EQ(Count, Parts.Num());
	}

	TArray<FString> Lines;
	FString(TEXT("a\r\nb\rc\n\nd\n")).ParseIntoArrayLines(Lines, false);
	EXPECT_EQ(U8(Lines), (std::vector<std::string>{"a", "b", "c", "", "d", ""}));
	FString(TEXT("a\r\nb\rc\n\nd\n")).ParseIntoArrayLines(Lines);
	EXPECT_EQ(U8(Lines), (std::vector<std::string>{"a", "b", "c", "d"}));

	TArray<FString> Words;
	FString(TEXT(" a\tb  c\n")).ParseIntoArrayWS(Words);
	EXPECT_EQ(U8(Words), (std::vector<std::string>{"a", "b", "c"}));
	FString(TEXT("a,b c")).ParseIntoArrayWS(Words, TEXT(","));
	EXPECT_EQ(U8(Words), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(StringsFString, Join)
{
	TArray<FString> Parts;
	EXPECT_EQ(U8(FString::Join(Parts, TEXT(", "))), "");
	Parts.Add(TEXT("a"));
	EXPECT_EQ(U8(FString::Join(Parts, TEXT(", "))), "a");
	Parts.Add(TEXT("b"));
	Parts.Add(TEXT(""));
	EXPECT_EQ(U8(FString::Join(Parts, TEXT(", "))), "a, b, ");
	EXPECT_EQ(U8(FString::JoinBy(Parts, TEXT("|"), [](const FString& S) { return S.ToUpper(); })), "A|B|");
}

TEST(StringsFString, PathJoinUsesExactlyOneSlash)
{
	struct FCase
	{
		const TCHAR* Left;
		const TCHAR* Right;
		const char* Expected;
	};
	const FCase Cases[] = {
		{TEXT("a"), TEXT("b"), "a/b"},
		{TEXT("a/"), TEXT("b"), "a/b"},
		{TEXT("a"), TEXT("/b"), "a/b"},
		{TEXT("a/"), TEXT("/b"), "a/b"},
		{TEXT(""), TEXT("b"), "b"},
		{TEXT(""), TEXT("/b"), "/b"},
		{TEXT("a"), TEXT(""), "a/"},
		{TEXT("C:\\dir\\"), TEXT("f"), "C:\\dir\\f"},
		{TEXT("/Game/Maps"), TEXT("Level.umap"), "/Game/Maps/Level.umap"},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(U8(FString(Case.Left) / Case.Right), Case.Expected) << U8(Case.Left) << " / " << U8(Case.Right);
		FString Appended(Case.Left);
		Appended /= FString(Case.Right);
		EXPECT_EQ(U8(Appended), Case.Expected);
	}
	FString Self(TEXT("x"));
	Self /= Self;
	EXPECT_EQ(U8(Self), "x/x");
}

TEST(StringsFString, SanitizeFloat)
{
	struct FCase
	{
		double Value;
		int32 MinFractionalDigits;
		const char* Expected;
	};
	const FCase Cases[] = {
		{5.0, 1, "5.0"},
		{0.5, 1, "0.5"},
		{1.234, 1, "1.234"},
		{180.0, 1, "180.0"},
		{-2.5, 1, "-2.5"},
		{-0.0, 1, "0.0"},
		{1e20, 1, "100000000000000000000.0"},
		{1e-7, 1, "0.0"},
		{1.0 / 3.0, 1, "0.333333"},
		{123456.7890123, 1, "123456.789012"},
		{static_cast<double>(0.1f), 1, "0.1"},
		{5.0, 0, "5"},
		{5.25, 0, "5.25"},
		{5.5, 3, "5.500"},
		{-7.0, 2, "-7.00"},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(U8(FString::SanitizeFloat(Case.Value, Case.MinFractionalDigits)), Case.Expected)
			<< Case.Value << " min " << Case.MinFractionalDigits;
	}
	EXPECT_EQ(U8(FString::SanitizeFloat(3.0)), "3.0");
	EXPECT_EQ(U8(LexToSanitizedString(2.0)), "2.0");
}

TEST(StringsFString, IsNumeric)
{
	struct FCase
	{
		const TCHAR* Text;
		bool bNumeric;
	};
	const FCase Cases[] = {
		{TEXT("123"), true},
		{TEXT("-1.5"), true},
		{TEXT("+3"), true},
		{TEXT(".5"), true},
		{TEXT("1e5"), false},
		{TEXT(" 1"), false},
		{TEXT("1 "), false},
		{TEXT(""), false},
		{TEXT("1.2.3"), false},
		{TEXT("abc"), false},
		{TEXT("0x10"), false},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(FString(Case.Text).IsNumeric(), Case.bNumeric) << U8(Case.Text);
	}
}

TEST(StringsFString, BuildingAndEditing)
{
	FString S(TEXT("ab"));
	S += TEXT('c');
	S += 'd';
	S += TEXT("ef");
	S.AppendChar(TEXT('g'));
	S.Append(TEXT("hijk"), 2);
	EXPECT_EQ(U8(S), "abcdefghi");
	S.InsertAt(0, TEXT('_'));
	S.InsertAt(S.Len(), FString(TEXT("!!")));
	EXPECT_EQ(U8(S), "_abcdefghi!!");
	S.RemoveAt(0);
	S.RemoveAt(S.Len() - 2, 2);
	EXPECT_EQ(U8(S), "abcdefghi");
	EXPECT_EQ(U8(S.Reverse()), "ihgfedcba");
	EXPECT_EQ(U8(FString(TEXT("x")) + TEXT("y") + FString(TEXT("z")) + TEXT('!')), "xyz!");
	EXPECT_EQ(U8(TEXT("pre-") + FString(TEXT("fix"))), "pre-fix");
	EXPECT_EQ(U8(FString::FromInt(-42)), "-42");
	EXPECT_EQ(U8(FString::Chr(TEXT('q'))), "q");
	EXPECT_EQ(U8(FString::ChrN(3, TEXT('-'))), "---");
	EXPECT_EQ(U8(FString(TEXT("ab")).LeftPad(4)), "  ab");
	EXPECT_EQ(U8(FString(TEXT("ab")).RightPad(4)), "ab  ");
	EXPECT_EQ(U8(FString(TEXT("abcd")).LeftPad(2)), "abcd");
	EXPECT_EQ(U8(FString::FormatAsNumber(-1234567)), "-1,234,567");
	EXPECT_EQ(U8(FString::ConstructFromPtrSize(TEXT("abcdef"), 3)), "abc");
	EXPECT_EQ(U8(FString(2, TEXT("xyz"))), "xy");

	int32 Count = 0;
	for (TCHAR Char : FString(TEXT("a\U0001F600")))
	{
		Count += Char != 0 ? 1 : 0;
	}
	EXPECT_EQ(Count, 3);

	S.Reset();
	EXPECT_TRUE(S.IsEmpty());
	S.Empty();
	EXPECT_EQ(**S, 0);
}

TEST(StringsFString, IndexOutOfRangeAborts)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const FString S(TEXT("ab"));
	EXPECT_DEATH((void)S[2], "IsValidIndex");
}

TEST(StringsFString, MatchesWildcard)
{
	struct FCase
	{
		const TCHAR* Text;
		const TCHAR* Pattern;
		ESearchCase::Type Case;
		bool bMatch;
	};
	const FCase Cases[] = {
		{TEXT("file.txt"), TEXT("*.txt"), ESearchCase::IgnoreCase, true},
		{TEXT("file.TXT"), TEXT("*.txt"), ESearchCase::IgnoreCase, true},
		{TEXT("file.TXT"), TEXT("*.txt"), ESearchCase::CaseSensitive, false},
		{TEXT("abc"), TEXT("a?c"), ESearchCase::IgnoreCase, true},
		{TEXT("abc"), TEXT("a*"), ESearchCase::IgnoreCase, true},
		{TEXT("abc"), TEXT("*d"), ESearchCase::IgnoreCase, false},
		{TEXT("a.b.c"), TEXT("*.*.c"), ESearchCase::IgnoreCase, true},
		{TEXT(""), TEXT("*"), ESearchCase::IgnoreCase, true},
		{TEXT("ab"), TEXT("a?b"), ESearchCase::IgnoreCase, false},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(FString(Case.Text).MatchesWildcard(Case.Pattern, Case.Case), Case.bMatch) << U8(Case.Text) << " ~ " << U8(Case.Pattern);
	}
}

TEST(StringsFString, FormatWithOrderedAndNamedArguments)
{
	FStringFormatOrderedArguments Ordered;
	Ordered.Add(FStringFormatArg(TEXT("x")));
	Ordered.Add(FStringFormatArg(7));
	Ordered.Add(FStringFormatArg(1.5));
	EXPECT_EQ(U8(FString::Format(TEXT("{0}-{1}-{2}-{3}"), Ordered)), "x-7-1.500000-{3}");

	FStringFormatNamedArguments Named;
	Named.Add(TEXT("Name"), FStringFormatArg(FString(TEXT("Ann"))));
	Named.Add(TEXT("Count"), FStringFormatArg(static_cast<uint64>(3)));
	EXPECT_EQ(U8(FString::Format(TEXT("{Name} has {count} `{Name`} {Missing}"), Named)), "Ann has 3 {Name} {Missing}");
}

TEST(StringsFString, LexConversions)
{
	EXPECT_EQ(U8(LexToString(true)), "true");
	EXPECT_EQ(U8(LexToString(false)), "false");
	EXPECT_EQ(U8(LexToString(-42)), "-42");
	EXPECT_EQ(U8(LexToString(std::numeric_limits<uint64>::max())), "18446744073709551615");
	EXPECT_EQ(U8(LexToString(1.5)), "1.500000");
	EXPECT_EQ(U8(LexToString(TEXT("t"))), "t");

	int32 Int = 0;
	LexFromString(Int, TEXT("42"));
	EXPECT_EQ(Int, 42);
	uint64 Big = 0;
	LexFromString(Big, TEXT("18446744073709551615"));
	EXPECT_EQ(Big, std::numeric_limits<uint64>::max());
	double Double = 0;
	LexFromString(Double, FString(TEXT("2.5")));
	EXPECT_EQ(Double, 2.5);
	bool bValue = false;
	LexFromString(bValue, TEXT("Yes"));
	EXPECT_TRUE(bValue);

	int32 Parsed = 7;
	EXPECT_FALSE(LexTryParseString(Parsed, TEXT("abc")));
	EXPECT_EQ(Parsed, 7);
	EXPECT_TRUE(LexTryParseString(Parsed, TEXT("-12")));
	EXPECT_EQ(Parsed, -12);
	bool bParsed = false;
	EXPECT_TRUE(LexTryParseString(bParsed, TEXT("true")));
	EXPECT_TRUE(bParsed);
	EXPECT_FALSE(LexTryParseString(bParsed, TEXT("maybe")));
	EXPECT_TRUE(bParsed);
}

TEST(StringsFString, HexHelpers)
{
	const uint8 Bytes[] = {0x00, 0xAB, 0x7F};
	EXPECT_EQ(U8(BytesToHex(Bytes, 3)), "00AB7F");
	EXPECT_EQ(U8(BytesToHexLower(Bytes, 3)), "00ab7f");
	uint8 Out[3] = {};
	EXPECT_EQ(HexToBytes(TEXT("00ab7F"), Out), 3);
	EXPECT_EQ(Out[1], 0xAB);
	EXPECT_EQ(Out[2], 0x7F);
}

TEST(StringsFString, MapAndSetKeysIgnoreCase)
{
	TMap<FString, int32> Map;
	Map.Add(TEXT("Alpha"), 1);
	Map.Add(TEXT("Beta"), 2);
	ASSERT_NE(Map.Find(TEXT("ALPHA")), nullptr);
	EXPECT_EQ(*Map.Find(TEXT("alpha")), 1);
	EXPECT_TRUE(Map.Contains(TEXT("bEtA")));
	EXPECT_EQ(Map.Find(TEXT("Gamma")), nullptr);

	// Adding an existing key in another spelling replaces the element, keeping one entry.
	Map.Add(TEXT("ALPHA"), 3);
	EXPECT_EQ(Map.Num(), 2);
	EXPECT_EQ(*Map.Find(TEXT("Alpha")), 3);

	TSet<FString> Set;
	Set.Add(TEXT("Asset.Foo"));
	Set.Add(TEXT("asset.foo"));
	EXPECT_EQ(Set.Num(), 1);
	EXPECT_TRUE(Set.Contains(TEXT("ASSET.FOO")));
}

TEST(StringsFString, StringBuilder)
{
	TStringBuilder<64> Builder;
	Builder << TEXT("x=") << 5 << TEXT(',') << FString(TEXT("y")) << 'z';
	Builder.Appendf(TEXT("[%d]"), -1);
	EXPECT_EQ(Builder.Len(), 10);
	EXPECT_EQ(U8(FString(Builder)), "x=5,yz[-1]");
	Builder.RemoveSuffix(4);
	EXPECT_EQ(U8(FString(Builder.ToString())), "x=5,yz");
	FString Appended(TEXT(">"));
	Appended += Builder;
	EXPECT_EQ(U8(Appended), ">x=5,yz");
	Builder.Reset();
	EXPECT_EQ(Builder.Len(), 0);
	EXPECT_EQ(*Builder.ToString(), 0);
}
