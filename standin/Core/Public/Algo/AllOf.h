// Stand-in for the engine's Algo/AllOf.h: whether every element (or its projection) is true.
#pragma once

#include "Templates/Invoke.h"

namespace Algo
{
	template <typename RangeType>
	bool AllOf(const RangeType& Range)
	{
		for (const auto& Element : Range)
		{
			if (!Element)
			{
				return false;
			}
		}
		return true;
	}

	template <typename RangeType, typename ProjectionType>
	bool AllOf(const RangeType& Range, ProjectionType Proj)
	{
		for (const auto& Element : Range)
		{
			if (!Invoke(Proj, Element))
			{
				return false;
			}
		}
		return true;
	}
}
