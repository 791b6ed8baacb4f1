// Stand-in for the engine's Containers/Array.h: TArray, the contiguous dynamic array.
#pragma once

#include "CoreTypes.h"
#include "Containers/ContainerAllocationPolicies.h"
#include "Containers/ContainersFwd.h"
#include "Misc/AssertionMacros.h"
#include "Templates/Less.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"
#include "Templates/UnrealTypeTraits.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>

namespace StandIn::Private
{
	// Range-for iterator that fails a check when the array changes size under it, as the engine's
	// checked iterators do outside shipping builds (a resize would leave it dangling).
	template <typename ElementType, typename SizeType>
	class TCheckedArrayIterator
	{
	public:
		using iterator_category = std::random_access_iterator_tag;
		using value_type = std::remove_cv_t<ElementType>;
		using difference_type = std::ptrdiff_t;
		using pointer = ElementType*;
		using reference = ElementType&;

		TCheckedArrayIterator() = default;
		TCheckedArrayIterator(ElementType* InPtr, const SizeType* InNum)
			: Ptr(InPtr)
			, CurrentNum(InNum)
			, InitialNum(InNum ? *InNum : 0)
		{
		}

		operator TCheckedArrayIterator<const ElementType, SizeType>() const
			requires(!std::is_const_v<ElementType>)
		{
			TCheckedArrayIterator<const ElementType, SizeType> Result(Ptr, CurrentNum);
			return Result;
		}

		ElementType& operator*() const { return *Ptr; }
		ElementType* operator->() const { return Ptr; }
		ElementType& operator[](difference_type Offset) const { return Ptr[Offset]; }

		TCheckedArrayIterator& operator++() { ++Ptr; return *this; }
		TCheckedArrayIterator operator++(int) { TCheckedArrayIterator Old = *this; ++Ptr; return Old; }
		TCheckedArrayIterator& operator--() { --Ptr; return *this; }
		TCheckedArrayIterator operator--(int) { TCheckedArrayIterator Old = *this; --Ptr; return Old; }
		TCheckedArrayIterator& operator+=(difference_type Offset) { Ptr += Offset; return *this; }
		TCheckedArrayIterator& operator-=(difference_type Offset) { Ptr -= Offset; return *this; }
		friend TCheckedArrayIterator operator+(TCheckedArrayIterator It, difference_type Offset) { It.Ptr += Offset; return It; }
		friend TCheckedArrayIterator operator+(difference_type Offset, TCheckedArrayIterator It) { It.Ptr += Offset; return It; }
		friend TCheckedArrayIterator operator-(TCheckedArrayIterator It, difference_type Offset) { It.Ptr -= Offset; return It; }
		friend difference_type operator-(const TCheckedArrayIterator& A, const TCheckedArrayIterator& B) { return A.Ptr - B.Ptr; }

		friend bool operator==(const TCheckedArrayIterator& A, const TCheckedArrayIterator& B)
		{
			A.CheckUnchanged();
			return A.Ptr == B.Ptr;
		}
		friend bool operator!=(const TCheckedArrayIterator& A, const TCheckedArrayIterator& B) { return !(A == B); }
		friend bool operator<(const TCheckedArrayIterator& A, const TCheckedArrayIterator& B) { return A.Ptr < B.Ptr; }
		friend bool operator>(const TCheckedArrayIterator& A, const TCheckedArrayIterator& B) { return A.Ptr > B.Ptr; }
		friend bool operator<=(const TCheckedArrayIterator& A, const TCheckedArrayIterator& B) { return A.Ptr <= B.Ptr; }
		friend bool operator>=(const TCheckedArrayIterator& A, const TCheckedArrayIterator& B) { return A.Ptr >= B.Ptr; }

	private:
		template <typename, typename> friend class TCheckedArrayIterator;

		void CheckUnchanged() const
		{
			if (CurrentNum && *CurrentNum != InitialNum)
			{
				::StandIn::Private::AssertFailed("CurrentNum == InitialNum", __FILE__, __LINE__, "Array has changed during ranged-for iteration!");
			}
		}

		ElementType* Ptr = nullptr;
		const SizeType* CurrentNum = nullptr;
		SizeType InitialNum = 0;
	};
}

// Index-based iterator with RemoveCurrent, as returned by CreateIterator/CreateConstIterator.
template <typename ContainerType, typename ElementType, typename SizeType>
class TIndexedContainerIterator
{
public:
	TIndexedContainerIterator(ContainerType& InContainer, SizeType StartIndex = 0)
		: Container(InContainer)
		, Index(StartIndex)
	{
	}

	TIndexedContainerIterator& operator++() { ++Index; return *this; }
	TIndexedContainerIterator operator++(int) { TIndexedContainerIterator Old = *this; ++Index; return Old; }
	TIndexedContainerIterator& operator--() { --Index; return *this; }
	TIndexedContainerIterator operator--(int) { TIndexedContainerIterator Old = *this; --Index; return Old; }
	TIndexedContainerIterator& operator+=(SizeType Offset) { Index += Offset; return *this; }
	TIndexedContainerIterator& operator-=(SizeType Offset) { Index -= Offset; return *this; }

	ElementType& operator*() const { return Container[Index]; }
	ElementType* operator->() const { return &Container[Index]; }

	explicit operator bool() const { return Container.IsValidIndex(Index); }
	SizeType GetIndex() const { return Index; }
	void Reset() { Index = 0; }
	void SetToEnd() { Index = Container.Num(); }

	// Removes the current element; the next ++ lands on the element that followed it.
	void RemoveCurrent()
	{
		Container.RemoveAt(Index);
		--Index;
	}

	void RemoveCurrentSwap()
	{
		Container.RemoveAtSwap(Index);
		--Index;
	}

	friend bool operator==(const TIndexedContainerIterator& A, const TIndexedContainerIterator& B)
	{
		return &A.Container == &B.Container && A.Index == B.Index;
	}
	friend bool operator!=(const TIndexedContainerIterator& A, const TIndexedContainerIterator& B) { return !(A == B); }

private:
	ContainerType& Container;
	SizeType Index;
};

