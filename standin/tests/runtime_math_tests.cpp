// FRandomStream bit-exactness, FMath rounding rules and the numeric limits.
#include "Math/NumericLimits.h"
#include "Math/RandomStream.h"
#include "Math/UnrealMathUtility.h"
#include "StandIn/StringInterop.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>

namespace
{
	// Every draw first moves the seed: Seed = Seed * 196314165 + 907633515 (mod 2^32). GetUnsignedInt
	// returns the new seed; GetFraction builds a float from the exponent bits of 1.0 and the new seed's
	// top 23 bits as mantissa, minus 1.0, which is exactly (Seed >> 9) / 2^23. The expected seeds were
	// computed independently (Python) from that rule.
	struct FSequenceCase
	{
		int32 InitialSeed;
		uint32 Seeds[5];
	};

	const FSequenceCase SequenceCases[] = {
		{0, {907633515u, 2641306770u, 4111285669u, 4143921812u, 1151390735u}},
		{1, {1103947680u, 1372837771u, 290041650u, 1856401605u, 1098076212u}},
		{12345, {2044445496u, 2842275331u, 2479683082u, 4116937597u, 113600588u}},
		{-1, {711319350u, 3909775769u, 3637562392u, 2136474723u, 1204705258u}},
		{2147483647, {2858802998u, 1762292121u, 1490078744u, 4283958371u, 3352188906u}},
	};

	float FractionOf(uint32 Seed)
	{
		return float(Seed >> 9) / 8388608.0f;
	}

	TEST(RuntimeRandomStream, UnsignedIntsFollowTheLinearCongruentialRule)
	{
		for (const FSequenceCase& Case : SequenceCases)
		{
			const FRandomStream Stream(Case.InitialSeed);
			EXPECT_EQ(Stream.GetInitialSeed(), Case.InitialSeed);
			EXPECT_EQ(Stream.GetCurrentSeed(), Case.InitialSeed);
			for (uint32 Expected : Case.Seeds)
			{
				EXPECT_EQ(Stream.GetUnsignedInt(), Expected) << "seed " << Case.InitialSeed;
				EXPECT_EQ(uint32(Stream.GetCurrentSeed()), Expected);
			}
		}
	}

	TEST(RuntimeRandomStream, FractionsAreTheTop23BitsOverTwoToThe23)
	{
		for (const FSequenceCase& Case : SequenceCases)
		{
			const FRandomStream Stream(Case.InitialSeed);
			for (uint32 Seed : Case.Seeds)
			{
				const float Fraction = Stream.GetFraction();
				EXPECT_EQ(Fraction, FractionOf(Seed)) << "seed " << Case.InitialSeed;
				EXPECT_GE(Fraction, 0.0f);
				EXPECT_LT(Fraction, 1.0f);
			}
			// FRand mirrors GetFraction; Reset goes back to the initial seed.
			Stream.Reset();
			EXPECT_EQ(Stream.FRand(), FractionOf(Case.Seeds[0]));
		}
		// Spot value: seed 0 gives 1772721 / 2^23.
		EXPECT_FLOAT_EQ(FRandomStream(0).GetFraction(), 0.2113248109817505f);
	}

	TEST(RuntimeRandomStream, RangeDrawsUseTheFraction)
	{
		// Seeds after each draw from initial seed 42 (top 23 bits: 1099402, 1768000, 4946927, 4994831, 6263961).
		const uint32 Seeds42[] = {562893853u, 905216364u, 2532826823u, 2557353630u, 3207148065u};

		// FRandRange: Min + (Max - Min) * fraction, in double.
		const FRandomStream Doubles(42);
		for (uint32 Seed : Seeds42)
		{
			EXPECT_EQ(Doubles.FRandRange(-50.0, 50.0), -50.0 + 100.0 * double(FractionOf(Seed)));
		}
		EXPECT_DOUBLE_EQ(FRandomStream(42).FRandRange(-50.0, 50.0), -36.8941068649292);

		// RandRange: Min + trunc(fraction * (Max - Min + 1)), the product in float.
		const FRandomStream Dice(42);
		const int32 ExpectedDice[] = {1, 2, 4, 4, 5, 3, 6, 5, 2, 3};
		for (int32 Expected : ExpectedDice)
		{
			EXPECT_EQ(Dice.RandRange(1, 6), Expected);
		}
		const FRandomStream Helper(42);
		EXPECT_EQ(Helper.RandHelper(0), 0);
		EXPECT_EQ(Helper.GetCurrentSeed(), 42) << "RandHelper(0) draws nothing";
		EXPECT_EQ(Helper.RandHelper(-3), 0);
		EXPECT_EQ(Helper.RandHelper(1000), int32(FractionOf(Seeds42[0]) * 1000.0f));
	}

