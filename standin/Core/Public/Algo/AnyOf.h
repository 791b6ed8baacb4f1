// Stand-in for the engine's Algo/AnyOf.h: whether any element (or its projection) is true.
#pragma once

#include "Templates/Invoke.h"

namespace Algo
{
	template <typename RangeType>
	bool AnyOf(const RangeType& Range)
	{
		for (const auto& Element : Range)
		{
			if (Element)
			{
				return true;
			}
		}
		return false;
	}

	template <typename RangeType, typename ProjectionType>
	bool AnyOf(const RangeType& Range, ProjectionType Proj)
	{
		for (const auto& Element : Range)
		{
			if (Invoke(Proj, Element))
			{
				return true;
			}
		}
		return false;
	}
}