template <typename InElementType, typename InAllocatorType>
class TArray
{
	template <typename, typename> friend class TArray;

public:
	using ElementType = InElementType;
	using AllocatorType = InAllocatorType;
	using SizeType = typename InAllocatorType::SizeType;
	using ElementAllocatorType = InAllocatorType;

	using TIterator = TIndexedContainerIterator<TArray, ElementType, SizeType>;
	using TConstIterator = TIndexedContainerIterator<const TArray, const ElementType, SizeType>;
	using RangedForIteratorType = StandIn::Private::TCheckedArrayIterator<ElementType, SizeType>;
	using RangedForConstIteratorType = StandIn::Private::TCheckedArrayIterator<const ElementType, SizeType>;
	using RangedForReverseIteratorType = std::reverse_iterator<ElementType*>;
	using RangedForConstReverseIteratorType = std::reverse_iterator<const ElementType*>;

	static_assert(!std::is_reference_v<ElementType>, "TArray cannot hold references");

	TArray() = default;

	TArray(std::initializer_list<ElementType> List)
	{
		CopyFrom(List.begin(), static_cast<SizeType>(List.size()), 0);
	}

	TArray(const ElementType* Ptr, SizeType Count)
	{
		check(Ptr != nullptr || Count == 0);
		CopyFrom(Ptr, Count, 0);
	}

	TArray(const TArray& Other)
	{
		CopyFrom(Other.Data, Other.ArrayNum, 0);
	}

	TArray(const TArray& Other, SizeType ExtraSlack)
	{
		CopyFrom(Other.Data, Other.ArrayNum, ExtraSlack);
	}

	TArray(TArray&& Other) noexcept
		: Data(Other.Data)
		, ArrayNum(Other.ArrayNum)
		, ArrayMax(Other.ArrayMax)
	{
		Other.Data = nullptr;
		Other.ArrayNum = 0;
		Other.ArrayMax = 0;
	}

	template <typename OtherElementType, typename OtherAllocator>
		requires(!(std::is_same_v<OtherElementType, ElementType> && std::is_same_v<OtherAllocator, AllocatorType>) && std::is_constructible_v<ElementType, const OtherElementType&>)
	explicit TArray(const TArray<OtherElementType, OtherAllocator>& Other)
	{
		if constexpr (std::is_same_v<OtherElementType, ElementType>)
		{
			CopyFrom(Other.GetData(), static_cast<SizeType>(Other.Num()), 0);
		}
		else
		{
			Reserve(static_cast<SizeType>(Other.Num()));
			for (auto Index = 0; Index < Other.Num(); ++Index)
			{
				new (Data + ArrayNum) ElementType(Other.GetData()[Index]);
				++ArrayNum;
			}
		}
	}

	template <typename OtherElementType, typename OtherAllocator>
		requires(!(std::is_same_v<OtherElementType, ElementType> && std::is_same_v<OtherAllocator, AllocatorType>) && std::is_constructible_v<ElementType, OtherElementType&&>)
	explicit TArray(TArray<OtherElementType, OtherAllocator>&& Other)
	{
		Reserve(static_cast<SizeType>(Other.Num()));
		for (auto Index = 0; Index < Other.Num(); ++Index)
		{
			new (Data + ArrayNum) ElementType(MoveTempIfPossible(Other.GetData()[Index]));
			++ArrayNum;
		}
		Other.Empty();
	}

	template <typename OtherElementType, typename OtherSizeType>
	explicit TArray(const TArrayView<OtherElementType, OtherSizeType>& Other)
	{
		if constexpr (std::is_same_v<std::remove_const_t<OtherElementType>, ElementType>)
		{
			CopyFrom(Other.GetData(), static_cast<SizeType>(Other.Num()), 0);
		}
		else
		{
			Reserve(static_cast<SizeType>(Other.Num()));
			for (auto Index = 0; Index < Other.Num(); ++Index)
			{
				new (Data + ArrayNum) ElementType(Other.GetData()[Index]);
				++ArrayNum;
			}
		}
	}

	~TArray()
	{
		DestroyItems(0, ArrayNum);
		Free(Data);
	}

	TArray& operator=(std::initializer_list<ElementType> List)
	{
		TArray Copy(List);
		*this = MoveTemp(Copy);
		return *this;
	}

	TArray& operator=(const TArray& Other)
	{
		if (this != &Other)
		{
			DestroyItems(0, ArrayNum);
			ArrayNum = 0;
			if (ArrayMax < Other.ArrayNum)
			{
				Reallocate(Other.ArrayNum);
			}
			CopyConstructItems(Data, Other.Data, Other.ArrayNum);
			ArrayNum = Other.ArrayNum;
		}
		return *this;
	}

	TArray& operator=(TArray&& Other) noexcept
	{
		if (this != &Other)
		{
			DestroyItems(0, ArrayNum);
			Free(Data);
			Data = Other.Data;
			ArrayNum = Other.ArrayNum;
			ArrayMax = Other.ArrayMax;
			Other.Data = nullptr;
			Other.ArrayNum = 0;
			Other.ArrayMax = 0;
		}
		return *this;
	}

	template <typename OtherAllocator>
		requires(!std::is_same_v<OtherAllocator, AllocatorType>)
	TArray& operator=(const TArray<ElementType, OtherAllocator>& Other)
	{
		TArray Copy(Other);
		*this = MoveTemp(Copy);
		return *this;
	}

	template <typename OtherElementType, typename OtherSizeType>
	TArray& operator=(const TArrayView<OtherElementType, OtherSizeType>& Other)
	{
		TArray Copy(Other);
		*this = MoveTemp(Copy);
		return *this;
	}

	// ---- Size and storage ----

