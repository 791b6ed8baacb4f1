// Stand-in for the engine's Algo/Accumulate.h: folds a range into a value.
#pragma once

#include "Templates/Invoke.h"

namespace Algo
{
	template <typename T, typename RangeType>
	T Accumulate(const RangeType& Range, T Init)
	{
		for (const auto& Element : Range)
		{
			Init = Init + Element;
		}
		return Init;
	}

	template <typename T, typename RangeType, typename OperationType>
	T Accumulate(const RangeType& Range, T Init, OperationType Op)
	{
		for (const auto& Element : Range)
		{
			Init = Invoke(Op, Init, Element);
		}
		return Init;
	}

	template <typename T, typename RangeType, typename MapType>
	T TransformAccumulate(const RangeType& Range, MapType MapOp, T Init)
	{
		for (const auto& Element : Range)
		{
			Init = Init + Invoke(MapOp, Element);
		}
		return Init;
	}
}
