// Poisson disk sampling against fixed seeds: determinism, spacing, bounds, draw accounting and the grid bound.
#include <gtest/gtest.h>

#include "StandIn/LogCapture.h"
#include "TessaronPoissonSampling.h"
#include "TessaronTestUtils.h"

using namespace TessaronTest;

namespace
{
	// Attempts has a default so that just the tests about attempt counts need to pass it.
	FTessaronPoissonParams MakeParams(float Width, float Height, float MinDistance, int32 MaxSamples, int32 Attempts = 30)
	{
		FTessaronPoissonParams Params;
		Params.Width = Width;
		Params.Height = Height;
		Params.MinDistance = MinDistance;
		Params.MaxSamples = MaxSamples;
		Params.AttemptsPerPoint = Attempts;
		return Params;
	}

	// The seed a fresh stream has after Draws fractions.
	int32 SeedAfterDraws(int32 Seed, int32 Draws)
	{
		// Each fraction advances the stream's seed by one step, so comparing a sampler's final
		// seed with this value checks how many draws it made without looking inside it.
		FRandomStream Stream(Seed);
		for (int32 Index = 0; Index < Draws; ++Index)
		{
			Stream.GetFraction();
		}
		return Stream.GetCurrentSeed();
	}

	// Compares all pairs, which is quadratic but does not rely on the grid that the sampler itself
	// uses. A failed ASSERT here leaves this helper, not the calling test.
	void ExpectSpacedAndInside(const TArray<FVector2D>& Samples, const FTessaronPoissonParams& Params)
	{
		// The limit is a float square, so the distance below is computed in double and then
		// rounded to float. Without that cast, a pair lying right at the spacing could fail
		// through rounding alone.
		const float MinDistanceSquared = Params.MinDistance * Params.MinDistance;
		for (int32 I = 0; I < Samples.Num(); ++I)
		{
			const FVector2D& P = Samples[I];
			// The bounds are half open: 0 is a legal coordinate, Width and Height are not.
			ASSERT_TRUE(P.X >= 0.0 && P.X < Params.Width && P.Y >= 0.0 && P.Y < Params.Height) << "sample " << I << " at " << P.X << ", " << P.Y;
			for (int32 J = I + 1; J < Samples.Num(); ++J)
			{
				const double DX = Samples[J].X - P.X;
				const double DY = Samples[J].Y - P.Y;
				ASSERT_GE(float(DX * DX + DY * DY), MinDistanceSquared) << "samples " << I << " and " << J << " are too close";
			}
		}
	}
}

TEST(PoissonSampling, SameSeedSameSamplesInTheSameOrder)
{
	// The cap is far above what fits at this spacing, so the run ends by itself and the whole
	// sequence is compared.
	const FTessaronPoissonParams Params = MakeParams(1000.0f, 600.0f, 25.0f, 100000);
	FRandomStream First(1234);
	FRandomStream Second(1234);
	const TArray<FVector2D> A = GeneratePoissonSamples(Params, First);
	const TArray<FVector2D> B = GeneratePoissonSamples(Params, Second);
	// Guards against two nearly empty results agreeing trivially.
	ASSERT_GT(A.Num(), 300);
	ASSERT_EQ(A.Num(), B.Num());
	for (int32 Index = 0; Index < A.Num(); ++Index)
	{
		ASSERT_EQ(A[Index], B[Index]) << "sample " << Index;
	}
	// Equal final seeds show that both runs also consumed the same number of draws, so code
	// sharing the stream afterwards stays in step.
	EXPECT_EQ(First.GetCurrentSeed(), Second.GetCurrentSeed());

	// The first point comes straight from the first draws, so another seed must already show at
	// index 0.
	FRandomStream Other(4321);
	const TArray<FVector2D> C = GeneratePoissonSamples(Params, Other);
	EXPECT_NE(C[0], A[0]);
}

TEST(PoissonSampling, SpacingAndBoundsHold)
{
	struct FCase
	{
		float Width;
		float Height;
		float MinDistance;
		int32 Seed;
	};
	const FCase Cases[] = {
		{ 1000.0f, 600.0f, 25.0f, 1 },
		{ 333.3f, 77.7f, 9.5f, 99 },
		// Narrower than one grid cell: one column.
		{ 3.0f, 500.0f, 10.0f, 7 },
		// A spacing larger than the rectangle: one sample.
		{ 5.0f, 5.0f, 50.0f, 3 },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(testing::Message() << Case.Width << " x " << Case.Height << " at " << Case.MinDistance);
		const FTessaronPoissonParams Params = MakeParams(Case.Width, Case.Height, Case.MinDistance, 1000000);
		FRandomStream Stream(Case.Seed);
		const TArray<FVector2D> Samples = GeneratePoissonSamples(Params, Stream);
		// The pair check passes on an empty array, so emptiness is ruled out first.
		ASSERT_GT(Samples.Num(), 0);
		ExpectSpacedAndInside(Samples, Params);
	}
}

