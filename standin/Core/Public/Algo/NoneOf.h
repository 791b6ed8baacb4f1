// Stand-in for the engine's Algo/NoneOf.h: whether no element (or its projection) is true.
#pragma once

#include "Algo/AnyOf.h"

namespace Algo
{
	template <typename RangeType>
	bool NoneOf(const RangeType& Range)
	{
		return !AnyOf(Range);
	}

	template <typename RangeType, typename ProjectionType>
	bool NoneOf(const RangeType& Range, ProjectionType Proj)
	{
		return !AnyOf(Range, Proj);
	}
}
