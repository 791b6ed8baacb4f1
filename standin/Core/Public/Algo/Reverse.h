// Stand-in for the engine's Algo/Reverse.h: reverses a contiguous range in place.
#pragma once

#include "CoreTypes.h"
#include "Templates/UnrealTemplate.h"

#include <algorithm>

namespace Algo
{
	template <typename T>
	void Reverse(T* Array, int32 ArraySize)
	{
		std::reverse(Array, Array + ArraySize);
	}

	template <typename ContiguousContainerType>
	void Reverse(ContiguousContainerType& Container)
	{
		auto* Data = GetData(Container);
		std::reverse(Data, Data + GetNum(Container));
	}
}
