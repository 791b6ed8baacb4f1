// Stand-in for the engine's Containers/Set.h: TSet, a hashed set over a sparse array of slots.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/ContainerAllocationPolicies.h"
#include "Containers/ContainersFwd.h"
#include "Misc/AssertionMacros.h"
#include "Templates/Less.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"
#include "Templates/UnrealTypeTraits.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <vector>

// Index of an element's slot; stays valid until that element is removed or the set is compacted.
class FSetElementId
{
public:
	FSetElementId() = default;

	[[nodiscard]] static FSetElementId FromInteger(int32 Integer)
	{
		FSetElementId Id;
		Id.Index = Integer;
		return Id;
	}

	[[nodiscard]] bool IsValidId() const { return Index != INDEX_NONE; }
	[[nodiscard]] int32 AsInteger() const { return Index; }

	friend bool operator==(const FSetElementId& A, const FSetElementId& B) { return A.Index == B.Index; }
	friend bool operator!=(const FSetElementId& A, const FSetElementId& B) { return A.Index != B.Index; }
	friend uint32 GetTypeHash(const FSetElementId& Id) { return static_cast<uint32>(Id.Index); }

private:
	int32 Index = INDEX_NONE;
};

template <typename ElementType, typename InKeyType, bool bInAllowDuplicateKeys = false>
struct BaseKeyFuncs
{
	using KeyType = InKeyType;
	using KeyInitType = typename TCallTraits<InKeyType>::ParamType;
	using ElementInitType = typename TCallTraits<ElementType>::ParamType;
	static constexpr bool bAllowDuplicateKeys = bInAllowDuplicateKeys;
};

// Elements are their own keys, compared with == and hashed with GetTypeHash.
template <typename ElementType, bool bInAllowDuplicateKeys>
struct DefaultKeyFuncs : BaseKeyFuncs<ElementType, ElementType, bInAllowDuplicateKeys>
{
	using KeyInitType = typename TCallTraits<ElementType>::ParamType;
	using ElementInitType = typename TCallTraits<ElementType>::ParamType;

	static KeyInitType GetSetKey(ElementInitType Element) { return Element; }

	template <typename ComparableKey>
	static bool Matches(KeyInitType A, const ComparableKey& B)
	{
		return A == B;
	}

	template <typename ComparableKey>
	static uint32 GetKeyHash(const ComparableKey& Key)
	{
		return GetTypeHash(Key);
	}
};

template <typename InElementType, typename KeyFuncs, typename Allocator>
class TSet
{
	template <typename, typename, typename, typename> friend class TMapBase;

public:
	using ElementType = InElementType;
	using KeyFuncsType = KeyFuncs;
	using AllocatorType = Allocator;
	using KeyInitType = typename KeyFuncs::KeyInitType;
	using ElementInitType = typename KeyFuncs::ElementInitType;
	using SizeType = int32;

private:
	struct FSlot
	{
		std::optional<ElementType> Value;
		uint32 Hash = 0;
		int32 HashNext = INDEX_NONE; // next slot in the same bucket; for a free slot, the next free one
	};

	template <bool bConst>
	class TBaseIterator
	{
	public:
		using SetType = std::conditional_t<bConst, const TSet, TSet>;
		using ItElementType = std::conditional_t<bConst, const ElementType, ElementType>;

		TBaseIterator(SetType& InSet, int32 StartIndex = 0)
			: Set(&InSet)
			, Index(StartIndex)
		{
			SkipFree();
		}

		TBaseIterator& operator++()
		{
			++Index;
			SkipFree();
			return *this;
		}

		explicit operator bool() const { return Index < static_cast<int32>(Set->Slots.size()); }
		bool operator!() const { return !static_cast<bool>(*this); }

		ItElementType& operator*() const { return *Set->Slots[Index].Value; }
		ItElementType* operator->() const { return &*Set->Slots[Index].Value; }

		[[nodiscard]] FSetElementId GetId() const { return FSetElementId::FromInteger(Index); }
		[[nodiscard]] int32 GetIndex() const { return Index; }

