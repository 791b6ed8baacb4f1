// Stand-in for the engine's Math/Interval.h: a closed range of numbers (FFloatInterval, FInt32Interval).
#pragma once

#include "CoreTypes.h"

template <typename ElementType>
struct TInterval
{
	ElementType Min = ElementType();
	ElementType Max = ElementType();

	TInterval() = default;
	TInterval(ElementType InMin, ElementType InMax)
		: Min(InMin)
		, Max(InMax)
	{
	}

	ElementType Size() const { return Max - Min; }
	bool IsValid() const { return Min <= Max; }
	bool Contains(const ElementType& Element) const { return IsValid() && Element >= Min && Element <= Max; }
	bool operator==(const TInterval& Other) const { return Min == Other.Min && Max == Other.Max; }
	bool operator!=(const TInterval& Other) const { return !(*this == Other); }
};

struct FFloatInterval : TInterval<float>
{
	using TInterval<float>::TInterval;
	FFloatInterval() = default;
};

struct FInt32Interval : TInterval<int32>
{
	using TInterval<int32>::TInterval;
	FInt32Interval() = default;
};
