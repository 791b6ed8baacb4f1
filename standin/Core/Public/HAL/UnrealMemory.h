// Stand-in for the engine's HAL/UnrealMemory.h: FMemory, raw allocation with an alignment and the byte helpers.
#pragma once

#include "CoreTypes.h"

#include <cstring>

#ifndef CORE_API
#define CORE_API
#endif

// 0 asks for the platform's default alignment.
enum
{
	DEFAULT_ALIGNMENT = 0,
	MIN_ALIGNMENT = 8,
};

struct CORE_API FMemory
{
	// Memory from Malloc and Realloc goes back through Free, whatever its alignment.
	static void* Malloc(SIZE_T Count, uint32 Alignment = DEFAULT_ALIGNMENT);
	static void* MallocZeroed(SIZE_T Count, uint32 Alignment = DEFAULT_ALIGNMENT);
	static void* Realloc(void* Original, SIZE_T Count, uint32 Alignment = DEFAULT_ALIGNMENT);
	static void Free(void* Original);

	static void* Memzero(void* Dest, SIZE_T Count) { return Count ? std::memset(Dest, 0, Count) : Dest; }
	static void* Memset(void* Dest, uint8 Char, SIZE_T Count) { return Count ? std::memset(Dest, Char, Count) : Dest; }
	static void* Memcpy(void* Dest, const void* Src, SIZE_T Count) { return Count ? std::memcpy(Dest, Src, Count) : Dest; }
	static void* Memmove(void* Dest, const void* Src, SIZE_T Count) { return Count ? std::memmove(Dest, Src, Count) : Dest; }
	static int32 Memcmp(const void* Buf1, const void* Buf2, SIZE_T Count) { return Count ? std::memcmp(Buf1, Buf2, Count) : 0; }

	template <typename T>
	static void Memzero(T& Value)
	{
		Memzero(&Value, sizeof(T));
	}
};