	TEST(RuntimeRandomStream, InitializeResetAndText)
	{
		FRandomStream Stream;
		EXPECT_EQ(Stream.GetCurrentSeed(), 0);
		Stream.Initialize(7);
		const uint32 First = Stream.GetUnsignedInt();
		Stream.GetUnsignedInt();
		Stream.Reset();
		EXPECT_EQ(Stream.GetUnsignedInt(), First);
		EXPECT_EQ(Stream.ToString(), FString::Printf(TEXT("FRandomStream(InitialSeed=7, Seed=%u)"), First));

		std::srand(99);
		const int32 Expected = std::rand();
		std::srand(99);
		Stream.GenerateNewSeed();
		EXPECT_EQ(Stream.GetInitialSeed(), Expected);
	}

	TEST(RuntimeMath, SRandUsesTheLow23Bits)
	{
		// Same update rule, fraction from the low 23 bits; values computed independently.
		FMath::SRandInit(7);
		EXPECT_EQ(FMath::SRand(), 0.015651464462280273f);
		EXPECT_EQ(FMath::SRand(), 0.3752862215042114f);
		EXPECT_EQ(FMath::SRand(), 0.4089508056640625f);
	}

	TEST(RuntimeMath, RoundingFollowsTheEngine)
	{
		struct FCase
		{
			double Value;
			int64 Floor, Ceil, Round, Trunc;
		};
		// RoundToInt rounds halves up (towards +infinity), not away from zero.
		const FCase Cases[] = {
			{2.5, 2, 3, 3, 2},
			{-2.5, -3, -2, -2, -2},
			{-2.6, -3, -2, -3, -2},
			{0.49999, 0, 1, 0, 0},
			{-0.5, -1, -0, 0, 0},
			{7.0, 7, 7, 7, 7},
		};
		for (const FCase& Case : Cases)
		{
			EXPECT_EQ(FMath::FloorToInt(Case.Value), Case.Floor) << Case.Value;
			EXPECT_EQ(FMath::CeilToInt(Case.Value), Case.Ceil) << Case.Value;
			EXPECT_EQ(FMath::RoundToInt(Case.Value), Case.Round) << Case.Value;
			EXPECT_EQ(FMath::TruncToInt(Case.Value), Case.Trunc) << Case.Value;
			EXPECT_EQ(FMath::FloorToInt(float(Case.Value)), int32(Case.Floor)) << Case.Value;
			EXPECT_EQ(FMath::RoundToInt(float(Case.Value)), int32(Case.Round)) << Case.Value;
		}
		EXPECT_EQ(FMath::RoundToDouble(-2.5), -2.0);
		EXPECT_EQ(FMath::RoundHalfFromZero(-2.5), -3.0);
		EXPECT_EQ(FMath::RoundHalfToZero(2.5), 2.0);
		EXPECT_EQ(FMath::RoundHalfToZero(-2.5), -2.0);
		EXPECT_EQ(FMath::RoundHalfToZero(2.5f), 2.0f);
		EXPECT_EQ(FMath::RoundHalfToZero(2.6f), 3.0f);
		EXPECT_FLOAT_EQ(FMath::Frac(-1.25f), 0.75f);
		EXPECT_FLOAT_EQ(FMath::Fractional(-1.25f), -0.25f);
		static_assert(std::is_same_v<decltype(FMath::RoundToInt(1.0)), int64>);
		static_assert(std::is_same_v<decltype(FMath::RoundToInt(1.0f)), int32>);
	}

