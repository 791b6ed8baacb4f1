#include "Containers/UnrealString.h"
#include "StandIn/StringInterop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
	enum class EColour : uint8
	{
		Red = 3,
	};

	struct FPrintfCase
	{
		const char* Format; // what the row printed, for the failure message
		FString Actual;
		const char* Expected; // UTF-8
	};

	void ExpectAll(const std::vector<FPrintfCase>& Cases)
	{
		for (const FPrintfCase& Case : Cases)
		{
			EXPECT_EQ(StandIn::ToUtf8(Case.Actual), Case.Expected) << "format: " << Case.Format;
		}
	}
}

TEST(StringsPrintf, IntegersOfEveryWidthMatchC)
{
	const int64 Big = 5000000000LL;
	ExpectAll({
		{"%d", FString::Printf(TEXT("%d"), std::numeric_limits<int32>::min()), "-2147483648"},
		{"%i", FString::Printf(TEXT("%i"), 42), "42"},
		{"%u uint32 max", FString::Printf(TEXT("%u"), std::numeric_limits<uint32>::max()), "4294967295"},
		{"%u of -1", FString::Printf(TEXT("%u"), -1), "4294967295"},
		{"%lld", FString::Printf(TEXT("%lld"), std::numeric_limits<int64>::min()), "-9223372036854775808"},
		{"%llu", FString::Printf(TEXT("%llu"), std::numeric_limits<uint64>::max()), "18446744073709551615"},
		{"%llx", FString::Printf(TEXT("%llx"), 0xDEADBEEFCAFEull), "deadbeefcafe"},
		{"%016llx", FString::Printf(TEXT("%016llx"), 255ull), "00000000000000ff"},
		{"%016llX", FString::Printf(TEXT("%016llX"), 0xABCDull), "000000000000ABCD"},
		{"%x", FString::Printf(TEXT("%x"), 255), "ff"},
		{"%X", FString::Printf(TEXT("%X"), 255), "FF"},
		{"%#x", FString::Printf(TEXT("%#x"), 255), "0xff"},
		{"%o", FString::Printf(TEXT("%o"), 8), "10"},
		{"%zu", FString::Printf(TEXT("%zu"), static_cast<SIZE_T>(7)), "7"},
		{"%I64d", FString::Printf(TEXT("%I64d"), Big), "5000000000"},
		{"%ld", FString::Printf(TEXT("%ld"), Big), "5000000000"},
		// Without a length modifier C reads 32 bits; the stand-in keeps that.
		{"%d of int64", FString::Printf(TEXT("%d"), Big), "705032704"},
		{"%hhd", FString::Printf(TEXT("%hhd"), 200), "-56"},
		{"%hd", FString::Printf(TEXT("%hd"), 70000), "4464"},
		{"%d of uint8", FString::Printf(TEXT("%d"), static_cast<uint8>(255)), "255"},
		{"%d of int8", FString::Printf(TEXT("%d"), static_cast<int8>(-5)), "-5"},
		{"%lld of uint32", FString::Printf(TEXT("%lld"), std::numeric_limits<uint32>::max()), "4294967295"},
		{"%d of bool", FString::Printf(TEXT("%d"), true), "1"},
		{"%d of enum", FString::Printf(TEXT("%d"), EColour::Red), "3"},
	});
}

TEST(StringsPrintf, FlagsWidthAndPrecision)
{
	ExpectAll({
		{"%5d|%-5d|", FString::Printf(TEXT("%5d|%-5d|"), 42, 42), "   42|42   |"},
		{"%05d", FString::Printf(TEXT("%05d"), -42), "-0042"},
		{"%+d", FString::Printf(TEXT("%+d"), 5), "+5"},
		{"% d", FString::Printf(TEXT("% d"), 5), " 5"},
		{"%.3d", FString::Printf(TEXT("%.3d"), 7), "007"},
		{"%*d", FString::Printf(TEXT("%*d"), 5, 42), "   42"},
		{"%*d negative width", FString::Printf(TEXT("%*d|"), -5, 42), "42   |"},
		{"%-*d", FString::Printf(TEXT("%-*d|"), 4, 1), "1   |"},
		{"%.*f", FString::Printf(TEXT("%.*f"), 2, 3.14159), "3.14"},
		{"%*.*f", FString::Printf(TEXT("%*.*f"), 8, 3, 3.14159), "   3.142"},
		{"%5.1f", FString::Printf(TEXT("%5.1f"), 3.14159), "  3.1"},
		{"%08.3f", FString::Printf(TEXT("%08.3f"), -3.14159), "-003.142"},
		{"%%", FString::Printf(TEXT("100%%")), "100%"},
	});
}

