// Stand-in for the engine's Containers/ArrayView.h: TArrayView and TConstArrayView, non-owning views of contiguous elements.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/ContainersFwd.h"
#include "Misc/AssertionMacros.h"
#include "Templates/Less.h"
#include "Templates/UnrealTemplate.h"
#include "Templates/UnrealTypeTraits.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <type_traits>

template <typename InElementType, typename InSizeType>
class TArrayView
{
public:
	using ElementType = InElementType;
	using SizeType = InSizeType;

	constexpr TArrayView() = default;

	template <typename OtherElementType>
		requires std::is_convertible_v<OtherElementType (*)[], ElementType (*)[]>
	constexpr TArrayView(OtherElementType* InData, SizeType InCount)
		: DataPtr(InData)
		, ArrayNum(InCount)
	{
		check(ArrayNum >= 0);
	}

	// Any contiguous container whose elements convert to ours without slicing: TArray, C arrays, other views.
	template <typename OtherRangeType>
		requires(TIsContiguousContainer<OtherRangeType>::Value
			&& !std::is_same_v<std::remove_cvref_t<OtherRangeType>, TArrayView>
			&& std::is_convertible_v<std::remove_pointer_t<decltype(::GetData(DeclVal<OtherRangeType&>()))> (*)[], ElementType (*)[]>)
	constexpr TArrayView(OtherRangeType&& Other)
		: DataPtr(::GetData(Other))
		, ArrayNum(static_cast<SizeType>(GetNum(Other)))
	{
	}

	// Only for views of const elements: the list must outlive the view (a function argument does).
	constexpr TArrayView(std::initializer_list<std::remove_const_t<ElementType>> List)
		requires std::is_const_v<ElementType>
		: DataPtr(List.begin())
		, ArrayNum(static_cast<SizeType>(List.size()))
	{
	}

	[[nodiscard]] constexpr ElementType* GetData() const { return DataPtr; }
	[[nodiscard]] constexpr SizeType Num() const { return ArrayNum; }
	[[nodiscard]] constexpr bool IsEmpty() const { return ArrayNum == 0; }
	[[nodiscard]] static constexpr size_t GetTypeSize() { return sizeof(ElementType); }
	[[nodiscard]] constexpr bool IsValidIndex(SizeType Index) const { return Index >= 0 && Index < ArrayNum; }

	void RangeCheck(SizeType Index) const
	{
		if (UNLIKELY(Index < 0 || Index >= ArrayNum))
		{
			StandIn::Private::ArrayIndexOutOfBounds(Index, ArrayNum);
		}
	}

	[[nodiscard]] ElementType& operator[](SizeType Index) const
	{
		RangeCheck(Index);
		return DataPtr[Index];
	}

	[[nodiscard]] ElementType& Last(SizeType IndexFromTheEnd = 0) const
	{
		RangeCheck(ArrayNum - IndexFromTheEnd - 1);
		return DataPtr[ArrayNum - IndexFromTheEnd - 1];
	}

	[[nodiscard]] TArrayView Slice(SizeType Index, SizeType InNum) const
	{
		checkf(InNum >= 0 && Index >= 0 && Index <= ArrayNum && InNum <= ArrayNum - Index, TEXT("Slice out of bounds"));
		return TArrayView(DataPtr + Index, InNum);
	}

	[[nodiscard]] TArrayView Left(SizeType Count) const { return TArrayView(DataPtr, ClampCount(Count)); }
	[[nodiscard]] TArrayView LeftChop(SizeType Count) const { return TArrayView(DataPtr, ArrayNum - ClampCount(Count)); }
	[[nodiscard]] TArrayView Right(SizeType Count) const
	{
		const SizeType Kept = ClampCount(Count);
		return TArrayView(DataPtr + (ArrayNum - Kept), Kept);
	}
	[[nodiscard]] TArrayView RightChop(SizeType Count) const
	{
		const SizeType Dropped = ClampCount(Count);
		return TArrayView(DataPtr + Dropped, ArrayNum - Dropped);
	}
	[[nodiscard]] TArrayView Mid(SizeType Index, SizeType Count = TNumericLimitsMax()) const
	{
		const SizeType Start = std::clamp<SizeType>(Index, 0, ArrayNum);
		const SizeType End = Count > ArrayNum - Start ? ArrayNum : Start + std::max<SizeType>(Count, 0);
		return TArrayView(DataPtr + Start, End - Start);
	}

