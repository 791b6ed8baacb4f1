#include "HAL/UnrealMemory.h"

#include <cstdlib>
#include <malloc.h>

namespace
{
	// Every block gets at least this alignment, so Free never needs to know the one asked for.
	constexpr SIZE_T BaseAlignment = 16;

	SIZE_T EffectiveAlignment(uint32 Alignment)
	{
		SIZE_T Result = BaseAlignment;
		while (Result < Alignment)
		{
			Result <<= 1;
		}
		return Result;
	}
}

void* FMemory::Malloc(SIZE_T Count, uint32 Alignment)
{
	void* Result = nullptr;
	if (posix_memalign(&Result, EffectiveAlignment(Alignment), Count ? Count : 1) != 0)
	{
		return nullptr;
	}
	return Result;
}

void* FMemory::MallocZeroed(SIZE_T Count, uint32 Alignment)
{
	return Memzero(Malloc(Count, Alignment), Count);
}

void* FMemory::Realloc(void* Original, SIZE_T Count, uint32 Alignment)
{
	if (EffectiveAlignment(Alignment) <= BaseAlignment)
	{
		return std::realloc(Original, Count ? Count : 1);
	}
	// Larger alignments cannot go through realloc: copy what both blocks hold.
	void* Result = Malloc(Count, Alignment);
	if (Original && Result)
	{
		const SIZE_T OldSize = malloc_usable_size(Original);
		std::memcpy(Result, Original, Count < OldSize ? Count : OldSize);
		Free(Original);
	}
	return Result;
}

void FMemory::Free(void* Original)
{
	std::free(Original);
}