TEST(PoissonSampling, DenseFillCoversTheRectangle)
{
	// With the usual 30 attempts no disc of twice the spacing stays empty, away from the borders.
	const FTessaronPoissonParams Params = MakeParams(400.0f, 400.0f, 20.0f, 1000000);
	FRandomStream Stream(2024);
	const TArray<FVector2D> Samples = GeneratePoissonSamples(Params, Stream);
	// Probes a lattice with a step of 10. The margin of 40 equals the probe radius, so each disc
	// lies fully inside the 400 by 400 rectangle and is not half empty just because it crosses a
	// border.
	for (double X = 40.0; X <= 360.0; X += 10.0)
	{
		for (double Y = 40.0; Y <= 360.0; Y += 10.0)
		{
			const bool bCovered = Samples.ContainsByPredicate([X, Y](const FVector2D& P) { return FVector2D::DistSquared(P, FVector2D(X, Y)) < 40.0 * 40.0; });
			ASSERT_TRUE(bCovered) << "nothing near " << X << ", " << Y;
		}
	}
}

TEST(PoissonSampling, FirstSampleDrawsYThenX)
{
	// A cap of 1 ends the run after the initial point, which leaves just its own draws to observe.
	const FTessaronPoissonParams Params = MakeParams(800.0f, 200.0f, 10.0f, 1);
	FRandomStream Stream(77);
	const TArray<FVector2D> Samples = GeneratePoissonSamples(Params, Stream);
	ASSERT_EQ(Samples.Num(), 1);

	FRandomStream Expected(77);
	// The draw order is part of the result: taking X first would change the layout that an
	// existing seed gives. The unequal sides, 800 and 200, also expose swapped scaling.
	const double Y = 200.0 * double(Expected.GetFraction());
	const double X = 800.0 * double(Expected.GetFraction());
	EXPECT_EQ(Samples[0], FVector2D(X, Y));
	EXPECT_EQ(Stream.GetCurrentSeed(), SeedAfterDraws(77, 2)) << "two draws for the first point";
}

TEST(PoissonSampling, DrawsTwoPerAttemptAndOnePerPass)
{
	// The rectangle is smaller than the spacing, so every candidate around the first point falls outside:
	// one pass (one slot draw plus two draws per attempt), then the only point retires.
	struct FCase
	{
		int32 Attempts;
		int32 ExpectedDraws;
	};
	// The sums read as first point, slot choice, attempts. Counts of 0 and -5 cost the same 5
	// draws as 1, so anything below one attempt is treated as one; 30 attempts cost 2 + 1 + 60 =
	// 63.
	const FCase Cases[] = {
		{ 0, 2 + 1 + 2 },
		{ 1, 2 + 1 + 2 },
		{ -5, 2 + 1 + 2 },
		{ 30, 2 + 1 + 60 },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Attempts);
		FRandomStream Stream(5);
		const TArray<FVector2D> Samples = GeneratePoissonSamples(MakeParams(4.0f, 4.0f, 10.0f, 100, Case.Attempts), Stream);
		EXPECT_EQ(Samples.Num(), 1);
		EXPECT_EQ(Stream.GetCurrentSeed(), SeedAfterDraws(5, Case.ExpectedDraws));
	}
}

TEST(PoissonSampling, MaxSamplesCapsAndAnEmptyActiveListStopsEarly)
{
	const FTessaronPoissonParams Capped = MakeParams(1000.0f, 1000.0f, 10.0f, 50);
	FRandomStream Stream(11);
	EXPECT_EQ(GeneratePoissonSamples(Capped, Stream).Num(), 50);

	// The cap is a prefix of the uncapped run.
	FRandomStream Full(11);
	// This run has a cap too, but 120 lies well beyond the 50 points compared. Matching them shows
	// that the cap just stops the run and does not influence which points come earlier.
	const TArray<FVector2D> Uncapped = GeneratePoissonSamples(MakeParams(1000.0f, 1000.0f, 10.0f, 120), Full);
	FRandomStream Again(11);
	const TArray<FVector2D> Prefix = GeneratePoissonSamples(Capped, Again);
	for (int32 Index = 0; Index < Prefix.Num(); ++Index)
	{
		ASSERT_EQ(Prefix[Index], Uncapped[Index]);
	}

	// Here the cap is out of reach, so the run has to end because no active point is left.
	FRandomStream Small(11);
	const int32 Filled = GeneratePoissonSamples(MakeParams(100.0f, 100.0f, 10.0f, 1000000), Small).Num();
	EXPECT_GT(Filled, 20);
	EXPECT_LT(Filled, 1000000);
}