	[[nodiscard]] SizeType Find(const std::remove_const_t<ElementType>& Item) const
	{
		for (SizeType Index = 0; Index < ArrayNum; ++Index)
		{
			if (DataPtr[Index] == Item)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	bool Find(const std::remove_const_t<ElementType>& Item, SizeType& Index) const
	{
		Index = Find(Item);
		return Index != INDEX_NONE;
	}

	[[nodiscard]] SizeType FindLast(const std::remove_const_t<ElementType>& Item) const
	{
		for (SizeType Index = ArrayNum - 1; Index >= 0; --Index)
		{
			if (DataPtr[Index] == Item)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	template <typename KeyType>
	[[nodiscard]] SizeType IndexOfByKey(const KeyType& Key) const
	{
		for (SizeType Index = 0; Index < ArrayNum; ++Index)
		{
			if (DataPtr[Index] == Key)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	template <typename Predicate>
	[[nodiscard]] SizeType IndexOfByPredicate(Predicate Pred) const
	{
		for (SizeType Index = 0; Index < ArrayNum; ++Index)
		{
			if (Pred(DataPtr[Index]))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	template <typename KeyType>
	[[nodiscard]] ElementType* FindByKey(const KeyType& Key) const
	{
		const SizeType Index = IndexOfByKey(Key);
		return Index == INDEX_NONE ? nullptr : DataPtr + Index;
	}

	template <typename Predicate>
	[[nodiscard]] ElementType* FindByPredicate(Predicate Pred) const
	{
		const SizeType Index = IndexOfByPredicate(Pred);
		return Index == INDEX_NONE ? nullptr : DataPtr + Index;
	}

	template <typename Predicate>
	[[nodiscard]] TArray<std::remove_const_t<ElementType>> FilterByPredicate(Predicate Pred) const
	{
		TArray<std::remove_const_t<ElementType>> Result;
		for (SizeType Index = 0; Index < ArrayNum; ++Index)
		{
			if (Pred(DataPtr[Index]))
			{
				Result.Add(DataPtr[Index]);
			}
		}
		return Result;
	}

	template <typename ComparisonType>
	[[nodiscard]] bool Contains(const ComparisonType& Item) const { return IndexOfByKey(Item) != INDEX_NONE; }

	template <typename Predicate>
	[[nodiscard]] bool ContainsByPredicate(Predicate Pred) const { return IndexOfByPredicate(Pred) != INDEX_NONE; }

	void Sort() const requires(!std::is_const_v<ElementType>) { std::sort(DataPtr, DataPtr + ArrayNum, TLess<>()); }

	template <typename Predicate>
	void Sort(const Predicate& Pred) const requires(!std::is_const_v<ElementType>) { std::sort(DataPtr, DataPtr + ArrayNum, Pred); }

	void StableSort() const requires(!std::is_const_v<ElementType>) { std::stable_sort(DataPtr, DataPtr + ArrayNum, TLess<>()); }

	template <typename Predicate>
	void StableSort(const Predicate& Pred) const requires(!std::is_const_v<ElementType>) { std::stable_sort(DataPtr, DataPtr + ArrayNum, Pred); }

	[[nodiscard]] constexpr ElementType* begin() const { return DataPtr; }
	[[nodiscard]] constexpr ElementType* end() const { return DataPtr + ArrayNum; }

private:
	static constexpr SizeType TNumericLimitsMax() { return std::numeric_limits<SizeType>::max(); }

	SizeType ClampCount(SizeType Count) const { return std::clamp<SizeType>(Count, 0, ArrayNum); }

	ElementType* DataPtr = nullptr;
	SizeType ArrayNum = 0;
};

template <typename InElementType, typename InSizeType>
struct TIsContiguousContainer<TArrayView<InElementType, InSizeType>>
{
	static constexpr bool Value = true;
};

template <typename ElementType>
[[nodiscard]] TArrayView<ElementType> MakeArrayView(ElementType* Pointer, int32 Size)
{
	return TArrayView<ElementType>(Pointer, Size);
}

template <typename ElementType, typename Allocator>
[[nodiscard]] TArrayView<ElementType> MakeArrayView(TArray<ElementType, Allocator>& Array)
{
	return TArrayView<ElementType>(Array.GetData(), static_cast<int32>(Array.Num()));
}

template <typename ElementType, typename Allocator>
[[nodiscard]] TArrayView<const ElementType> MakeArrayView(const TArray<ElementType, Allocator>& Array)
{
	return TArrayView<const ElementType>(Array.GetData(), static_cast<int32>(Array.Num()));
}

template <typename ElementType, size_t N>
[[nodiscard]] TArrayView<ElementType> MakeArrayView(ElementType (&Array)[N])
{
	return TArrayView<ElementType>(Array, static_cast<int32>(N));
}

template <typename ElementType>
[[nodiscard]] TArrayView<const ElementType> MakeArrayView(std::initializer_list<ElementType> List)
{
	return TArrayView<const ElementType>(List.begin(), static_cast<int32>(List.size()));
}

template <typename ElementType>
[[nodiscard]] TArrayView<const ElementType> MakeConstArrayView(const ElementType* Pointer, int32 Size)
{
	return TArrayView<const ElementType>(Pointer, Size);
}

template <typename RangeType>
[[nodiscard]] auto MakeConstArrayView(const RangeType& Range)
{
	using ElementType = std::remove_pointer_t<decltype(GetData(Range))>;
	return TArrayView<const std::remove_const_t<ElementType>>(GetData(Range), static_cast<int32>(GetNum(Range)));
}