	TEST(RuntimeMath, ComparisonClampingAndMixedTypes)
	{
		EXPECT_EQ(FMath::Max(3, 7), 7);
		EXPECT_EQ(FMath::Min(-3, 7), -3);
		EXPECT_EQ(FMath::Max(2, 2.5), 2.5);
		EXPECT_EQ(FMath::Clamp(15, 0, 10), 10);
		EXPECT_EQ(FMath::Clamp(-1, 0, 10), 0);
		EXPECT_EQ(FMath::Clamp(0.5, 0, 1), 0.5);
		EXPECT_EQ(FMath::Abs(-4), 4);
		EXPECT_EQ(FMath::Abs(-4.5), 4.5);
		EXPECT_EQ(FMath::Sign(-0.1), -1.0);
		EXPECT_EQ(FMath::Sign(0), 0);
		EXPECT_EQ(FMath::Square(-3), 9);
		EXPECT_EQ(FMath::Max3(1, 9, 4), 9);
		EXPECT_TRUE(FMath::IsNearlyEqual(0.1 + 0.2, 0.3));
		EXPECT_FALSE(FMath::IsNearlyEqual(1.0f, 1.001f));
		EXPECT_TRUE(FMath::IsNearlyEqual(1.0f, 1.001f, 0.01f));
		EXPECT_TRUE(FMath::IsNearlyZero(1e-9));
		EXPECT_TRUE(FMath::IsNaN(std::nan("")));
		EXPECT_FALSE(FMath::IsFinite(INFINITY));
		EXPECT_DOUBLE_EQ(FMath::Lerp(10.0, 20.0, 0.25), 12.5);
		EXPECT_EQ(FMath::Fmod(5.5f, 2.0f), 1.5f);
		EXPECT_EQ(FMath::Fmod(5.5f, 0.0f), 0.0f) << "a zero divisor gives 0, not NaN";
		EXPECT_EQ(FMath::Wrap(370, 0, 360), 10);
		EXPECT_FLOAT_EQ(FMath::DegreesToRadians(180.0f), UE_PI);
		EXPECT_DOUBLE_EQ(FMath::RadiansToDegrees(UE_DOUBLE_PI), 180.0);
		EXPECT_DOUBLE_EQ(FMath::UnwindDegrees(540.0), 180.0);
		EXPECT_DOUBLE_EQ(FMath::Loge(FMath::Exp(2.0)), 2.0);
		EXPECT_DOUBLE_EQ(FMath::Log2(1024.0), 10.0);
		EXPECT_DOUBLE_EQ(FMath::Pow(2, 0.5), FMath::Sqrt(2.0));
		EXPECT_DOUBLE_EQ(FMath::Atan2(1.0, 1.0), UE_DOUBLE_PI / 4);
	}

	TEST(RuntimeMath, IntegerHelpers)
	{
		EXPECT_EQ(FMath::DivideAndRoundUp(10, 3), 4);
		EXPECT_EQ(FMath::DivideAndRoundUp(9, 3), 3);
		EXPECT_EQ(FMath::DivideAndRoundDown(10, 3), 3);
		EXPECT_TRUE(FMath::IsPowerOfTwo(64));
		EXPECT_FALSE(FMath::IsPowerOfTwo(96));
		EXPECT_TRUE(FMath::IsPowerOfTwo(0)) << "the engine's bit test counts 0";
		EXPECT_EQ(FMath::RoundUpToPowerOfTwo(17u), 32u);
		EXPECT_EQ(FMath::FloorLog2(1023u), 9u);
		EXPECT_EQ(FMath::CeilLogTwo(1025u), 11u);
		EXPECT_EQ(FMath::CountBits(0xF0F0ull), 8);
	}

	TEST(RuntimeMath, GlobalRandomHelpersStayInRange)
	{
		FMath::RandInit(1234);
		for (int32 Index = 0; Index < 1000; ++Index)
		{
			const float Fraction = FMath::FRand();
			ASSERT_GE(Fraction, 0.0f);
			ASSERT_LE(Fraction, 1.0f);
			const int32 Die = FMath::RandRange(1, 6);
			ASSERT_GE(Die, 1);
			ASSERT_LE(Die, 6);
			const double Real = FMath::FRandRange(-2.0, 3.0);
			ASSERT_GE(Real, -2.0);
			ASSERT_LE(Real, 3.0);
			ASSERT_EQ(FMath::RandHelper(1), 0);
		}
	}

	TEST(RuntimeMath, NumericLimits)
	{
		EXPECT_EQ(MAX_int32, 2147483647);
		EXPECT_EQ(MIN_int32, -2147483647 - 1);
		EXPECT_EQ(MAX_uint32, 0xFFFFFFFFu);
		EXPECT_EQ(MAX_int64, std::numeric_limits<int64>::max());
		EXPECT_EQ(MIN_int64, std::numeric_limits<int64>::min());
		EXPECT_EQ(MAX_uint8, 255);
		EXPECT_EQ(MAX_int16, 32767);
		EXPECT_EQ(TNumericLimits<int32>::Max(), MAX_int32);
		EXPECT_EQ(TNumericLimits<int32>::Lowest(), MIN_int32);
		EXPECT_EQ(TNumericLimits<uint16>::Max(), 65535);
		EXPECT_EQ(TNumericLimits<float>::Max(), FLT_MAX);
		EXPECT_EQ(TNumericLimits<float>::Min(), FLT_MIN) << "Min of a floating type is the smallest positive normal";
		EXPECT_EQ(TNumericLimits<double>::Lowest(), -DBL_MAX);
		EXPECT_EQ(TNumericLimits<const int8>::Min(), -128);
		EXPECT_EQ(TNumericLimits<long long>::Max(), std::numeric_limits<long long>::max());
	}
}