TEST(PoissonSampling, MoreAttemptsFillMoreDensely)
{
	// Both streams start from the same seed, so the attempt count is the one setting that differs.
	FRandomStream OneAttempt(8);
	FRandomStream ManyAttempts(8);
	const int32 Sparse = GeneratePoissonSamples(MakeParams(500.0f, 500.0f, 10.0f, 1000000, 1), OneAttempt).Num();
	const int32 Dense = GeneratePoissonSamples(MakeParams(500.0f, 500.0f, 10.0f, 1000000, 30), ManyAttempts).Num();
	EXPECT_GT(Dense, Sparse * 2);
}

TEST(PoissonSampling, InvalidParametersGiveNothingAndDrawNothing)
{
	const float NaN = std::numeric_limits<float>::quiet_NaN();
	const float Inf = std::numeric_limits<float>::infinity();
	// Each entry spoils one field and keeps the others valid, so no check can hide behind another.
	// NaN needs its own cases because it compares false with everything, and a plain test for
	// values at or below zero would let it through.
	const FTessaronPoissonParams Cases[] = {
		MakeParams(100.0f, 100.0f, 10.0f, 0),
		MakeParams(100.0f, 100.0f, 10.0f, -3),
		MakeParams(0.0f, 100.0f, 10.0f, 10),
		MakeParams(100.0f, -1.0f, 10.0f, 10),
		MakeParams(100.0f, 100.0f, 0.0f, 10),
		MakeParams(100.0f, 100.0f, -10.0f, 10),
		MakeParams(NaN, 100.0f, 10.0f, 10),
		MakeParams(100.0f, Inf, 10.0f, 10),
		MakeParams(100.0f, 100.0f, NaN, 10),
	};
	for (const FTessaronPoissonParams& Params : Cases)
	{
		SCOPED_TRACE(testing::Message() << Params.Width << " x " << Params.Height << " at " << Params.MinDistance << " max " << Params.MaxSamples);
		FRandomStream Stream(3);
		FString Error;
		EXPECT_EQ(GeneratePoissonSamples(Params, Stream, Error).Num(), 0);
		EXPECT_FALSE(Error.IsEmpty());
		// The seed is still the initial 3, so parameters are checked before the first draw and a
		// refused call does not shift later results from a shared stream.
		EXPECT_EQ(Stream.GetCurrentSeed(), 3);
	}
}

// A client can ask for any rectangle and spacing; the grid (one cell per MinDistance / sqrt(2) square)
// must not grow without bound.
TEST(PoissonSampling, OversizedGridIsRefusedWithAClearError)
{
	const float UnitCell = FMath::Sqrt(2.0f); // cell size exactly 1
	ASSERT_EQ(FTessaronPoissonParams::MaxGridCells, int64(4096) * 4096);

	// With cells of size 1 this area needs 4096 * 4096 = 16777216 cells, exactly the limit, which
	// is still accepted.
	FRandomStream AtLimit(1);
	FString Error;
	EXPECT_EQ(GeneratePoissonSamples(MakeParams(4096.0f, 4096.0f, UnitCell, 1), AtLimit, Error).Num(), 1) << Utf8(Error);
	EXPECT_TRUE(Error.IsEmpty());

	// The first entry is one column over the limit: 4097 * 4096 = 16781312. The entries with
	// 3.0e38 need far more cells than an int64 can count, so the refusal must not depend on an
	// integer product that has already overflowed.
	const FTessaronPoissonParams Cases[] = {
		MakeParams(4097.0f, 4096.0f, UnitCell, 1),
		MakeParams(1.0e6f, 1.0e6f, 1.0f, 10),
		MakeParams(3.0e38f, 3.0e38f, 1.0e-30f, 10),
		MakeParams(3.0e38f, 1.0f, 1.0e-30f, 10),
	};
	for (const FTessaronPoissonParams& Params : Cases)
	{
		SCOPED_TRACE(testing::Message() << Params.Width << " x " << Params.Height << " at " << Params.MinDistance);
		FRandomStream Stream(1);
		// Error is shared by all cases and cleared here, so the text checked below belongs to this
		// call.
		Error.Reset();
		EXPECT_EQ(GeneratePoissonSamples(Params, Stream, Error).Num(), 0);
		EXPECT_NE(Utf8(Error).find("needs more than 16777216 grid cells; increase min_distance or split the area"), std::string::npos) << Utf8(Error);
		EXPECT_EQ(Stream.GetCurrentSeed(), 1);
	}

	// The overload without an error parameter has no other way to report, so the refusal must
	// reach the log. The capture has to exist before the call.
	StandIn::FLogCapture Log;
	FRandomStream Stream(1);
	EXPECT_EQ(GeneratePoissonSamples(MakeParams(1.0e6f, 1.0e6f, 1.0f, 10), Stream).Num(), 0);
	EXPECT_TRUE(Log.Contains(TEXT("Poisson sampling refused: the area is too large for the spacing")));
}
