// Stand-in for the engine's Algo/Count.h: how many elements equal a value or match a predicate.
#pragma once

#include "CoreTypes.h"
#include "Templates/Invoke.h"

namespace Algo
{
	template <typename RangeType, typename ValueType>
	SIZE_T Count(const RangeType& Range, const ValueType& Value)
	{
		SIZE_T Result = 0;
		for (const auto& Element : Range)
		{
			if (Element == Value)
			{
				++Result;
			}
		}
		return Result;
	}

	template <typename RangeType, typename PredicateType>
	SIZE_T CountIf(const RangeType& Range, PredicateType Pred)
	{
		SIZE_T Result = 0;
		for (const auto& Element : Range)
		{
			if (Invoke(Pred, Element))
			{
				++Result;
			}
		}
		return Result;
	}
}