TEST(StringsPrintf, FloatingConversionsMatchC)
{
	const float SinglePointOne = 0.1f;
	ExpectAll({
		{"%f", FString::Printf(TEXT("%f"), 1.5), "1.500000"},
		{"%f of float", FString::Printf(TEXT("%f"), 0.25f), "0.250000"},
		{"%.2f", FString::Printf(TEXT("%.2f"), 2.345), "2.35"},
		{"%.2f tie below", FString::Printf(TEXT("%.2f"), 2.675), "2.67"},
		{"%.0f", FString::Printf(TEXT("%.0f"), 2.5), "2"},
		{"%g small", FString::Printf(TEXT("%g"), 0.0001), "0.0001"},
		{"%g smaller", FString::Printf(TEXT("%g"), 0.00001), "1e-05"},
		{"%g large", FString::Printf(TEXT("%g"), 1e6), "1e+06"},
		{"%g", FString::Printf(TEXT("%g"), 123456789.0), "1.23457e+08"},
		{"%e", FString::Printf(TEXT("%e"), 12345.678), "1.234568e+04"},
		{"%.17g 0.1", FString::Printf(TEXT("%.17g"), 0.1), "0.10000000000000001"},
		{"%.17g float 0.1", FString::Printf(TEXT("%.17g"), static_cast<double>(SinglePointOne)), "0.10000000149011612"},
		{"%.17g whole", FString::Printf(TEXT("%.17g"), -32602.0), "-32602"},
		{"%.17g 2^53", FString::Printf(TEXT("%.17g"), 9007199254740992.0), "9007199254740992"},
		{"%.17g 1e21", FString::Printf(TEXT("%.17g"), 1e21), "1e+21"},
		{"%.17g tiny", FString::Printf(TEXT("%.17g"), 1.5e-7), "1.4999999999999999e-07"},
		{"%f of int", FString::Printf(TEXT("%f"), 3), "3.000000"},
		{"%f inf", FString::Printf(TEXT("%f"), std::numeric_limits<double>::infinity()), "inf"},
	});
}

TEST(StringsPrintf, StringsAndCharacters)
{
	const TCHAR* NullText = nullptr;
	ExpectAll({
		{"%s", FString::Printf(TEXT("[%s]"), TEXT("h\u00e9llo")), "[h\u00e9llo]"},
		{"%s of FString", FString::Printf(TEXT("%s!"), *FString(TEXT("abc"))), "abc!"},
		{"%s emoji", FString::Printf(TEXT("%s"), TEXT("\U0001F600")), "\U0001F600"},
		{"%5s|%-5s|", FString::Printf(TEXT("%5s|%-5s|"), TEXT("ab"), TEXT("ab")), "   ab|ab   |"},
		{"%.3s", FString::Printf(TEXT("%.3s"), TEXT("abcdef")), "abc"},
		{"%s null", FString::Printf(TEXT("%s"), NullText), "(null)"},
		{"%hs", FString::Printf(TEXT("%hs"), "ansi"), "ansi"},
		{"%s of char*", FString::Printf(TEXT("%s"), "narrow"), "narrow"},
		{"%c", FString::Printf(TEXT("%c%c"), TEXT('O'), 'K'), "OK"},
		{"%c outside the BMP", FString::Printf(TEXT("%c"), 0x1F600), "\U0001F600"},
		{"%3c", FString::Printf(TEXT("%3c|"), TEXT('x')), "  x|"},
	});
}

TEST(StringsPrintf, MistakesStayVisible)
{
	ExpectAll({
		// A directive without an argument, or with one of the wrong kind, is kept as written.
		{"missing argument", FString::Printf(TEXT("a %s b")), "a %s b"},
		{"string for %d", FString::Printf(TEXT("%d"), TEXT("x")), "%d"},
		{"unknown conversion", FString::Printf(TEXT("%y"), 1), "%y"},
		{"trailing percent", FString::Printf(TEXT("50%")), "50%"},
		{"%n writes nothing", FString::Printf(TEXT("a%nb"), 0), "ab"},
		{"extra arguments ignored", FString::Printf(TEXT("%d"), 1, 2), "1"},
	});
}

TEST(StringsPrintf, LengthCountsUtf16Units)
{
	const FString Text = FString::Printf(TEXT("%s%d"), TEXT("\U0001F600"), 7);
	EXPECT_EQ(Text.Len(), 3);
	EXPECT_EQ(Text[0], 0xD83D);
	EXPECT_EQ(Text[1], 0xDE00);
}

TEST(StringsPrintf, AppendfAppends)
{
	FString Text(TEXT("n="));
	Text.Appendf(TEXT("%d;%s"), 5, TEXT("x"));
	EXPECT_EQ(StandIn::ToUtf8(Text), "n=5;x");
}