		friend bool operator==(const TBaseIterator& A, const TBaseIterator& B) { return A.Set == B.Set && A.Index == B.Index; }
		friend bool operator!=(const TBaseIterator& A, const TBaseIterator& B) { return !(A == B); }

	protected:
		void SkipFree()
		{
			const int32 Max = static_cast<int32>(Set->Slots.size());
			while (Index < Max && !Set->Slots[Index].Value.has_value())
			{
				++Index;
			}
		}

		SetType* Set;
		int32 Index;
	};

public:
	class TConstIterator : public TBaseIterator<true>
	{
	public:
		explicit TConstIterator(const TSet& InSet, int32 StartIndex = 0)
			: TBaseIterator<true>(InSet, StartIndex)
		{
		}
	};

	class TIterator : public TBaseIterator<false>
	{
	public:
		explicit TIterator(TSet& InSet, int32 StartIndex = 0)
			: TBaseIterator<false>(InSet, StartIndex)
		{
		}

		// Safe during iteration: slots never move, so ++ continues with the next element.
		void RemoveCurrent()
		{
			this->Set->Remove(FSetElementId::FromInteger(this->Index));
		}
	};

	using TRangedForIterator = TIterator;
	using TRangedForConstIterator = TConstIterator;

	TSet() = default;
	TSet(const TSet&) = default;
	TSet(TSet&& Other) noexcept
		: Slots(std::move(Other.Slots))
		, Buckets(std::move(Other.Buckets))
		, NumElements(std::exchange(Other.NumElements, 0))
		, FirstFree(std::exchange(Other.FirstFree, INDEX_NONE))
	{
		Other.Slots.clear();
		Other.Buckets.clear();
	}
	TSet& operator=(const TSet&) = default;
	TSet& operator=(TSet&& Other) noexcept
	{
		if (this != &Other)
		{
			Slots = std::move(Other.Slots);
			Buckets = std::move(Other.Buckets);
			NumElements = std::exchange(Other.NumElements, 0);
			FirstFree = std::exchange(Other.FirstFree, INDEX_NONE);
			Other.Slots.clear();
			Other.Buckets.clear();
		}
		return *this;
	}

	TSet(std::initializer_list<ElementType> List)
	{
		Append(List);
	}

	template <typename ArrayAllocator>
	explicit TSet(const TArray<ElementType, ArrayAllocator>& Array)
	{
		Append(Array);
	}

	template <typename ArrayAllocator>
	explicit TSet(TArray<ElementType, ArrayAllocator>&& Array)
	{
		Append(MoveTemp(Array));
	}

	template <typename OtherSizeType>
	explicit TSet(const TArrayView<const ElementType, OtherSizeType>& View)
	{
		Reserve(static_cast<int32>(View.Num()));
		for (const ElementType& Element : View)
		{
			Add(Element);
		}
	}

	TSet& operator=(std::initializer_list<ElementType> List)
	{
		Reset();
		Append(List);
		return *this;
	}

	// ---- Size ----

	[[nodiscard]] int32 Num() const { return NumElements; }
	[[nodiscard]] bool IsEmpty() const { return NumElements == 0; }
	[[nodiscard]] int32 GetMaxIndex() const { return static_cast<int32>(Slots.size()); }
	[[nodiscard]] SIZE_T GetAllocatedSize() const { return Slots.capacity() * sizeof(FSlot) + Buckets.capacity() * sizeof(int32); }

	[[nodiscard]] bool IsValidId(FSetElementId Id) const
	{
		const int32 Index = Id.AsInteger();
		return Index >= 0 && Index < static_cast<int32>(Slots.size()) && Slots[Index].Value.has_value();
	}

	[[nodiscard]] ElementType& operator[](FSetElementId Id)
	{
		CheckId(Id);
		return *Slots[Id.AsInteger()].Value;
	}

	[[nodiscard]] const ElementType& operator[](FSetElementId Id) const
	{
		CheckId(Id);
		return *Slots[Id.AsInteger()].Value;
	}

