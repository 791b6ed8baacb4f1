// FMath's seeded generator (SRand): shared seed, same update rule as FRandomStream.
#include "Math/UnrealMathUtility.h"

#include <atomic>

namespace
{
	std::atomic<uint32> GSRandSeed{0};
}

void FMath::SRandInit(int32 Seed)
{
	GSRandSeed.store(uint32(Seed));
}

int32 FMath::GetRandSeed()
{
	return int32(GSRandSeed.load());
}

float FMath::SRand()
{
	uint32 Seed = GSRandSeed.load();
	uint32 Next;
	do
	{
		Next = Seed * 196314165u + 907633515u;
	} while (!GSRandSeed.compare_exchange_weak(Seed, Next));

	// Exponent of 1.0 with the seed's low 23 bits as mantissa gives [1, 2); keep the fraction.
	const uint32 Bits = 0x3F800000u | (Next & 0x007FFFFFu);
	float Result;
	std::memcpy(&Result, &Bits, sizeof(Result));
	return Fractional(Result);
}
