// Stand-in for the engine's Algo/IndexOf.h: index of the first matching element, or INDEX_NONE.
#pragma once

#include "CoreTypes.h"
#include "Templates/Invoke.h"

namespace Algo
{
	template <typename RangeType, typename ValueType>
	int32 IndexOf(const RangeType& Range, const ValueType& Value)
	{
		int32 Index = 0;
		for (const auto& Element : Range)
		{
			if (Element == Value)
			{
				return Index;
			}
			++Index;
		}
		return INDEX_NONE;
	}

	template <typename RangeType, typename PredicateType>
	int32 IndexOfByPredicate(const RangeType& Range, PredicateType Pred)
	{
		int32 Index = 0;
		for (const auto& Element : Range)
		{
			if (Invoke(Pred, Element))
			{
				return Index;
			}
			++Index;
		}
		return INDEX_NONE;
	}
}
