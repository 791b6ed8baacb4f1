// FGuid: the exact text of every EGuidFormats value, parsing back, and random creation.
#include "Misc/Guid.h"
#include "Containers/Set.h"
#include "Misc/StringBuilder.h"
#include "StandIn/StringInterop.h"

#include <gtest/gtest.h>

namespace
{
	// A GUID whose four parts differ in every nibble, so any swapped or shifted part shows.
	const FGuid Fixed(0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u);

	struct FFormatCase
	{
		EGuidFormats Format;
		const TCHAR* Text;
	};

	// Short is base64url of the little-endian bytes of A, B, C, D; Base36Encoded is the 128-bit
	// number A:B:C:D in base 36. Both were computed independently (Python).
	const FFormatCase FormatCases[] = {
		{EGuidFormats::Digits, TEXT("0123456789ABCDEFFEDCBA9876543210")},
		{EGuidFormats::DigitsLower, TEXT("0123456789abcdeffedcba9876543210")},
		{EGuidFormats::DigitsWithHyphens, TEXT("01234567-89AB-CDEF-FEDC-BA9876543210")},
		{EGuidFormats::DigitsWithHyphensLower, TEXT("01234567-89ab-cdef-fedc-ba9876543210")},
		{EGuidFormats::DigitsWithHyphensInBraces, TEXT("{01234567-89AB-CDEF-FEDC-BA9876543210}")},
		{EGuidFormats::DigitsWithHyphensInParentheses, TEXT("(01234567-89AB-CDEF-FEDC-BA9876543210)")},
		{EGuidFormats::HexValuesInBraces, TEXT("{0x01234567,0x89AB,0xCDEF,{0xFE,0xDC,0xBA,0x98,0x76,0x54,0x32,0x10}}")},
		{EGuidFormats::UniqueObjectGuid, TEXT("01234567-89ABCDEF-FEDCBA98-76543210")},
		{EGuidFormats::Short, TEXT("Z0UjAe_Nq4mYutz-EDJUdg")},
		{EGuidFormats::Base36Encoded, TEXT("02FAPL4N1AZS9FHGHWZ46ARYO")},
	};

	TEST(RuntimeGuid, EveryFormatWritesTheEngineText)
	{
		for (const FFormatCase& Case : FormatCases)
		{
			EXPECT_EQ(Fixed.ToString(Case.Format), FString(Case.Text)) << int(Case.Format);

			FString Appended(TEXT("job_"));
			Fixed.AppendString(Appended, Case.Format);
			EXPECT_EQ(Appended, FString(TEXT("job_")) + Case.Text);
		}
		EXPECT_EQ(Fixed.ToString(), FString(TEXT("0123456789ABCDEFFEDCBA9876543210")));

		TStringBuilder<64> Builder;
		Builder << TEXT("job_");
		Fixed.AppendString(Builder, EGuidFormats::DigitsWithHyphensLower);
		EXPECT_EQ(FString(Builder.ToString()), FString(TEXT("job_01234567-89ab-cdef-fedc-ba9876543210")));
		EXPECT_EQ(LexToString(Fixed), Fixed.ToString());
	}

	TEST(RuntimeGuid, EveryFormatParsesBackExactlyAndByDetection)
	{
		for (const FFormatCase& Case : FormatCases)
		{
			FGuid Exact;
			ASSERT_TRUE(FGuid::ParseExact(FString(Case.Text), Case.Format, Exact)) << int(Case.Format);
			EXPECT_EQ(Exact, Fixed) << int(Case.Format);

			FGuid Detected;
			ASSERT_TRUE(FGuid::Parse(FString(Case.Text), Detected)) << int(Case.Format);
			EXPECT_EQ(Detected, Fixed) << int(Case.Format);
		}
		// Hex digits are read in either case, whatever the format's own case.
		FGuid Mixed;
		EXPECT_TRUE(FGuid::ParseExact(FString(TEXT("0123456789abcdefFEDCBA9876543210")), EGuidFormats::Digits, Mixed));
		EXPECT_EQ(Mixed, Fixed);
		EXPECT_TRUE(FGuid::Parse(FString(TEXT("02fapl4n1azs9fhghwz46aryo")), Mixed));
		EXPECT_EQ(Mixed, Fixed);
		EXPECT_EQ(FGuid(FString(TEXT("01234567-89AB-CDEF-FEDC-BA9876543210"))), Fixed);
	}

	TEST(RuntimeGuid, ExtremeValuesRoundTripInEveryFormat)
	{
		const FGuid Extremes[] = {FGuid(), FGuid(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), FGuid(1, 0, 0, 0x80000000u)};
		for (const FGuid& Guid : Extremes)
		{
			for (const FFormatCase& Case : FormatCases)
			{
				const FString Text = Guid.ToString(Case.Format);
				FGuid Parsed(5, 6, 7, 8);
				ASSERT_TRUE(FGuid::ParseExact(Text, Case.Format, Parsed)) << StandIn::ToUtf8(Text);
				EXPECT_EQ(Parsed, Guid) << StandIn::ToUtf8(Text);
			}
		}
		EXPECT_EQ(FGuid(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu).ToString(EGuidFormats::Base36Encoded), FString(TEXT("F5LXX1ZZ5PNORYNQGLHZMSP33")));
		EXPECT_EQ(FGuid().ToString(EGuidFormats::Short), FString(TEXT("AAAAAAAAAAAAAAAAAAAAAA")));
	}

