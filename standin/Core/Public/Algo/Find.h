// Stand-in for the engine's Algo/Find.h: first element equal to a value or matching a predicate, as a pointer.
#pragma once

#include "CoreTypes.h"
#include "Templates/Invoke.h"

#include <iterator>

namespace Algo
{
	// Pointer to the first element equal to Value, or nullptr.
	template <typename RangeType, typename ValueType>
	auto Find(RangeType&& Range, const ValueType& Value) -> decltype(&*std::begin(Range))
	{
		for (auto& Element : Range)
		{
			if (Element == Value)
			{
				return &Element;
			}
		}
		return nullptr;
	}

	template <typename RangeType, typename ValueType, typename ProjectionType>
	auto FindBy(RangeType&& Range, const ValueType& Value, ProjectionType Proj) -> decltype(&*std::begin(Range))
	{
		for (auto& Element : Range)
		{
			if (Invoke(Proj, Element) == Value)
			{
				return &Element;
			}
		}
		return nullptr;
	}

	template <typename RangeType, typename PredicateType>
	auto FindByPredicate(RangeType&& Range, PredicateType Pred) -> decltype(&*std::begin(Range))
	{
		for (auto& Element : Range)
		{
			if (Invoke(Pred, Element))
			{
				return &Element;
			}
		}
		return nullptr;
	}

	template <typename RangeType, typename PredicateType>
	auto FindLastByPredicate(RangeType&& Range, PredicateType Pred) -> decltype(&*std::begin(Range))
	{
		decltype(&*std::begin(Range)) Result = nullptr;
		for (auto& Element : Range)
		{
			if (Invoke(Pred, Element))
			{
				Result = &Element;
			}
		}
		return Result;
	}
}
