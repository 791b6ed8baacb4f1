// Stand-in for the engine's Algo/RemoveIf.h: moves kept elements to the front, returns how many were kept.
#pragma once

#include "CoreTypes.h"
#include "Templates/Invoke.h"
#include "Templates/UnrealTemplate.h"

namespace Algo
{
	template <typename RangeType, typename PredicateType>
	int32 StableRemoveIf(RangeType& Range, PredicateType Pred)
	{
		auto* Data = GetData(Range);
		const int32 Num = GetNum(Range);
		int32 Kept = 0;
		for (int32 Index = 0; Index < Num; ++Index)
		{
			if (!Invoke(Pred, Data[Index]))
			{
				if (Kept != Index)
				{
					Data[Kept] = MoveTemp(Data[Index]);
				}
				++Kept;
			}
		}
		return Kept;
	}

	template <typename RangeType, typename PredicateType>
	int32 RemoveIf(RangeType& Range, PredicateType Pred)
	{
		return StableRemoveIf(Range, Pred);
	}
}