	[[nodiscard]] ElementType& Get(FSetElementId Id) { return (*this)[Id]; }
	[[nodiscard]] const ElementType& Get(FSetElementId Id) const { return (*this)[Id]; }

	// ---- Adding ----

	FSetElementId Add(const ElementType& Element, bool* bIsAlreadyInSetPtr = nullptr) { return Emplace(Element, bIsAlreadyInSetPtr); }
	FSetElementId Add(ElementType&& Element, bool* bIsAlreadyInSetPtr = nullptr) { return Emplace(MoveTempIfPossible(Element), bIsAlreadyInSetPtr); }

	FSetElementId AddByHash(uint32 KeyHash, const ElementType& Element, bool* bIsAlreadyInSetPtr = nullptr)
	{
		return EmplaceWithHash(KeyHash, ElementType(Element), bIsAlreadyInSetPtr);
	}

	FSetElementId AddByHash(uint32 KeyHash, ElementType&& Element, bool* bIsAlreadyInSetPtr = nullptr)
	{
		return EmplaceWithHash(KeyHash, ElementType(MoveTempIfPossible(Element)), bIsAlreadyInSetPtr);
	}

	// An element whose key is already present replaces the old one in its slot (keeping its place).
	template <typename ArgType>
	FSetElementId Emplace(ArgType&& Arg, bool* bIsAlreadyInSetPtr = nullptr)
	{
		ElementType Element(static_cast<ArgType&&>(Arg));
		const uint32 KeyHash = KeyFuncs::GetKeyHash(KeyFuncs::GetSetKey(Element));
		return EmplaceWithHash(KeyHash, MoveTemp(Element), bIsAlreadyInSetPtr);
	}

	template <typename ArgType>
	ElementType& Emplace_GetRef(ArgType&& Arg, bool* bIsAlreadyInSetPtr = nullptr)
	{
		return (*this)[Emplace(static_cast<ArgType&&>(Arg), bIsAlreadyInSetPtr)];
	}

	template <typename ArgType>
	FSetElementId EmplaceByHash(uint32 KeyHash, ArgType&& Arg, bool* bIsAlreadyInSetPtr = nullptr)
	{
		return EmplaceWithHash(KeyHash, ElementType(static_cast<ArgType&&>(Arg)), bIsAlreadyInSetPtr);
	}

	template <typename ArrayAllocator>
	void Append(const TArray<ElementType, ArrayAllocator>& Array)
	{
		Reserve(NumElements + Array.Num());
		for (const ElementType& Element : Array)
		{
			Add(Element);
		}
	}

	template <typename ArrayAllocator>
	void Append(TArray<ElementType, ArrayAllocator>&& Array)
	{
		Reserve(NumElements + Array.Num());
		for (ElementType& Element : Array)
		{
			Add(MoveTempIfPossible(Element));
		}
		Array.Reset();
	}

	void Append(std::initializer_list<ElementType> List)
	{
		Reserve(NumElements + static_cast<int32>(List.size()));
		for (const ElementType& Element : List)
		{
			Add(Element);
		}
	}

	template <typename OtherKeyFuncs, typename OtherAllocator>
	void Append(const TSet<ElementType, OtherKeyFuncs, OtherAllocator>& Other)
	{
		Reserve(NumElements + Other.Num());
		for (const ElementType& Element : Other)
		{
			Add(Element);
		}
	}

	template <typename OtherKeyFuncs, typename OtherAllocator>
	void Append(TSet<ElementType, OtherKeyFuncs, OtherAllocator>&& Other)
	{
		Reserve(NumElements + Other.Num());
		for (ElementType& Element : Other)
		{
			Add(MoveTempIfPossible(Element));
		}
		Other.Reset();
	}

	// ---- Lookup ----

	[[nodiscard]] FSetElementId FindId(KeyInitType Key) const
	{
		return FindIdByHash(KeyFuncs::GetKeyHash(Key), Key);
	}

