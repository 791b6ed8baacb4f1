#pragma once

#include "CoreMinimal.h"

namespace TessaronSequencer
{
	// Client numbers headed for an int32: rounded half up, then held inside the int32 range (NaN gives 0).
	inline int32 RoundHalfUpToInt32(double Value)
	{
		if (Value != Value)
		{
			return 0;
		}
		const double Rounded = FMath::FloorToDouble(Value + 0.5);
		if (Rounded >= double(MAX_int32))
		{
			return MAX_int32;
		}
		if (Rounded <= double(MIN_int32))
		{
			return MIN_int32;
		}
		return static_cast<int32>(Rounded);
	}

	// Floors into the int32 range (NaN gives 0).
	inline int32 FloorToInt32Clamped(double Value)
	{
		if (Value != Value)
		{
			return 0;
		}
		const double Floored = FMath::FloorToDouble(Value);
		if (Floored >= double(MAX_int32))
		{
			return MAX_int32;
		}
		if (Floored <= double(MIN_int32))
		{
			return MIN_int32;
		}
		return static_cast<int32>(Floored);
	}
}
