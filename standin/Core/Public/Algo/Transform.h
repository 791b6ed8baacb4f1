// Stand-in for the engine's Algo/Transform.h: maps each input element and adds the result to an output container.
#pragma once

#include "CoreTypes.h"
#include "Templates/Invoke.h"

namespace Algo
{
	template <typename InputRangeType, typename OutputType, typename TransformType>
	void Transform(const InputRangeType& Input, OutputType&& Output, TransformType Trans)
	{
		for (const auto& Element : Input)
		{
			Output.Add(Invoke(Trans, Element));
		}
	}

	template <typename InputRangeType, typename OutputType, typename PredicateType, typename TransformType>
	void TransformIf(const InputRangeType& Input, OutputType&& Output, PredicateType Pred, TransformType Trans)
	{
		for (const auto& Element : Input)
		{
			if (Invoke(Pred, Element))
			{
				Output.Add(Invoke(Trans, Element));
			}
		}
	}
}