	[[nodiscard]] FORCEINLINE ElementType* GetData() { return Data; }
	[[nodiscard]] FORCEINLINE const ElementType* GetData() const { return Data; }
	[[nodiscard]] FORCEINLINE static constexpr uint32 GetTypeSize() { return sizeof(ElementType); }
	[[nodiscard]] FORCEINLINE SizeType Num() const { return ArrayNum; }
	[[nodiscard]] FORCEINLINE int64 NumBytes() const { return static_cast<int64>(ArrayNum) * sizeof(ElementType); }
	[[nodiscard]] FORCEINLINE SizeType Max() const { return ArrayMax; }
	[[nodiscard]] FORCEINLINE bool IsEmpty() const { return ArrayNum == 0; }
	[[nodiscard]] FORCEINLINE SizeType GetSlack() const { return ArrayMax - ArrayNum; }
	[[nodiscard]] FORCEINLINE SIZE_T GetAllocatedSize() const { return static_cast<SIZE_T>(ArrayMax) * sizeof(ElementType); }
	[[nodiscard]] FORCEINLINE bool IsValidIndex(SizeType Index) const { return Index >= 0 && Index < ArrayNum; }

	FORCEINLINE void CheckInvariants() const
	{
		check((ArrayNum >= 0) & (ArrayMax >= ArrayNum));
	}

	FORCEINLINE void RangeCheck(SizeType Index) const
	{
		if (UNLIKELY(Index < 0 || Index >= ArrayNum))
		{
			StandIn::Private::ArrayIndexOutOfBounds(Index, ArrayNum);
		}
	}

	FORCEINLINE void RangeCheck(SizeType Index, SizeType Count) const
	{
		if (UNLIKELY(Index < 0 || Count < 0 || Index > ArrayNum || Count > ArrayNum - Index))
		{
			StandIn::Private::AssertFailed("(Index >= 0) & (Count >= 0) & (Index + Count <= ArrayNum)", __FILE__, __LINE__, "Array range out of bounds");
		}
	}

	// ---- Element access ----

	[[nodiscard]] FORCEINLINE ElementType& operator[](SizeType Index)
	{
		RangeCheck(Index);
		return Data[Index];
	}

	[[nodiscard]] FORCEINLINE const ElementType& operator[](SizeType Index) const
	{
		RangeCheck(Index);
		return Data[Index];
	}

	[[nodiscard]] ElementType& Last(SizeType IndexFromTheEnd = 0)
	{
		RangeCheck(ArrayNum - IndexFromTheEnd - 1);
		return Data[ArrayNum - IndexFromTheEnd - 1];
	}

	[[nodiscard]] const ElementType& Last(SizeType IndexFromTheEnd = 0) const
	{
		RangeCheck(ArrayNum - IndexFromTheEnd - 1);
		return Data[ArrayNum - IndexFromTheEnd - 1];
	}

	[[nodiscard]] ElementType& Top() { return Last(); }
	[[nodiscard]] const ElementType& Top() const { return Last(); }

	ElementType Pop(EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		RangeCheck(0);
		ElementType Result = MoveTempIfPossible(Data[ArrayNum - 1]);
		RemoveAt(ArrayNum - 1, 1, AllowShrinking);
		return Result;
	}

	ElementType Pop(bool bAllowShrinking)
	{
		return Pop(bAllowShrinking ? EAllowShrinking::Yes : EAllowShrinking::No);
	}

	void Push(const ElementType& Item) { Add(Item); }
	void Push(ElementType&& Item) { Add(MoveTempIfPossible(Item)); }

	// ---- Search ----