	TEST(RuntimeGuid, MalformedTextIsRejectedAndLeavesTheOutputAlone)
	{
		struct FCase
		{
			const TCHAR* Text;
			EGuidFormats Format;
		};
		const FCase Cases[] = {
			{TEXT("0123456789ABCDEFFEDCBA987654321G"), EGuidFormats::Digits},
			{TEXT("0123456789ABCDEFFEDCBA987654321"), EGuidFormats::Digits},
			{TEXT("0123456789ABCDEFFEDCBA98765432100"), EGuidFormats::Digits},
			{TEXT("01234567-89AB-CDEF-FEDC_BA9876543210"), EGuidFormats::DigitsWithHyphens},
			{TEXT("{01234567-89AB-CDEF-FEDC-BA9876543210)"), EGuidFormats::DigitsWithHyphensInBraces},
			{TEXT("(01234567-89AB-CDEF-FEDC-BA9876543210}"), EGuidFormats::DigitsWithHyphensInParentheses},
			{TEXT("{0x01234567,0x89AB,0xCDEF,{0xFE,0xDC,0xBA,0x98,0x76,0x54,0x32,0x10}"), EGuidFormats::HexValuesInBraces},
			{TEXT("01234567-89ABCDEF-FEDCBA98+76543210"), EGuidFormats::UniqueObjectGuid},
			{TEXT("Z0UjAe_Nq4mYutz+EDJUdg"), EGuidFormats::Short},
			{TEXT("Z0UjAe_Nq4mYutz-EDJUdh"), EGuidFormats::Short}, // unused low bits set
			{TEXT("F5LXX1ZZ5PNORYNQGLHZMSP34"), EGuidFormats::Base36Encoded}, // 2^128
			{TEXT("ZZZZZZZZZZZZZZZZZZZZZZZZZ"), EGuidFormats::Base36Encoded},
			{TEXT("02FAPL4N1AZS9FHGHWZ46ARY!"), EGuidFormats::Base36Encoded},
			{TEXT("01234567-89AB-CDEF-FEDC-BA9876543210"), EGuidFormats::Digits},
			{TEXT(""), EGuidFormats::Digits},
		};
		for (const FCase& Case : Cases)
		{
			FGuid Out(5, 6, 7, 8);
			EXPECT_FALSE(FGuid::ParseExact(FString(Case.Text), Case.Format, Out)) << StandIn::ToUtf8(FString(Case.Text));
			EXPECT_EQ(Out, FGuid(5, 6, 7, 8));
		}
		FGuid Out(5, 6, 7, 8);
		EXPECT_FALSE(FGuid::Parse(FString(TEXT("not a guid")), Out));
		EXPECT_EQ(Out, FGuid(5, 6, 7, 8));
		EXPECT_FALSE(FGuid(FString(TEXT("nonsense"))).IsValid());
	}

	TEST(RuntimeGuid, NewGuidIsRandomValidVersionFour)
	{
		TSet<FGuid> Seen;
		for (int32 Index = 0; Index < 2000; ++Index)
		{
			const FGuid Guid = FGuid::NewGuid();
			ASSERT_TRUE(Guid.IsValid());
			const FString Text = Guid.ToString(EGuidFormats::DigitsWithHyphensLower);
			ASSERT_EQ(Text.Len(), 36);
			EXPECT_EQ(Text[14], TCHAR('4')) << StandIn::ToUtf8(Text);
			EXPECT_TRUE(Text[19] == TCHAR('8') || Text[19] == TCHAR('9') || Text[19] == TCHAR('a') || Text[19] == TCHAR('b')) << StandIn::ToUtf8(Text);
			bool bAlreadySeen = false;
			Seen.Add(Guid, &bAlreadySeen);
			ASSERT_FALSE(bAlreadySeen);
		}
	}

	TEST(RuntimeGuid, ComparisonInvalidationAndHashing)
	{
		EXPECT_LT(FGuid(1, 0, 0, 0), FGuid(1, 0, 0, 1));
		EXPECT_LT(FGuid(0, 9, 9, 9), FGuid(1, 0, 0, 0));
		EXPECT_FALSE(FGuid(1, 2, 3, 4) < FGuid(1, 2, 3, 4));
		EXPECT_NE(FGuid(1, 2, 3, 4), FGuid(1, 2, 4, 3));
		EXPECT_EQ(Fixed[0], 0x01234567u);
		EXPECT_EQ(Fixed[3], 0x76543210u);

		FGuid Guid = Fixed;
		EXPECT_TRUE(Guid.IsValid());
		Guid.Invalidate();
		EXPECT_FALSE(Guid.IsValid());
		EXPECT_EQ(GetTypeHash(Fixed), GetTypeHash(FGuid(Fixed)));
		EXPECT_NE(GetTypeHash(FGuid(1, 2, 3, 4)), GetTypeHash(FGuid(4, 3, 2, 1)));
	}
}