	template <typename ComparableKey>
	[[nodiscard]] FSetElementId FindIdByHash(uint32 KeyHash, const ComparableKey& Key) const
	{
		if (Buckets.empty())
		{
			return FSetElementId();
		}
		for (int32 Index = Buckets[KeyHash & (Buckets.size() - 1)]; Index != INDEX_NONE; Index = Slots[Index].HashNext)
		{
			const FSlot& Slot = Slots[Index];
			if (Slot.Hash == KeyHash && KeyFuncs::Matches(KeyFuncs::GetSetKey(*Slot.Value), Key))
			{
				return FSetElementId::FromInteger(Index);
			}
		}
		return FSetElementId();
	}

	[[nodiscard]] ElementType* Find(KeyInitType Key)
	{
		const FSetElementId Id = FindId(Key);
		return Id.IsValidId() ? &*Slots[Id.AsInteger()].Value : nullptr;
	}

	[[nodiscard]] const ElementType* Find(KeyInitType Key) const
	{
		const FSetElementId Id = FindId(Key);
		return Id.IsValidId() ? &*Slots[Id.AsInteger()].Value : nullptr;
	}

	template <typename ComparableKey>
	[[nodiscard]] ElementType* FindByHash(uint32 KeyHash, const ComparableKey& Key)
	{
		const FSetElementId Id = FindIdByHash(KeyHash, Key);
		return Id.IsValidId() ? &*Slots[Id.AsInteger()].Value : nullptr;
	}

	template <typename ComparableKey>
	[[nodiscard]] const ElementType* FindByHash(uint32 KeyHash, const ComparableKey& Key) const
	{
		const FSetElementId Id = FindIdByHash(KeyHash, Key);
		return Id.IsValidId() ? &*Slots[Id.AsInteger()].Value : nullptr;
	}

	[[nodiscard]] bool Contains(KeyInitType Key) const { return FindId(Key).IsValidId(); }

	template <typename ComparableKey>
	[[nodiscard]] bool ContainsByHash(uint32 KeyHash, const ComparableKey& Key) const
	{
		return FindIdByHash(KeyHash, Key).IsValidId();
	}

	[[nodiscard]] ElementType& FindChecked(KeyInitType Key)
	{
		ElementType* Element = Find(Key);
		check(Element != nullptr);
		return *Element;
	}

	[[nodiscard]] const ElementType& FindChecked(KeyInitType Key) const
	{
		const ElementType* Element = Find(Key);
		check(Element != nullptr);
		return *Element;
	}

	[[nodiscard]] ElementType* FindArbitraryElement()
	{
		TIterator It(*this);
		return It ? &*It : nullptr;
	}

	[[nodiscard]] const ElementType* FindArbitraryElement() const
	{
		TConstIterator It(*this);
		return It ? &*It : nullptr;
	}

	// ---- Removing ----

	void Remove(FSetElementId Id)
	{
		CheckId(Id);
		const int32 Index = Id.AsInteger();
		UnlinkFromBucket(Index);
		FSlot& Slot = Slots[Index];
		Slot.Value.reset();
		// The freed slot goes to the head of the free list: the next insertion reuses it.
		Slot.HashNext = FirstFree;
		FirstFree = Index;
		--NumElements;
	}

	// Removes every element matching Key (one at most unless duplicates are allowed); returns how many.
	int32 Remove(KeyInitType Key)
	{
		return RemoveByHash(KeyFuncs::GetKeyHash(Key), Key);
	}

	template <typename ComparableKey>
	int32 RemoveByHash(uint32 KeyHash, const ComparableKey& Key)
	{
		if (Buckets.empty())
		{
			return 0;
		}
		int32 NumRemoved = 0;
		int32 Index = Buckets[KeyHash & (Buckets.size() - 1)];
		while (Index != INDEX_NONE)
		{
			const int32 Next = Slots[Index].HashNext;
			if (Slots[Index].Hash == KeyHash && KeyFuncs::Matches(KeyFuncs::GetSetKey(*Slots[Index].Value), Key))
			{
				Remove(FSetElementId::FromInteger(Index));
				++NumRemoved;
				if (!KeyFuncs::bAllowDuplicateKeys)
				{
					break;
				}
			}
			Index = Next;
		}
		return NumRemoved;
	}

