#pragma once

#include "CoreMinimal.h"
#include "Math/Range.h"
#include "Misc/FrameNumber.h"

namespace TessaronSequencer
{
	// A stored bound's value, 0 for an open bound.
	inline int32 LowerBoundOrZero(const TRange<FFrameNumber>& Range)
	{
		return Range.HasLowerBound() ? Range.GetLowerBoundValue().Value : 0;
	}

	inline int32 UpperBoundOrZero(const TRange<FFrameNumber>& Range)
	{
		return Range.HasUpperBound() ? Range.GetUpperBoundValue().Value : 0;
	}
}
