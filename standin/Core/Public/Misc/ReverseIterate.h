// Stand-in for the engine's Misc/ReverseIterate.h: iterate a range back to front in a range-for.
#pragma once

#include <iterator>

namespace StandIn::Private
{
	template <typename RangeType>
	struct TReverseIterationAdapter
	{
		RangeType& Range;

		auto begin() const { return std::make_reverse_iterator(GetEnd()); }
		auto end() const { return std::make_reverse_iterator(GetBegin()); }

	private:
		auto GetBegin() const
		{
			if constexpr (requires { Range.GetData(); Range.Num(); })
			{
				return Range.GetData();
			}
			else
			{
				return std::begin(Range);
			}
		}

		auto GetEnd() const
		{
			if constexpr (requires { Range.GetData(); Range.Num(); })
			{
				return Range.GetData() + Range.Num();
			}
			else
			{
				return std::end(Range);
			}
		}
	};
}

template <typename RangeType>
[[nodiscard]] StandIn::Private::TReverseIterationAdapter<RangeType> ReverseIterate(RangeType& Range)
{
	return {Range};
}