	[[nodiscard]] SizeType Find(const ElementType& Item) const
	{
		for (SizeType Index = 0; Index < ArrayNum; ++Index)
		{
			if (Data[Index] == Item)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	bool Find(const ElementType& Item, SizeType& Index) const
	{
		Index = Find(Item);
		return Index != INDEX_NONE;
	}

	[[nodiscard]] SizeType FindLast(const ElementType& Item) const
	{
		for (SizeType Index = ArrayNum - 1; Index >= 0; --Index)
		{
			if (Data[Index] == Item)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	bool FindLast(const ElementType& Item, SizeType& Index) const
	{
		Index = FindLast(Item);
		return Index != INDEX_NONE;
	}

	template <typename Predicate>
	[[nodiscard]] SizeType FindLastByPredicate(Predicate Pred, SizeType Count) const
	{
		check(Count >= 0 && Count <= ArrayNum);
		for (SizeType Index = Count - 1; Index >= 0; --Index)
		{
			if (Pred(Data[Index]))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	template <typename Predicate>
	[[nodiscard]] SizeType FindLastByPredicate(Predicate Pred) const
	{
		return FindLastByPredicate(Pred, ArrayNum);
	}

	template <typename KeyType>
	[[nodiscard]] SizeType IndexOfByKey(const KeyType& Key) const
	{
		for (SizeType Index = 0; Index < ArrayNum; ++Index)
		{
			if (Data[Index] == Key)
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
			if (Pred(Data[Index]))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	template <typename KeyType>
	[[nodiscard]] ElementType* FindByKey(const KeyType& Key)
	{
		const SizeType Index = IndexOfByKey(Key);
		return Index == INDEX_NONE ? nullptr : Data + Index;
	}

	template <typename KeyType>
	[[nodiscard]] const ElementType* FindByKey(const KeyType& Key) const
	{
		const SizeType Index = IndexOfByKey(Key);
		return Index == INDEX_NONE ? nullptr : Data + Index;
	}

	template <typename Predicate>
	[[nodiscard]] ElementType* FindByPredicate(Predicate Pred)
	{
		const SizeType Index = IndexOfByPredicate(Pred);
		return Index == INDEX_NONE ? nullptr : Data + Index;
	}

	template <typename Predicate>
	[[nodiscard]] const ElementType* FindByPredicate(Predicate Pred) const
	{
		const SizeType Index = IndexOfByPredicate(Pred);
		return Index == INDEX_NONE ? nullptr : Data + Index;
	}

	template <typename Predicate>
	[[nodiscard]] TArray FilterByPredicate(Predicate Pred) const
	{
		TArray Result;
		for (SizeType Index = 0; Index < ArrayNum; ++Index)
		{
			if (Pred(Data[Index]))
			{
				Result.Add(Data[Index]);
			}
		}
		return Result;
	}

	template <typename ComparisonType>
	[[nodiscard]] bool Contains(const ComparisonType& Item) const
	{
		return IndexOfByKey(Item) != INDEX_NONE;
	}

	template <typename Predicate>
	[[nodiscard]] bool ContainsByPredicate(Predicate Pred) const
	{
		return IndexOfByPredicate(Pred) != INDEX_NONE;
	}

	// ---- Adding ----

	template <typename... ArgsType>
	SizeType Emplace(ArgsType&&... Args)
	{
		EmplaceAtEnd(Forward<ArgsType>(Args)...);
		return ArrayNum - 1;
	}

	template <typename... ArgsType>
	ElementType& Emplace_GetRef(ArgsType&&... Args)
	{
		EmplaceAtEnd(Forward<ArgsType>(Args)...);
		return Data[ArrayNum - 1];
	}

	template <typename... ArgsType>
	void EmplaceAt(SizeType Index, ArgsType&&... Args)
	{
		EmplaceAt_GetRef(Index, Forward<ArgsType>(Args)...);
	}

	template <typename... ArgsType>
	ElementType& EmplaceAt_GetRef(SizeType Index, ArgsType&&... Args)
	{
		CheckInsertIndex(Index);
		// Build first: the arguments may refer to elements that the shift is about to move.
		ElementType Item(Forward<ArgsType>(Args)...);
		OpenGap(Index, 1);
		new (Data + Index) ElementType(MoveTemp(Item));
		return Data[Index];
	}

	SizeType Add(const ElementType& Item) { return Emplace(Item); }
	SizeType Add(ElementType&& Item) { return Emplace(MoveTempIfPossible(Item)); }
	ElementType& Add_GetRef(const ElementType& Item) { return Emplace_GetRef(Item); }
	ElementType& Add_GetRef(ElementType&& Item) { return Emplace_GetRef(MoveTempIfPossible(Item)); }

	SizeType AddUnique(const ElementType& Item)
	{
		const SizeType Index = Find(Item);
		return Index != INDEX_NONE ? Index : Add(Item);
	}

	SizeType AddUnique(ElementType&& Item)
	{
		const SizeType Index = Find(Item);
		return Index != INDEX_NONE ? Index : Add(MoveTempIfPossible(Item));
	}

	SizeType AddDefaulted(SizeType Count = 1)
	{
		check(Count >= 0);
		const SizeType Index = ArrayNum;
		GrowTo(ArrayNum + Count);
		for (SizeType I = 0; I < Count; ++I)
		{
			new (Data + ArrayNum) ElementType();
			++ArrayNum;
		}
		return Index;
	}

	ElementType& AddDefaulted_GetRef()
	{
		// Grow first: Data may move (or be null) until the element exists.
		const SizeType Index = AddDefaulted(1);
		return Data[Index];
	}

	SizeType AddZeroed(SizeType Count = 1)
	{
		check(Count >= 0);
		const SizeType Index = ArrayNum;
		GrowTo(ArrayNum + Count);
		ZeroConstructItems(Data + ArrayNum, Count);
		ArrayNum += Count;
		return Index;
	}

	ElementType& AddZeroed_GetRef()
	{
		const SizeType Index = AddZeroed(1);
		return Data[Index];
	}

	// The stand-in value-initialises: "uninitialised" elements read as zero/default rather than garbage.
	SizeType AddUninitialized(SizeType Count = 1)
	{
		return AddZeroed(Count);
	}

	SizeType Insert(const ElementType& Item, SizeType Index)
	{
		EmplaceAt(Index, Item);
		return Index;
	}

	SizeType Insert(ElementType&& Item, SizeType Index)
	{
		EmplaceAt(Index, MoveTempIfPossible(Item));
		return Index;
	}

	ElementType& Insert_GetRef(const ElementType& Item, SizeType Index) { return EmplaceAt_GetRef(Index, Item); }
	ElementType& Insert_GetRef(ElementType&& Item, SizeType Index) { return EmplaceAt_GetRef(Index, MoveTempIfPossible(Item)); }

	SizeType Insert(const ElementType* Ptr, SizeType Count, SizeType Index)
	{
		CheckInsertIndex(Index);
		check(Ptr != nullptr || Count == 0);
		if (Count <= 0)
		{
			return Index;
		}
		if (PointsIntoThis(Ptr))
		{
			TArray Copy(Ptr, Count);
			return Insert(Copy.GetData(), Count, Index);
		}
		OpenGap(Index, Count);
		CopyConstructItems(Data + Index, Ptr, Count);
		return Index;
	}

	SizeType Insert(std::initializer_list<ElementType> List, SizeType Index)
	{
		return Insert(List.begin(), static_cast<SizeType>(List.size()), Index);
	}

	template <typename OtherAllocator>
	SizeType Insert(const TArray<ElementType, OtherAllocator>& Items, SizeType Index)
	{
		return Insert(Items.GetData(), static_cast<SizeType>(Items.Num()), Index);
	}

	SizeType Insert(TArray&& Items, SizeType Index)
	{
		CheckInsertIndex(Index);
		const SizeType Count = Items.ArrayNum;
		if (Count > 0)
		{
			OpenGap(Index, Count);
			for (SizeType I = 0; I < Count; ++I)
			{
				new (Data + Index + I) ElementType(MoveTempIfPossible(Items.Data[I]));
			}
			Items.Empty();
		}
		return Index;
	}

	SizeType InsertDefaulted(SizeType Index, SizeType Count = 1)
	{
		CheckInsertIndex(Index);
		OpenGap(Index, Count);
		for (SizeType I = 0; I < Count; ++I)
		{
			new (Data + Index + I) ElementType();
		}
		return Index;
	}

	ElementType& InsertDefaulted_GetRef(SizeType Index)
	{
		InsertDefaulted(Index, 1);
		return Data[Index];
	}

	SizeType InsertZeroed(SizeType Index, SizeType Count = 1)
	{
		CheckInsertIndex(Index);
		OpenGap(Index, Count);
		ZeroConstructItems(Data + Index, Count);
		return Index;
	}

	ElementType& InsertZeroed_GetRef(SizeType Index)
	{
		InsertZeroed(Index, 1);
		return Data[Index];
	}

	SizeType InsertUninitialized(SizeType Index, SizeType Count = 1)
	{
		return InsertZeroed(Index, Count);
	}

	void Append(const ElementType* Ptr, SizeType Count)
	{
		check(Ptr != nullptr || Count == 0);
		if (Count <= 0)
		{
			return;
		}
		if (PointsIntoThis(Ptr))
		{
			TArray Copy(Ptr, Count);
			Append(Copy.GetData(), Count);
			return;
		}
		GrowTo(ArrayNum + Count);
		CopyConstructItems(Data + ArrayNum, Ptr, Count);
		ArrayNum += Count;
	}

	void Append(std::initializer_list<ElementType> List)
	{
		Append(List.begin(), static_cast<SizeType>(List.size()));
	}

	template <typename OtherElementType, typename OtherAllocator>
	void Append(const TArray<OtherElementType, OtherAllocator>& Source)
	{
		if constexpr (std::is_same_v<OtherElementType, ElementType>)
		{
			Append(Source.GetData(), static_cast<SizeType>(Source.Num()));
		}
		else
		{
			GrowTo(ArrayNum + static_cast<SizeType>(Source.Num()));
			for (const OtherElementType& Item : Source)
			{
				new (Data + ArrayNum) ElementType(Item);
				++ArrayNum;
			}
		}
	}

	template <typename OtherElementType, typename OtherAllocator>
	void Append(TArray<OtherElementType, OtherAllocator>&& Source)
	{
		if (static_cast<const void*>(&Source) == static_cast<const void*>(this))
		{
			Append(static_cast<const TArray&>(*this));
			return;
		}
		if (ArrayNum == 0 && std::is_same_v<OtherElementType, ElementType> && std::is_same_v<OtherAllocator, AllocatorType>)
		{
			if constexpr (std::is_same_v<OtherElementType, ElementType> && std::is_same_v<OtherAllocator, AllocatorType>)
			{
				*this = MoveTemp(Source);
				return;
			}
		}
		GrowTo(ArrayNum + static_cast<SizeType>(Source.Num()));
		for (SizeType I = 0; I < static_cast<SizeType>(Source.Num()); ++I)
		{
			new (Data + ArrayNum) ElementType(MoveTempIfPossible(Source.Data[I]));
			++ArrayNum;
		}
		Source.Empty();
	}

	// Any other contiguous range (TArrayView, C array).
	template <typename RangeType>
		requires(TIsContiguousContainer<RangeType>::Value && !TIsTArray<std::remove_cvref_t<RangeType>>::Value
			&& !std::is_same_v<std::remove_cvref_t<RangeType>, std::initializer_list<ElementType>>)
	void Append(RangeType&& Source)
	{
		const auto* SourceData = GetData(Source);
		const SizeType SourceNum = static_cast<SizeType>(GetNum(Source));
		if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<decltype(SourceData)>>, ElementType>)
		{
			Append(SourceData, SourceNum);
		}
		else
		{
			GrowTo(ArrayNum + SourceNum);
			for (SizeType I = 0; I < SourceNum; ++I)
			{
				new (Data + ArrayNum) ElementType(SourceData[I]);
				++ArrayNum;
			}
		}
	}

	TArray& operator+=(const TArray& Other)
	{
		Append(Other);
		return *this;
	}

	TArray& operator+=(TArray&& Other)
	{
		Append(MoveTemp(Other));
		return *this;
	}

	TArray& operator+=(std::initializer_list<ElementType> List)
	{
		Append(List);
		return *this;
	}

	void Init(const ElementType& Element, SizeType Number)
	{
		const ElementType Copy(Element); // Element may live inside this array
		Empty(Number);
		for (SizeType I = 0; I < Number; ++I)
		{
			new (Data + I) ElementType(Copy);
		}
		ArrayNum = Number;
	}

	// ---- Removing ----

	void RemoveAt(SizeType Index, SizeType Count = 1, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		if (Count == 0)
		{
			RangeCheck(Index, 0);
			return;
		}
		RangeCheck(Index, Count);
		DestroyItems(Index, Count);
		const SizeType NumToMove = ArrayNum - Index - Count;
		RelocateItems(Data + Index, Data + Index + Count, NumToMove);
		ArrayNum -= Count;
		if (AllowShrinking == EAllowShrinking::Yes)
		{
			ShrinkIfWasteful();
		}
	}

	void RemoveAt(SizeType Index, EAllowShrinking AllowShrinking)
	{
		RemoveAt(Index, 1, AllowShrinking);
	}

	void RemoveAt(SizeType Index, SizeType Count, bool bAllowShrinking)
	{
		RemoveAt(Index, Count, bAllowShrinking ? EAllowShrinking::Yes : EAllowShrinking::No);
	}

	// Fills the hole with the last elements instead of shifting; order is not kept.
	void RemoveAtSwap(SizeType Index, SizeType Count = 1, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		if (Count == 0)
		{
			RangeCheck(Index, 0);
			return;
		}
		RangeCheck(Index, Count);
		DestroyItems(Index, Count);
		const SizeType NumAfterHole = ArrayNum - Index - Count;
		const SizeType NumToMove = NumAfterHole < Count ? NumAfterHole : Count;
		RelocateItems(Data + Index, Data + ArrayNum - NumToMove, NumToMove);
		ArrayNum -= Count;
		if (AllowShrinking == EAllowShrinking::Yes)
		{
			ShrinkIfWasteful();
		}
	}

	void RemoveAtSwap(SizeType Index, EAllowShrinking AllowShrinking)
	{
		RemoveAtSwap(Index, 1, AllowShrinking);
	}

	void RemoveAtSwap(SizeType Index, SizeType Count, bool bAllowShrinking)
	{
		RemoveAtSwap(Index, Count, bAllowShrinking ? EAllowShrinking::Yes : EAllowShrinking::No);
	}

	// Removes every element equal to Item, keeping order; returns how many went.
	SizeType Remove(const ElementType& Item)
	{
		if constexpr (std::is_copy_constructible_v<ElementType>)
		{
			if (PointsIntoThis(&Item))
			{
				const ElementType Copy(Item); // the first match would otherwise be moved over
				return RemoveAll([&Copy](const ElementType& Element) { return Element == Copy; });
			}
		}
		return RemoveAll([&Item](const ElementType& Element) { return Element == Item; });
	}

	SizeType RemoveSingle(const ElementType& Item)
	{
		const SizeType Index = Find(Item);
		if (Index == INDEX_NONE)
		{
			return 0;
		}
		RemoveAt(Index, 1, EAllowShrinking::Yes);
		return 1;
	}

	SizeType RemoveSwap(const ElementType& Item, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		if constexpr (std::is_copy_constructible_v<ElementType>)
		{
			if (PointsIntoThis(&Item))
			{
				const ElementType Copy(Item);
				return RemoveAllSwap([&Copy](const ElementType& Element) { return Element == Copy; }, AllowShrinking);
			}
		}
		return RemoveAllSwap([&Item](const ElementType& Element) { return Element == Item; }, AllowShrinking);
	}

	SizeType RemoveSingleSwap(const ElementType& Item, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		const SizeType Index = Find(Item);
		if (Index == INDEX_NONE)
		{
			return 0;
		}
		RemoveAtSwap(Index, 1, AllowShrinking);
		return 1;
	}

	template <typename Predicate>
	SizeType RemoveAll(const Predicate& Pred)
	{
		// Slots in [WriteIndex, ReadIndex) are always destroyed; kept elements are relocated down into them.
		SizeType WriteIndex = 0;
		for (SizeType ReadIndex = 0; ReadIndex < ArrayNum; ++ReadIndex)
		{
			if (Pred(Data[ReadIndex]))
			{
				DestroyItems(ReadIndex, 1);
			}
			else
			{
				if (WriteIndex != ReadIndex)
				{
					RelocateItems(Data + WriteIndex, Data + ReadIndex, 1);
				}
				++WriteIndex;
			}
		}
		const SizeType NumRemoved = ArrayNum - WriteIndex;
		ArrayNum = WriteIndex;
		return NumRemoved;
	}

	template <typename Predicate>
	SizeType RemoveAllSwap(const Predicate& Pred, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		SizeType NumRemoved = 0;
		for (SizeType Index = 0; Index < ArrayNum;)
		{
			if (Pred(Data[Index]))
			{
				RemoveAtSwap(Index, 1, EAllowShrinking::No);
				++NumRemoved;
			}
			else
			{
				++Index;
			}
		}
		if (NumRemoved > 0 && AllowShrinking == EAllowShrinking::Yes)
		{
			ShrinkIfWasteful();
		}
		return NumRemoved;
	}

	void Empty(SizeType Slack = 0)
	{
		check(Slack >= 0);
		DestroyItems(0, ArrayNum);
		ArrayNum = 0;
		if (ArrayMax != Slack)
		{
			Reallocate(Slack);
		}
	}

	void Reset(SizeType NewSize = 0)
	{
		if (NewSize <= ArrayMax)
		{
			DestroyItems(0, ArrayNum);
			ArrayNum = 0;
		}
		else
		{
			Empty(NewSize);
		}
	}

	void Reserve(SizeType Number)
	{
		check(Number >= 0);
		if (Number > ArrayMax)
		{
			Reallocate(Number);
		}
	}

	void Shrink()
	{
		if (ArrayMax != ArrayNum)
		{
			Reallocate(ArrayNum);
		}
	}

	void SetNum(SizeType NewNum, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		check(NewNum >= 0);
		if (NewNum > ArrayNum)
		{
			AddDefaulted(NewNum - ArrayNum);
		}
		else if (NewNum < ArrayNum)
		{
			RemoveAt(NewNum, ArrayNum - NewNum, AllowShrinking);
		}
	}

	void SetNum(SizeType NewNum, bool bAllowShrinking)
	{
		SetNum(NewNum, bAllowShrinking ? EAllowShrinking::Yes : EAllowShrinking::No);
	}

	void SetNumZeroed(SizeType NewNum, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		check(NewNum >= 0);
		if (NewNum > ArrayNum)
		{
			AddZeroed(NewNum - ArrayNum);
		}
		else if (NewNum < ArrayNum)
		{
			RemoveAt(NewNum, ArrayNum - NewNum, AllowShrinking);
		}
	}

	void SetNumZeroed(SizeType NewNum, bool bAllowShrinking)
	{
		SetNumZeroed(NewNum, bAllowShrinking ? EAllowShrinking::Yes : EAllowShrinking::No);
	}

	void SetNumUninitialized(SizeType NewNum, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		SetNumZeroed(NewNum, AllowShrinking);
	}

	void SetNumUninitialized(SizeType NewNum, bool bAllowShrinking)
	{
		SetNumZeroed(NewNum, bAllowShrinking);
	}

	void SetNumUnsafeInternal(SizeType NewNum)
	{
		check(NewNum <= ArrayNum && NewNum >= 0);
		DestroyItems(NewNum, ArrayNum - NewNum);
		ArrayNum = NewNum;
	}

	// ---- Reordering ----

	void Swap(SizeType FirstIndexToSwap, SizeType SecondIndexToSwap)
	{
		RangeCheck(FirstIndexToSwap);
		RangeCheck(SecondIndexToSwap);
		if (FirstIndexToSwap != SecondIndexToSwap)
		{
			::Swap(Data[FirstIndexToSwap], Data[SecondIndexToSwap]);
		}
	}

	void SwapMemory(SizeType FirstIndexToSwap, SizeType SecondIndexToSwap)
	{
		Swap(FirstIndexToSwap, SecondIndexToSwap);
	}

	// Arrays of pointers sort by the pointed-to values, as the engine's TArray::Sort does.
	void Sort()
	{
		Sort(TLess<>());
	}

	template <typename Predicate>
	void Sort(const Predicate& Pred)
	{
		std::sort(Data, Data + ArrayNum, DereferencingPredicate(Pred));
	}

	void StableSort()
	{
		StableSort(TLess<>());
	}

	template <typename Predicate>
	void StableSort(const Predicate& Pred)
	{
		std::stable_sort(Data, Data + ArrayNum, DereferencingPredicate(Pred));
	}

	// ---- Binary heap (the top is the element that sorts first under the predicate) ----

	template <typename Predicate>
	void Heapify(const Predicate& Pred)
	{
		std::make_heap(Data, Data + ArrayNum, ReversedPredicate(Pred));
	}

	void Heapify() { Heapify(TLess<>()); }

	template <typename Predicate>
	SizeType HeapPush(const ElementType& Item, const Predicate& Pred)
	{
		Add(Item);
		std::push_heap(Data, Data + ArrayNum, ReversedPredicate(Pred));
		return IndexOfHeapElement(Item);
	}

	template <typename Predicate>
	SizeType HeapPush(ElementType&& Item, const Predicate& Pred)
	{
		Add(MoveTempIfPossible(Item));
		std::push_heap(Data, Data + ArrayNum, ReversedPredicate(Pred));
		return ArrayNum - 1;
	}

	SizeType HeapPush(const ElementType& Item) { return HeapPush(Item, TLess<>()); }
	SizeType HeapPush(ElementType&& Item) { return HeapPush(MoveTempIfPossible(Item), TLess<>()); }

	template <typename Predicate>
	void HeapPop(ElementType& OutItem, const Predicate& Pred, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		RangeCheck(0);
		std::pop_heap(Data, Data + ArrayNum, ReversedPredicate(Pred));
		OutItem = MoveTempIfPossible(Data[ArrayNum - 1]);
		RemoveAt(ArrayNum - 1, 1, AllowShrinking);
	}

	void HeapPop(ElementType& OutItem, EAllowShrinking AllowShrinking = EAllowShrinking::Default) { HeapPop(OutItem, TLess<>(), AllowShrinking); }

	template <typename Predicate>
	void HeapPopDiscard(const Predicate& Pred, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		RangeCheck(0);
		std::pop_heap(Data, Data + ArrayNum, ReversedPredicate(Pred));
		RemoveAt(ArrayNum - 1, 1, AllowShrinking);
	}

	void HeapPopDiscard(EAllowShrinking AllowShrinking = EAllowShrinking::Default) { HeapPopDiscard(TLess<>(), AllowShrinking); }

	[[nodiscard]] const ElementType& HeapTop() const { return (*this)[0]; }
	[[nodiscard]] ElementType& HeapTop() { return (*this)[0]; }

	template <typename Predicate>
	void HeapRemoveAt(SizeType Index, const Predicate& Pred, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		RemoveAt(Index, 1, AllowShrinking);
		Heapify(Pred);
	}

	void HeapRemoveAt(SizeType Index, EAllowShrinking AllowShrinking = EAllowShrinking::Default) { HeapRemoveAt(Index, TLess<>(), AllowShrinking); }

	template <typename Predicate>
	void HeapSort(const Predicate& Pred)
	{
		Sort(Pred);
	}

	void HeapSort() { Sort(); }

	// ---- Iteration ----

	TIterator CreateIterator() { return TIterator(*this); }
	TConstIterator CreateConstIterator() const { return TConstIterator(*this); }

	FORCEINLINE RangedForIteratorType begin() { return RangedForIteratorType(Data, &ArrayNum); }
	FORCEINLINE RangedForConstIteratorType begin() const { return RangedForConstIteratorType(Data, &ArrayNum); }
	FORCEINLINE RangedForIteratorType end() { return RangedForIteratorType(Data + ArrayNum, &ArrayNum); }
	FORCEINLINE RangedForConstIteratorType end() const { return RangedForConstIteratorType(Data + ArrayNum, &ArrayNum); }
	FORCEINLINE RangedForReverseIteratorType rbegin() { return RangedForReverseIteratorType(Data + ArrayNum); }
	FORCEINLINE RangedForConstReverseIteratorType rbegin() const { return RangedForConstReverseIteratorType(Data + ArrayNum); }
	FORCEINLINE RangedForReverseIteratorType rend() { return RangedForReverseIteratorType(Data); }
	FORCEINLINE RangedForConstReverseIteratorType rend() const { return RangedForConstReverseIteratorType(Data); }

	// ---- Comparison ----

	template <typename OtherAllocator>
	[[nodiscard]] bool operator==(const TArray<ElementType, OtherAllocator>& Other) const
	{
		if (ArrayNum != static_cast<SizeType>(Other.Num()))
		{
			return false;
		}
		for (SizeType Index = 0; Index < ArrayNum; ++Index)
		{
			if (!(Data[Index] == Other.GetData()[Index]))
			{
				return false;
			}
		}
		return true;
	}

	template <typename OtherAllocator>
	[[nodiscard]] bool operator!=(const TArray<ElementType, OtherAllocator>& Other) const
	{
		return !(*this == Other);
	}

private:
	template <typename Predicate>
	static auto DereferencingPredicate(const Predicate& Pred)
	{
		return [&Pred](const ElementType& A, const ElementType& B) -> bool
		{
			if constexpr (std::is_pointer_v<ElementType>)
			{
				return Pred(*A, *B);
			}
			else
			{
				return Pred(A, B);
			}
		};
	}

	template <typename Predicate>
	static auto ReversedPredicate(const Predicate& Pred)
	{
		return [&Pred](const ElementType& A, const ElementType& B) -> bool { return Pred(B, A); };
	}

	SizeType IndexOfHeapElement(const ElementType& Item) const
	{
		if constexpr (requires(const ElementType& A) { A == A; })
		{
			const SizeType Index = Find(Item);
			return Index == INDEX_NONE ? ArrayNum - 1 : Index;
		}
		else
		{
			return ArrayNum - 1;
		}
	}

	static ElementType* Allocate(SizeType Count)
	{
		if (Count <= 0)
		{
			return nullptr;
		}
		return static_cast<ElementType*>(::operator new(sizeof(ElementType) * static_cast<size_t>(Count), std::align_val_t(alignof(ElementType))));
	}

	static void Free(ElementType* Ptr)
	{
		if (Ptr)
		{
			::operator delete(static_cast<void*>(Ptr), std::align_val_t(alignof(ElementType)));
		}
	}

	bool PointsIntoThis(const ElementType* Ptr) const
	{
		return Ptr && Data && std::less_equal<const ElementType*>()(Data, Ptr) && std::less<const ElementType*>()(Ptr, Data + ArrayMax);
	}

	void CheckInsertIndex(SizeType Index) const
	{
		if (UNLIKELY(Index < 0 || Index > ArrayNum))
		{
			StandIn::Private::AssertFailed("(Index >= 0) & (Index <= ArrayNum)", __FILE__, __LINE__, "Array insert index out of bounds");
		}
	}

	static void CopyConstructItems(ElementType* Dest, const ElementType* Source, SizeType Count)
	{
		if constexpr (std::is_trivially_copy_constructible_v<ElementType>)
		{
			if (Count > 0)
			{
				std::memcpy(static_cast<void*>(Dest), static_cast<const void*>(Source), sizeof(ElementType) * static_cast<size_t>(Count));
			}
		}
		else
		{
			for (SizeType I = 0; I < Count; ++I)
			{
				new (Dest + I) ElementType(Source[I]);
			}
		}
	}

	static void ZeroConstructItems(ElementType* Dest, SizeType Count)
	{
		if constexpr (std::is_trivially_default_constructible_v<ElementType>)
		{
			if (Count > 0)
			{
				std::memset(static_cast<void*>(Dest), 0, sizeof(ElementType) * static_cast<size_t>(Count));
			}
		}
		else
		{
			for (SizeType I = 0; I < Count; ++I)
			{
				new (Dest + I) ElementType();
			}
		}
	}

	// Moves Count live items from Source to uninitialised Dest (ranges may overlap when Dest < Source).
	static void RelocateItems(ElementType* Dest, ElementType* Source, SizeType Count)
	{
		if (Count <= 0 || Dest == Source)
		{
			return;
		}
		if constexpr (std::is_trivially_copyable_v<ElementType>)
		{
			std::memmove(static_cast<void*>(Dest), static_cast<const void*>(Source), sizeof(ElementType) * static_cast<size_t>(Count));
		}
		else if (Dest < Source)
		{
			for (SizeType I = 0; I < Count; ++I)
			{
				new (Dest + I) ElementType(MoveTempIfPossible(Source[I]));
				Source[I].~ElementType();
			}
		}
		else
		{
			for (SizeType I = Count - 1; I >= 0; --I)
			{
				new (Dest + I) ElementType(MoveTempIfPossible(Source[I]));
				Source[I].~ElementType();
			}
		}
	}

	void DestroyItems(SizeType Index, SizeType Count)
	{
		if constexpr (!std::is_trivially_destructible_v<ElementType>)
		{
			for (SizeType I = 0; I < Count; ++I)
			{
				Data[Index + I].~ElementType();
			}
		}
	}

	void Reallocate(SizeType NewMax)
	{
		check(NewMax >= ArrayNum);
		ElementType* NewData = Allocate(NewMax);
		RelocateItems(NewData, Data, ArrayNum);
		Free(Data);
		Data = NewData;
		ArrayMax = NewMax;
	}

	static SizeType GrowCapacity(SizeType Required, SizeType Current)
	{
		SizeType Grown = Current + Current / 2 + 4;
		return Grown > Required ? Grown : Required;
	}

	void GrowTo(SizeType Required)
	{
		if (Required > ArrayMax)
		{
			Reallocate(GrowCapacity(Required, ArrayMax));
		}
	}

	void ShrinkIfWasteful()
	{
		if (ArrayMax > 16 && ArrayNum < ArrayMax / 3)
		{
			Reallocate(ArrayNum);
		}
	}

	// Opens Count uninitialised slots at Index, shifting the tail up.
	void OpenGap(SizeType Index, SizeType Count)
	{
		GrowTo(ArrayNum + Count);
		RelocateItems(Data + Index + Count, Data + Index, ArrayNum - Index);
		ArrayNum += Count;
	}

	template <typename... ArgsType>
	void EmplaceAtEnd(ArgsType&&... Args)
	{
		if (ArrayNum < ArrayMax)
		{
			new (Data + ArrayNum) ElementType(Forward<ArgsType>(Args)...);
			++ArrayNum;
			return;
		}
		// Construct into the new block before moving the old items: the arguments may refer to them.
		const SizeType NewMax = GrowCapacity(ArrayNum + 1, ArrayMax);
		ElementType* NewData = Allocate(NewMax);
		new (NewData + ArrayNum) ElementType(Forward<ArgsType>(Args)...);
		RelocateItems(NewData, Data, ArrayNum);
		Free(Data);
		Data = NewData;
		ArrayMax = NewMax;
		++ArrayNum;
	}

	void CopyFrom(const ElementType* Source, SizeType Count, SizeType ExtraSlack)
	{
		const SizeType NewMax = Count + ExtraSlack;
		if (NewMax > 0)
		{
			Data = Allocate(NewMax);
			ArrayMax = NewMax;
		}
		CopyConstructItems(Data, Source, Count);
		ArrayNum = Count;
	}

	ElementType* Data = nullptr;
	SizeType ArrayNum = 0;
	SizeType ArrayMax = 0;
};

template <typename InElementType, typename InAllocatorType>
struct TIsContiguousContainer<TArray<InElementType, InAllocatorType>>
{
	static constexpr bool Value = true;
};

template <typename InElementType, typename InAllocatorType>
struct TIsTArray<TArray<InElementType, InAllocatorType>>
{
	static constexpr bool Value = true;
};

template <typename InElementType, typename InAllocatorType>
struct TIsTArray<const TArray<InElementType, InAllocatorType>> : TIsTArray<TArray<InElementType, InAllocatorType>>
{
};

template <typename InElementType, typename InAllocatorType>
[[nodiscard]] uint32 GetTypeHash(const TArray<InElementType, InAllocatorType>& Array)
{
	uint32 Hash = 0;
	for (const InElementType& Item : Array)
	{
		Hash = HashCombineFast(Hash, GetTypeHash(Item));
	}
	return Hash;
}

// Adds as many elements as the array has room for without reallocating, so `new (Array) T(...)` works.
template <typename T, typename AllocatorType>
void* operator new(size_t Size, TArray<T, AllocatorType>& Array)
{
	check(Size == sizeof(T));
	const auto Index = Array.AddUninitialized(1);
	Array.GetData()[Index].~T();
	return &Array.GetData()[Index];
}