	void Empty(int32 ExpectedNumElements = 0)
	{
		Slots.clear();
		Buckets.clear();
		if (ExpectedNumElements == 0)
		{
			Slots.shrink_to_fit();
			Buckets.shrink_to_fit();
		}
		NumElements = 0;
		FirstFree = INDEX_NONE;
		Reserve(ExpectedNumElements);
	}

	void Reset()
	{
		Slots.clear();
		std::fill(Buckets.begin(), Buckets.end(), INDEX_NONE);
		NumElements = 0;
		FirstFree = INDEX_NONE;
	}

	// ---- Storage ----

	void Reserve(int32 Number)
	{
		if (Number > static_cast<int32>(Slots.capacity()))
		{
			Slots.reserve(static_cast<size_t>(Number));
		}
		if (static_cast<size_t>(Number) > Buckets.size())
		{
			Rehash(BucketCountFor(Number));
		}
	}

	// Closes the holes left by removals, keeping iteration order.
	void Compact()
	{
		if (FirstFree == INDEX_NONE)
		{
			return;
		}
		std::vector<FSlot> Packed;
		Packed.reserve(static_cast<size_t>(NumElements));
		for (FSlot& Slot : Slots)
		{
			if (Slot.Value.has_value())
			{
				Packed.push_back(std::move(Slot));
			}
		}
		Slots = std::move(Packed);
		FirstFree = INDEX_NONE;
		Rehash(Buckets.size());
	}

	void CompactStable() { Compact(); }

	void Shrink()
	{
		Compact();
		Slots.shrink_to_fit();
		const size_t Wanted = BucketCountFor(NumElements);
		if (Wanted < Buckets.size())
		{
			Rehash(Wanted);
		}
	}

	template <typename Predicate>
	void Sort(const Predicate& Pred)
	{
		SortImpl(Pred, false);
	}

	template <typename Predicate>
	void StableSort(const Predicate& Pred)
	{
		SortImpl(Pred, true);
	}

	// ---- Whole-set operations ----

	[[nodiscard]] TArray<ElementType> Array() const
	{
		TArray<ElementType> Result;
		Result.Reserve(NumElements);
		for (const ElementType& Element : *this)
		{
			Result.Add(Element);
		}
		return Result;
	}

	[[nodiscard]] TSet Union(const TSet& Other) const
	{
		TSet Result;
		Result.Reserve(Num() + Other.Num());
		for (const ElementType& Element : *this)
		{
			Result.Add(Element);
		}
		for (const ElementType& Element : Other)
		{
			Result.Add(Element);
		}
		return Result;
	}

	[[nodiscard]] TSet Intersect(const TSet& Other) const
	{
		TSet Result;
		for (const ElementType& Element : *this)
		{
			if (Other.Contains(KeyFuncs::GetSetKey(Element)))
			{
				Result.Add(Element);
			}
		}
		return Result;
	}

	[[nodiscard]] TSet Difference(const TSet& Other) const
	{
		TSet Result;
		for (const ElementType& Element : *this)
		{
			if (!Other.Contains(KeyFuncs::GetSetKey(Element)))
			{
				Result.Add(Element);
			}
		}
		return Result;
	}

	[[nodiscard]] bool Includes(const TSet& Other) const
	{
		if (Other.Num() > Num() && !KeyFuncs::bAllowDuplicateKeys)
		{
			return false;
		}
		for (const ElementType& Element : Other)
		{
			if (!Contains(KeyFuncs::GetSetKey(Element)))
			{
				return false;
			}
		}
		return true;
	}

	// ---- Iteration ----

	[[nodiscard]] TIterator CreateIterator() { return TIterator(*this); }
	[[nodiscard]] TConstIterator CreateConstIterator() const { return TConstIterator(*this); }

	TIterator begin() { return TIterator(*this, 0); }
	TIterator end() { return TIterator(*this, GetMaxIndex()); }
	TConstIterator begin() const { return TConstIterator(*this, 0); }
	TConstIterator end() const { return TConstIterator(*this, GetMaxIndex()); }

private:
	void CheckId(FSetElementId Id) const
	{
		checkf(IsValidId(Id), TEXT("Invalid set element id"));
	}

