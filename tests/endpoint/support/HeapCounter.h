// What the test program holds through operator new, and the most it held since the last reset: linked only into
// the programs that measure what one request costs (it replaces the global operator new and delete).
#pragma once

#include <cstdint>

namespace HeapCounter
{
	int64_t LiveBytes();
	int64_t PeakBytes();
	// The peak starts again from what is held now.
	void ResetPeak();
}
