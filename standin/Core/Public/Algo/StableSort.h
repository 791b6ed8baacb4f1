// Stand-in for the engine's Algo/StableSort.h: in-place stable sorts of a contiguous range.
#pragma once

#include "CoreTypes.h"
#include "Templates/Invoke.h"
#include "Templates/Less.h"
#include "Templates/UnrealTemplate.h"

#include <algorithm>

namespace Algo
{
	template <typename RangeType>
	void StableSort(RangeType&& Range)
	{
		auto* Data = GetData(Range);
		std::stable_sort(Data, Data + GetNum(Range), TLess<>());
	}

	template <typename RangeType, typename PredicateType>
	void StableSort(RangeType&& Range, PredicateType Pred)
	{
		auto* Data = GetData(Range);
		std::stable_sort(Data, Data + GetNum(Range), [&Pred](const auto& A, const auto& B) { return Invoke(Pred, A, B); });
	}

	template <typename RangeType, typename ProjectionType>
	void StableSortBy(RangeType&& Range, ProjectionType Proj)
	{
		auto* Data = GetData(Range);
		std::stable_sort(Data, Data + GetNum(Range), [&Proj](const auto& A, const auto& B) { return Invoke(Proj, A) < Invoke(Proj, B); });
	}

	template <typename RangeType, typename ProjectionType, typename PredicateType>
	void StableSortBy(RangeType&& Range, ProjectionType Proj, PredicateType Pred)
	{
		auto* Data = GetData(Range);
		std::stable_sort(Data, Data + GetNum(Range), [&Proj, &Pred](const auto& A, const auto& B) { return Invoke(Pred, Invoke(Proj, A), Invoke(Proj, B)); });
	}
}
