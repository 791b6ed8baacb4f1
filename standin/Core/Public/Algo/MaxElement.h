// Stand-in for the engine's Algo/MaxElement.h: pointer to the largest element, or nullptr when empty.
#pragma once

#include "Templates/Invoke.h"
#include "Templates/Less.h"

#include <iterator>

namespace Algo
{
	template <typename RangeType, typename PredicateType>
	auto MaxElement(RangeType&& Range, PredicateType Pred) -> decltype(&*std::begin(Range))
	{
		decltype(&*std::begin(Range)) Result = nullptr;
		for (auto& Element : Range)
		{
			if (!Result || Invoke(Pred, *Result, Element))
			{
				Result = &Element;
			}
		}
		return Result;
	}

	template <typename RangeType>
	auto MaxElement(RangeType&& Range) -> decltype(&*std::begin(Range))
	{
		return MaxElement(Range, TLess<>());
	}

	template <typename RangeType, typename ProjectionType>
	auto MaxElementBy(RangeType&& Range, ProjectionType Proj) -> decltype(&*std::begin(Range))
	{
		return MaxElement(Range, [&Proj](const auto& A, const auto& B) { return Invoke(Proj, A) < Invoke(Proj, B); });
	}
}