	static size_t BucketCountFor(int32 NumWanted)
	{
		size_t Count = 8;
		while (Count < static_cast<size_t>(NumWanted))
		{
			Count <<= 1;
		}
		return Count;
	}

	FSetElementId EmplaceWithHash(uint32 KeyHash, ElementType&& Element, bool* bIsAlreadyInSetPtr)
	{
		if constexpr (!KeyFuncs::bAllowDuplicateKeys)
		{
			const FSetElementId Existing = FindIdByHash(KeyHash, KeyFuncs::GetSetKey(Element));
			if (Existing.IsValidId())
			{
				std::optional<ElementType>& Value = Slots[Existing.AsInteger()].Value;
				Value.reset();
				Value.emplace(MoveTemp(Element));
				if (bIsAlreadyInSetPtr)
				{
					*bIsAlreadyInSetPtr = true;
				}
				return Existing;
			}
		}
		if (bIsAlreadyInSetPtr)
		{
			*bIsAlreadyInSetPtr = false;
		}

		int32 Index;
		if (FirstFree != INDEX_NONE)
		{
			Index = FirstFree;
			FirstFree = Slots[Index].HashNext;
		}
		else
		{
			Index = static_cast<int32>(Slots.size());
			Slots.emplace_back();
		}
		FSlot& Slot = Slots[Index];
		Slot.Value.emplace(MoveTemp(Element));
		Slot.Hash = KeyHash;
		++NumElements;

		if (static_cast<size_t>(NumElements) > Buckets.size())
		{
			Rehash(BucketCountFor(NumElements * 2));
		}
		else
		{
			LinkToBucket(Index);
		}
		return FSetElementId::FromInteger(Index);
	}

	void LinkToBucket(int32 Index)
	{
		int32& Head = Buckets[Slots[Index].Hash & (Buckets.size() - 1)];
		Slots[Index].HashNext = Head;
		Head = Index;
	}

	void UnlinkFromBucket(int32 Index)
	{
		int32* Link = &Buckets[Slots[Index].Hash & (Buckets.size() - 1)];
		while (*Link != Index)
		{
			check(*Link != INDEX_NONE);
			Link = &Slots[*Link].HashNext;
		}
		*Link = Slots[Index].HashNext;
		Slots[Index].HashNext = INDEX_NONE;
	}

	void Rehash(size_t NewBucketCount)
	{
		if (NewBucketCount == 0)
		{
			Buckets.clear();
			return;
		}
		Buckets.assign(NewBucketCount, INDEX_NONE);
		for (int32 Index = static_cast<int32>(Slots.size()) - 1; Index >= 0; --Index)
		{
			if (Slots[Index].Value.has_value())
			{
				LinkToBucket(Index);
			}
		}
	}

	template <typename Predicate>
	void SortImpl(const Predicate& Pred, bool bStable)
	{
		Compact();
		auto Less = [&Pred](const FSlot& A, const FSlot& B) { return Pred(*A.Value, *B.Value); };
		if (bStable)
		{
			std::stable_sort(Slots.begin(), Slots.end(), Less);
		}
		else
		{
			std::sort(Slots.begin(), Slots.end(), Less);
		}
		Rehash(Buckets.size());
	}

	std::vector<FSlot> Slots;
	std::vector<int32> Buckets; // head slot per bucket; size is zero or a power of two
	int32 NumElements = 0;
	int32 FirstFree = INDEX_NONE;
};

template <typename ElementType, typename KeyFuncs, typename Allocator>
[[nodiscard]] bool LegacyCompareEqual(const TSet<ElementType, KeyFuncs, Allocator>& A, const TSet<ElementType, KeyFuncs, Allocator>& B)
{
	if (A.Num() != B.Num())
	{
		return false;
	}
	auto ItA = A.CreateConstIterator();
	auto ItB = B.CreateConstIterator();
	for (; ItA && ItB; ++ItA, ++ItB)
	{
		if (!(*ItA == *ItB))
		{
			return false;
		}
	}
	return true;
}
