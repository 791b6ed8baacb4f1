#pragma once

#include "CoreMinimal.h"

// What a request body will cost to parse, read before it is parsed: the engine's JSON reader builds a shared
// object for every value, dozens of bytes for each two-byte "1,", on the thread that serves every request.
namespace TessaronJsonCost
{
	// More values than an agent ever writes into one call (its whole output would not hold them), and few enough to
	// parse in about a second in the sanitizer build; past it a body is refused before it is parsed.
	inline constexpr int64 MaxRequestValues = 200000;

	// The values and members the body holds (every '[', '{', ',' and ':' outside strings), counted up to Limit
	// and no further: the answer is min(count, Limit + 1). Linear in the bytes, nothing allocated.
	int64 CountValues(const uint8* Bytes, int64 Num, int64 Limit);
}
