#include "os_test_helpers.h"
#include "Internationalization/Internationalization.h"
#include "Internationalization/Text.h"
#include "StandIn/StringInterop.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using OsTest::U8;

#define LOCTEXT_NAMESPACE "StringsTextTest"

namespace
{
	FNumberFormattingOptions Rounding(ERoundingMode Mode, int32 MaxFraction)
	{
		FNumberFormattingOptions Options;
		Options.SetRoundingMode(Mode).SetMaximumFractionalDigits(MaxFraction);
		return Options;
	}
}

TEST(StringsText, AsNumberGroupsDigitsLikeTheEnglishCulture)
{
	struct FCase
	{
		const char* What;
		FText Actual;
		const char* Expected;
	};
	const FNumberFormattingOptions NoGrouping = FNumberFormattingOptions::DefaultNoGrouping();
	const FNumberFormattingOptions TwoFractional = FNumberFormattingOptions().SetMinimumFractionalDigits(2);
	const FNumberFormattingOptions ThreeIntegral = FNumberFormattingOptions().SetMinimumIntegralDigits(3);
	const FNumberFormattingOptions Signed = FNumberFormattingOptions().SetAlwaysSign(true);
	const FNumberFormattingOptions HalfToEven2 = Rounding(ERoundingMode::HalfToEven, 2);
	const FNumberFormattingOptions HalfFromZero2 = Rounding(ERoundingMode::HalfFromZero, 2);
	const FNumberFormattingOptions HalfToEven0 = Rounding(ERoundingMode::HalfToEven, 0);
	const FNumberFormattingOptions ToZero2 = Rounding(ERoundingMode::ToZero, 2);
	const FNumberFormattingOptions FromZero2 = Rounding(ERoundingMode::FromZero, 2);
	const FNumberFormattingOptions Down2 = Rounding(ERoundingMode::ToNegativeInfinity, 2);
	const FNumberFormattingOptions Up2 = Rounding(ERoundingMode::ToPositiveInfinity, 2);
	const FCase Cases[] = {
		{"1234", FText::AsNumber(1234), "1,234"},
		{"-1234567", FText::AsNumber(-1234567), "-1,234,567"},
		{"0", FText::AsNumber(0), "0"},
		{"999", FText::AsNumber(999), "999"},
		{"uint64 max", FText::AsNumber(std::numeric_limits<uint64>::max()), "18,446,744,073,709,551,615"},
		{"int64 min", FText::AsNumber(std::numeric_limits<int64>::min()), "-9,223,372,036,854,775,808"},
		{"1234.5678", FText::AsNumber(1234.5678), "1,234.568"},
		{"0.5", FText::AsNumber(0.5), "0.5"},
		{"2.0", FText::AsNumber(2.0), "2"},
		{"float 0.1", FText::AsNumber(0.1f), "0.1"},
		{"999.9996", FText::AsNumber(999.9996), "1,000"},
		{"no grouping", FText::AsNumber(1234567, &NoGrouping), "1234567"},
		{"min fraction on double", FText::AsNumber(5.0, &TwoFractional), "5.00"},
		{"min fraction on int", FText::AsNumber(5, &TwoFractional), "5.00"},
		{"min integral", FText::AsNumber(7, &ThreeIntegral), "007"},
		{"always sign", FText::AsNumber(5, &Signed), "+5"},
		{"half to even, tie down", FText::AsNumber(0.125, &HalfToEven2), "0.12"},
		{"half from zero", FText::AsNumber(0.125, &HalfFromZero2), "0.13"},
		{"half to even 2.5", FText::AsNumber(2.5, &HalfToEven0), "2"},
		{"half to even 3.5", FText::AsNumber(3.5, &HalfToEven0), "4"},
		{"to zero", FText::AsNumber(1.999, &ToZero2), "1.99"},
		{"from zero", FText::AsNumber(1.001, &FromZero2), "1.01"},
		{"to negative infinity", FText::AsNumber(-1.001, &Down2), "-1.01"},
		{"to positive infinity", FText::AsNumber(-1.009, &Up2), "-1"},
		{"percent", FText::AsPercent(0.256), "26%"},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(U8(Case.Actual), Case.Expected) << Case.What;
	}
}

