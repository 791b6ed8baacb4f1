// Stand-in for the engine's Math/RandomStream.h: FRandomStream, bit-exact with the engine's generator.
#pragma once

#include "CoreTypes.h"
#include "Math/UnrealMathUtility.h"

#include <cstring>

class FString;

// A linear congruential generator: Seed <- Seed * 196314165 + 907633515 (mod 2^32). Poor low bits, so
// draws use the high bits only. The seed is mutable: draws are const, as in the engine.
struct FRandomStream
{
	FRandomStream()
		: InitialSeed(0)
		, Seed(0)
	{
	}

	FRandomStream(int32 InSeed)
	{
		Initialize(InSeed);
	}

	void Initialize(int32 InSeed)
	{
		InitialSeed = InSeed;
		Seed = uint32(InSeed);
	}

	void Reset() const
	{
		Seed = uint32(InitialSeed);
	}

	int32 GetInitialSeed() const
	{
		return InitialSeed;
	}

	void GenerateNewSeed()
	{
		Initialize(FMath::Rand());
	}

	// [0, 1): the exponent bits of 1.0 with the new seed's top 23 bits as mantissa, minus 1.0.
	float GetFraction() const
	{
		MutateSeed();
		const uint32 Bits = 0x3F800000u | (Seed >> 9);
		float Result;
		std::memcpy(&Result, &Bits, sizeof(Result));
		return Result - 1.0f;
	}

	// The whole new seed.
	uint32 GetUnsignedInt() const
	{
		MutateSeed();
		return Seed;
	}

	int32 GetCurrentSeed() const
	{
		return int32(Seed);
	}

	float FRand() const
	{
		return GetFraction();
	}

	// [0, A - 1]; 0 when A <= 0.
	int32 RandHelper(int32 A) const
	{
		return (A > 0) ? FMath::Min(FMath::TruncToInt(GetFraction() * float(A)), A - 1) : 0;
	}

	// [Min, Max] inclusive.
	int32 RandRange(int32 Min, int32 Max) const
	{
		const int32 Range = (Max - Min) + 1;
		return Min + RandHelper(Range);
	}

	// Min + (Max - Min) * fraction, in double.
	double FRandRange(double InMin, double InMax) const
	{
		return InMin + (InMax - InMin) * double(GetFraction());
	}

	FString ToString() const;

	void MutateSeed() const
	{
		Seed = (Seed * 196314165u) + 907633515u;
	}

private:
	int32 InitialSeed;
	mutable uint32 Seed;
};
