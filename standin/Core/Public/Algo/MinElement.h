// Stand-in for the engine's Algo/MinElement.h: pointer to the smallest element, or nullptr when empty.
#pragma once

#include "Templates/Invoke.h"
#include "Templates/Less.h"

#include <iterator>

namespace Algo
{
	template <typename RangeType, typename PredicateType>
	auto MinElement(RangeType&& Range, PredicateType Pred) -> decltype(&*std::begin(Range))
	{
		decltype(&*std::begin(Range)) Result = nullptr;
		for (auto& Element : Range)
		{
			if (!Result || Invoke(Pred, Element, *Result))
			{
				Result = &Element;
			}
		}
		return Result;
	}

	template <typename RangeType>
	auto MinElement(RangeType&& Range) -> decltype(&*std::begin(Range))
	{
		return MinElement(Range, TLess<>());
	}

	template <typename RangeType, typename ProjectionType>
	auto MinElementBy(RangeType&& Range, ProjectionType Proj) -> decltype(&*std::begin(Range))
	{
		return MinElement(Range, [&Proj](const auto& A, const auto& B) { return Invoke(Proj, A) < Invoke(Proj, B); });
	}
}