TEST(StringsText, FormatWithOrderedArguments)
{
	struct FCase
	{
		const char* What;
		FText Actual;
		const char* Expected;
	};
	FFormatOrderedArguments Ordered;
	Ordered.Add(FText::FromString(TEXT("a")));
	Ordered.Add(2.5);
	const FCase Cases[] = {
		{"two ints", FText::Format(LOCTEXT("OfFmt", "{0} of {1}"), 3, 10), "3 of 10"},
		{"grouped int", FText::Format(FText::FromString(TEXT("{0} items")), 1234), "1,234 items"},
		{"text arg", FText::Format(FText::FromString(TEXT("[{0}]")), FText::FromString(TEXT("x"))), "[x]"},
		{"repeated", FText::Format(FText::FromString(TEXT("{0}{0}")), FText::FromString(TEXT("a"))), "aa"},
		{"missing stays", FText::Format(FText::FromString(TEXT("{0} and {1}")), 1), "1 and {1}"},
		{"array of arguments", FText::Format(FText::FromString(TEXT("{1}/{0}")), Ordered), "2.5/a"},
		{"escaped braces", FText::Format(FText::FromString(TEXT("`{0`} is {0}, ``")), 5), "{0} is 5, `"},
		{"unclosed brace", FText::Format(FText::FromString(TEXT("x {0")), 5), "x {0"},
		{"named token with ordered args", FText::Format(FText::FromString(TEXT("{Name}")), 5), "{Name}"},
		{"ordered helper", FText::FormatOrdered(FText::FromString(TEXT("{0}-{1}")), 1, 2), "1-2"},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(U8(Case.Actual), Case.Expected) << Case.What;
	}
}

TEST(StringsText, FormatWithNamedArguments)
{
	FFormatNamedArguments Args;
	Args.Add(TEXT("Name"), FText::FromString(TEXT("Ann")));
	Args.Add(TEXT("Count"), 1234);
	Args.Add(TEXT("Ratio"), 0.5);
	EXPECT_EQ(U8(FText::Format(FText::FromString(TEXT("{Name} has {Count} items ({Ratio}) {Other}")), Args)),
		"Ann has 1,234 items (0.5) {Other}");
	// The named arguments are an FString-keyed map, so names match ignoring case.
	EXPECT_EQ(U8(FText::Format(FText::FromString(TEXT("{name}")), Args)), "Ann");
	EXPECT_EQ(U8(FText::FormatNamed(FText::FromString(TEXT("{A}+{B}")), TEXT("A"), 1, TEXT("B"), FText::FromString(TEXT("b")))), "1+b");
}

TEST(StringsText, LocalizedLiterals)
{
	const FText Text = LOCTEXT("Greeting", "Hello \u00e9");
	EXPECT_EQ(U8(Text), "Hello \u00e9");
	EXPECT_EQ(StandIn::ToUtf8(Text.GetNamespace()), "StringsTextTest");
	EXPECT_EQ(StandIn::ToUtf8(Text.GetKey()), "Greeting");
	EXPECT_FALSE(Text.IsCultureInvariant());

	const FText Namespaced = NSLOCTEXT("Other", "Key", "Value");
	EXPECT_EQ(StandIn::ToUtf8(Namespaced.GetNamespace()), "Other");
	EXPECT_EQ(U8(Namespaced), "Value");
	EXPECT_TRUE(INVTEXT("raw").IsCultureInvariant());
}

TEST(StringsText, ComparisonsAndHelpers)
{
	const FText Lower = FText::FromString(TEXT("abc"));
	const FText Upper = FText::FromString(TEXT("ABC"));
	EXPECT_FALSE(Lower.EqualTo(Upper));
	EXPECT_TRUE(Lower.EqualToCaseIgnored(Upper));
	EXPECT_TRUE(Lower.EqualTo(FText::FromString(TEXT("abc"))));
	EXPECT_LT(Lower.CompareTo(FText::FromString(TEXT("abd"))), 0);

	EXPECT_TRUE(FText::GetEmpty().IsEmpty());
	EXPECT_TRUE(FText().IsEmpty());
	EXPECT_TRUE(FText::FromString(TEXT(" \t")).IsEmptyOrWhitespace());
	EXPECT_FALSE(FText::FromString(TEXT(" x")).IsEmptyOrWhitespace());
	EXPECT_EQ(U8(FText::FromName(FName(TEXT("Box_3")))), "Box_3");
	EXPECT_EQ(U8(FText::TrimPrecedingAndTrailing(FText::FromString(TEXT("  x  ")))), "x");
	EXPECT_EQ(U8(Lower.ToUpper()), "ABC");

	TArray<FText> Parts;
	Parts.Add(FText::FromString(TEXT("a")));
	Parts.Add(FText::FromString(TEXT("b")));
	EXPECT_EQ(U8(FText::Join(FText::FromString(TEXT(", ")), Parts)), "a, b");
}

#undef LOCTEXT_NAMESPACE
