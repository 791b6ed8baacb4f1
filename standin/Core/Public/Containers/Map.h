// Stand-in for the engine's Containers/Map.h: TMap and TMultiMap, built on TSet of TPair.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/ContainersFwd.h"
#include "Containers/Set.h"
#include "Misc/AssertionMacros.h"
#include "Templates/Less.h"
#include "Templates/Tuple.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"
#include "Templates/UnrealTypeTraits.h"

#include <type_traits>

// Map pairs are keyed by their Key member.
template <typename KeyType, typename ValueType, bool bInAllowDuplicateKeys>
struct TDefaultMapKeyFuncs : BaseKeyFuncs<TPair<KeyType, ValueType>, KeyType, bInAllowDuplicateKeys>
{
	using KeyInitType = typename TCallTraits<KeyType>::ParamType;
	using ElementInitType = const TPair<KeyType, ValueType>&;

	static KeyInitType GetSetKey(ElementInitType Element) { return Element.Key; }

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

template <typename KeyType, typename ValueType, bool bInAllowDuplicateKeys>
struct TDefaultMapHashableKeyFuncs : TDefaultMapKeyFuncs<KeyType, ValueType, bInAllowDuplicateKeys>
{
};

// Everything TMap and TMultiMap share.
template <typename InKeyType, typename InValueType, typename SetAllocator, typename KeyFuncs>
class TMapBase
{
public:
	using KeyType = InKeyType;
	using ValueType = InValueType;
	using ElementType = TPair<KeyType, ValueType>;
	using KeyInitType = typename KeyFuncs::KeyInitType;
	using KeyConstPointerType = KeyInitType;
	using ValueInitType = typename TCallTraits<ValueType>::ParamType;
	using ElementSetType = TSet<ElementType, KeyFuncs, SetAllocator>;
	using SizeType = int32;

protected:
	template <bool bConst>
	class TBaseIterator
	{
	public:
		using PairItType = std::conditional_t<bConst, typename ElementSetType::TConstIterator, typename ElementSetType::TIterator>;
		using ItElementType = std::conditional_t<bConst, const ElementType, ElementType>;
		using ItKeyType = std::conditional_t<bConst, const KeyType, KeyType>;
		using ItValueType = std::conditional_t<bConst, const ValueType, ValueType>;

		explicit TBaseIterator(const PairItType& InPairIt)
			: PairIt(InPairIt)
		{
		}

		TBaseIterator& operator++()
		{
			++PairIt;
			return *this;
		}

		explicit operator bool() const { return static_cast<bool>(PairIt); }
		bool operator!() const { return !static_cast<bool>(PairIt); }

		ItKeyType& Key() const { return PairIt->Key; }
		ItValueType& Value() const { return PairIt->Value; }
		ItElementType& operator*() const { return *PairIt; }
		ItElementType* operator->() const { return &*PairIt; }
		FSetElementId GetId() const { return PairIt.GetId(); }

		friend bool operator==(const TBaseIterator& A, const TBaseIterator& B) { return A.PairIt == B.PairIt; }
		friend bool operator!=(const TBaseIterator& A, const TBaseIterator& B) { return A.PairIt != B.PairIt; }

	protected:
		PairItType PairIt;
	};

	// Visits only the pairs whose key matches.
	template <bool bConst>
	class TBaseKeyIterator : public TBaseIterator<bConst>
	{
	public:
		using Super = TBaseIterator<bConst>;
		using MapType = std::conditional_t<bConst, const TMapBase, TMapBase>;

		TBaseKeyIterator(MapType& InMap, KeyInitType InKey)
			: Super(typename Super::PairItType(InMap.Pairs))
			, Key(InKey)
		{
			SkipNonMatching();
		}

		TBaseKeyIterator& operator++()
		{
			++this->PairIt;
			SkipNonMatching();
			return *this;
		}

	private:
		void SkipNonMatching()
		{
			while (this->PairIt && !KeyFuncs::Matches(this->PairIt->Key, Key))
			{
				++this->PairIt;
			}
		}

		std::remove_cvref_t<KeyInitType> Key;
	};

public:
	class TIterator : public TBaseIterator<false>
	{
	public:
		explicit TIterator(TMapBase& InMap)
			: TBaseIterator<false>(InMap.Pairs.CreateIterator())
		{
		}

		explicit TIterator(const typename ElementSetType::TIterator& InPairIt)
			: TBaseIterator<false>(InPairIt)
		{
		}

		// Safe during iteration: the next ++ moves on to the following pair.
		void RemoveCurrent() { this->PairIt.RemoveCurrent(); }
	};

	class TConstIterator : public TBaseIterator<true>
	{
	public:
		explicit TConstIterator(const TMapBase& InMap)
			: TBaseIterator<true>(InMap.Pairs.CreateConstIterator())
		{
		}

		explicit TConstIterator(const typename ElementSetType::TConstIterator& InPairIt)
			: TBaseIterator<true>(InPairIt)
		{
		}
	};

	class TKeyIterator : public TBaseKeyIterator<false>
	{
	public:
		TKeyIterator(TMapBase& InMap, KeyInitType InKey)
			: TBaseKeyIterator<false>(InMap, InKey)
		{
		}

		void RemoveCurrent() { this->PairIt.RemoveCurrent(); }
	};

	class TConstKeyIterator : public TBaseKeyIterator<true>
	{
	public:
		TConstKeyIterator(const TMapBase& InMap, KeyInitType InKey)
			: TBaseKeyIterator<true>(InMap, InKey)
		{
		}
	};

	// ---- Size and storage ----

	[[nodiscard]] int32 Num() const { return Pairs.Num(); }
	[[nodiscard]] bool IsEmpty() const { return Pairs.IsEmpty(); }
	[[nodiscard]] SIZE_T GetAllocatedSize() const { return Pairs.GetAllocatedSize(); }
	void Empty(int32 ExpectedNumElements = 0) { Pairs.Empty(ExpectedNumElements); }
	void Reset() { Pairs.Reset(); }
	void Shrink() { Pairs.Shrink(); }
	void Compact() { Pairs.Compact(); }
	void CompactStable() { Pairs.CompactStable(); }
	void Reserve(int32 Number) { Pairs.Reserve(Number); }

	// ---- Adding ----

	ValueType& Add(const KeyType& InKey, const ValueType& InValue) { return Emplace(InKey, InValue); }
	ValueType& Add(const KeyType& InKey, ValueType&& InValue) { return Emplace(InKey, MoveTempIfPossible(InValue)); }
	ValueType& Add(KeyType&& InKey, const ValueType& InValue) { return Emplace(MoveTempIfPossible(InKey), InValue); }
	ValueType& Add(KeyType&& InKey, ValueType&& InValue) { return Emplace(MoveTempIfPossible(InKey), MoveTempIfPossible(InValue)); }
	ValueType& Add(const KeyType& InKey) { return Emplace(InKey); }
	ValueType& Add(KeyType&& InKey) { return Emplace(MoveTempIfPossible(InKey)); }
	ValueType& Add(const ElementType& InPair) { return Emplace(InPair.Key, InPair.Value); }
	ValueType& Add(ElementType&& InPair) { return Emplace(MoveTempIfPossible(InPair.Key), MoveTempIfPossible(InPair.Value)); }

	template <typename InitKeyType, typename InitValueType>
	ValueType& Emplace(InitKeyType&& InKey, InitValueType&& InValue)
	{
		const FSetElementId Id = Pairs.Emplace(ElementType(static_cast<InitKeyType&&>(InKey), static_cast<InitValueType&&>(InValue)));
		return Pairs[Id].Value;
	}

	template <typename InitKeyType>
	ValueType& Emplace(InitKeyType&& InKey)
	{
		const FSetElementId Id = Pairs.Emplace(ElementType(static_cast<InitKeyType&&>(InKey), ValueType()));
		return Pairs[Id].Value;
	}

	// ---- Lookup ----

	[[nodiscard]] ValueType* Find(KeyInitType Key)
	{
		ElementType* Pair = Pairs.Find(Key);
		return Pair ? &Pair->Value : nullptr;
	}

	[[nodiscard]] const ValueType* Find(KeyInitType Key) const
	{
		const ElementType* Pair = Pairs.Find(Key);
		return Pair ? &Pair->Value : nullptr;
	}

	template <typename ComparableKey>
	[[nodiscard]] ValueType* FindByHash(uint32 KeyHash, const ComparableKey& Key)
	{
		ElementType* Pair = Pairs.FindByHash(KeyHash, Key);
		return Pair ? &Pair->Value : nullptr;
	}

	template <typename ComparableKey>
	[[nodiscard]] const ValueType* FindByHash(uint32 KeyHash, const ComparableKey& Key) const
	{
		const ElementType* Pair = Pairs.FindByHash(KeyHash, Key);
		return Pair ? &Pair->Value : nullptr;
	}

	[[nodiscard]] ValueType FindRef(KeyInitType Key) const
	{
		const ElementType* Pair = Pairs.Find(Key);
		return Pair ? Pair->Value : ValueType();
	}

	[[nodiscard]] ValueType FindRef(KeyInitType Key, ValueInitType DefaultValue) const
	{
		const ElementType* Pair = Pairs.Find(Key);
		return Pair ? Pair->Value : DefaultValue;
	}

	// Linear: maps are not indexed by value.
	[[nodiscard]] const KeyType* FindKey(ValueInitType Value) const
	{
		for (const ElementType& Pair : Pairs)
		{
			if (Pair.Value == Value)
			{
				return &Pair.Key;
			}
		}
		return nullptr;
	}

	[[nodiscard]] bool Contains(KeyInitType Key) const { return Pairs.Contains(Key); }

	template <typename ComparableKey>
	[[nodiscard]] bool ContainsByHash(uint32 KeyHash, const ComparableKey& Key) const
	{
		return Pairs.ContainsByHash(KeyHash, Key);
	}

	// ---- Removing ----

	int32 Remove(KeyInitType Key) { return Pairs.Remove(Key); }

	template <typename ComparableKey>
	int32 RemoveByHash(uint32 KeyHash, const ComparableKey& Key)
	{
		return Pairs.RemoveByHash(KeyHash, Key);
	}

	void Remove(FSetElementId Id) { Pairs.Remove(Id); }

	// ---- Keys and values ----

	template <typename Allocator>
	int32 GetKeys(TArray<KeyType, Allocator>& OutKeys) const
	{
		OutKeys.Reset();
		if constexpr (KeyFuncs::bAllowDuplicateKeys)
		{
			TSet<KeyType> Seen;
			for (const ElementType& Pair : Pairs)
			{
				bool bAlreadySeen = false;
				Seen.Add(Pair.Key, &bAlreadySeen);
				if (!bAlreadySeen)
				{
					OutKeys.Add(Pair.Key);
				}
			}
		}
		else
		{
			OutKeys.Reserve(Pairs.Num());
			for (const ElementType& Pair : Pairs)
			{
				OutKeys.Add(Pair.Key);
			}
		}
		return OutKeys.Num();
	}

	template <typename OtherKeyFuncs, typename Allocator>
	int32 GetKeys(TSet<KeyType, OtherKeyFuncs, Allocator>& OutKeys) const
	{
		OutKeys.Reset();
		for (const ElementType& Pair : Pairs)
		{
			OutKeys.Add(Pair.Key);
		}
		return OutKeys.Num();
	}

	template <typename Allocator>
	void GenerateKeyArray(TArray<KeyType, Allocator>& OutArray) const
	{
		OutArray.Empty(Pairs.Num());
		for (const ElementType& Pair : Pairs)
		{
			OutArray.Add(Pair.Key);
		}
	}

	template <typename Allocator>
	void GenerateValueArray(TArray<ValueType, Allocator>& OutArray) const
	{
		OutArray.Empty(Pairs.Num());
		for (const ElementType& Pair : Pairs)
		{
			OutArray.Add(Pair.Value);
		}
	}

	[[nodiscard]] TArray<ElementType> Array() const { return Pairs.Array(); }

	// ---- Ordering ----

	template <typename Predicate>
	void KeySort(const Predicate& Pred)
	{
		Pairs.Sort([&Pred](const ElementType& A, const ElementType& B) { return Pred(A.Key, B.Key); });
	}

	template <typename Predicate>
	void KeyStableSort(const Predicate& Pred)
	{
		Pairs.StableSort([&Pred](const ElementType& A, const ElementType& B) { return Pred(A.Key, B.Key); });
	}

	template <typename Predicate>
	void ValueSort(const Predicate& Pred)
	{
		Pairs.Sort([&Pred](const ElementType& A, const ElementType& B) { return Pred(A.Value, B.Value); });
	}

	template <typename Predicate>
	void ValueStableSort(const Predicate& Pred)
	{
		Pairs.StableSort([&Pred](const ElementType& A, const ElementType& B) { return Pred(A.Value, B.Value); });
	}

	template <typename Predicate>
	void SortByKey(const Predicate& Pred) { KeySort(Pred); }

	// ---- Comparison ----

	// Same pairs regardless of order (for multimaps: same values per key, in the same relative order).
	[[nodiscard]] bool OrderIndependentCompareEqual(const TMapBase& Other) const
	{
		if (Num() != Other.Num())
		{
			return false;
		}
		if constexpr (!KeyFuncs::bAllowDuplicateKeys)
		{
			for (const ElementType& Pair : Pairs)
			{
				const ValueType* OtherValue = Other.Find(Pair.Key);
				if (!OtherValue || !(*OtherValue == Pair.Value))
				{
					return false;
				}
			}
			return true;
		}
		else
		{
			for (const ElementType& Pair : Pairs)
			{
				TConstKeyIterator MineIt(*this, Pair.Key);
				TConstKeyIterator TheirsIt(Other, Pair.Key);
				for (; MineIt && TheirsIt; ++MineIt, ++TheirsIt)
				{
					if (!(MineIt.Value() == TheirsIt.Value()))
					{
						return false;
					}
				}
				if (static_cast<bool>(MineIt) != static_cast<bool>(TheirsIt))
				{
					return false;
				}
			}
			return true;
		}
	}

	// ---- Iteration ----

	[[nodiscard]] TIterator CreateIterator() { return TIterator(*this); }
	[[nodiscard]] TConstIterator CreateConstIterator() const { return TConstIterator(*this); }
	[[nodiscard]] TKeyIterator CreateKeyIterator(KeyInitType Key) { return TKeyIterator(*this, Key); }
	[[nodiscard]] TConstKeyIterator CreateConstKeyIterator(KeyInitType Key) const { return TConstKeyIterator(*this, Key); }

	auto begin() { return Pairs.begin(); }
	auto end() { return Pairs.end(); }
	auto begin() const { return Pairs.begin(); }
	auto end() const { return Pairs.end(); }

protected:
	TMapBase() = default;
	TMapBase(const TMapBase&) = default;
	TMapBase(TMapBase&&) = default;
	TMapBase& operator=(const TMapBase&) = default;
	TMapBase& operator=(TMapBase&&) = default;

	ElementSetType Pairs;
};

template <typename InKeyType, typename InValueType, typename SetAllocator, typename KeyFuncs>
class TMap : public TMapBase<InKeyType, InValueType, SetAllocator, KeyFuncs>
{
	using Super = TMapBase<InKeyType, InValueType, SetAllocator, KeyFuncs>;
	static_assert(!KeyFuncs::bAllowDuplicateKeys, "TMap cannot be instantiated with key functions that allow duplicate keys");

public:
	using typename Super::ElementType;
	using typename Super::KeyInitType;
	using typename Super::KeyType;
	using typename Super::ValueInitType;
	using typename Super::ValueType;

	TMap() = default;
	TMap(const TMap&) = default;
	TMap(TMap&&) = default;
	TMap& operator=(const TMap&) = default;
	TMap& operator=(TMap&&) = default;

	TMap(std::initializer_list<ElementType> List)
	{
		this->Reserve(static_cast<int32>(List.size()));
		for (const ElementType& Pair : List)
		{
			this->Add(Pair.Key, Pair.Value);
		}
	}

	TMap& operator=(std::initializer_list<ElementType> List)
	{
		this->Reset();
		for (const ElementType& Pair : List)
		{
			this->Add(Pair.Key, Pair.Value);
		}
		return *this;
	}

	ValueType& FindOrAdd(const KeyType& Key) { return FindOrAddImpl(Key); }
	ValueType& FindOrAdd(KeyType&& Key) { return FindOrAddImpl(MoveTempIfPossible(Key)); }
	ValueType& FindOrAdd(const KeyType& Key, const ValueType& Value) { return FindOrAddImpl(Key, Value); }
	ValueType& FindOrAdd(const KeyType& Key, ValueType&& Value) { return FindOrAddImpl(Key, MoveTempIfPossible(Value)); }
	ValueType& FindOrAdd(KeyType&& Key, const ValueType& Value) { return FindOrAddImpl(MoveTempIfPossible(Key), Value); }
	ValueType& FindOrAdd(KeyType&& Key, ValueType&& Value) { return FindOrAddImpl(MoveTempIfPossible(Key), MoveTempIfPossible(Value)); }

	[[nodiscard]] ValueType& FindChecked(KeyInitType Key)
	{
		ValueType* Value = this->Find(Key);
		checkf(Value != nullptr, TEXT("Key not found in TMap"));
		return *Value;
	}

	[[nodiscard]] const ValueType& FindChecked(KeyInitType Key) const
	{
		const ValueType* Value = this->Find(Key);
		checkf(Value != nullptr, TEXT("Key not found in TMap"));
		return *Value;
	}

	[[nodiscard]] ValueType& operator[](KeyInitType Key) { return FindChecked(Key); }
	[[nodiscard]] const ValueType& operator[](KeyInitType Key) const { return FindChecked(Key); }

	bool RemoveAndCopyValue(KeyInitType Key, ValueType& OutRemovedValue)
	{
		const FSetElementId Id = this->Pairs.FindId(Key);
		if (!Id.IsValidId())
		{
			return false;
		}
		OutRemovedValue = MoveTempIfPossible(this->Pairs[Id].Value);
		this->Pairs.Remove(Id);
		return true;
	}

	ValueType FindAndRemoveChecked(KeyInitType Key)
	{
		const FSetElementId Id = this->Pairs.FindId(Key);
		checkf(Id.IsValidId(), TEXT("Key not found in TMap"));
		ValueType Result = MoveTempIfPossible(this->Pairs[Id].Value);
		this->Pairs.Remove(Id);
		return Result;
	}

	template <typename OtherSetAllocator>
	void Append(const TMap<KeyType, ValueType, OtherSetAllocator, KeyFuncs>& Other)
	{
		this->Reserve(this->Num() + Other.Num());
		for (const ElementType& Pair : Other)
		{
			this->Add(Pair.Key, Pair.Value);
		}
	}

	template <typename OtherSetAllocator>
	void Append(TMap<KeyType, ValueType, OtherSetAllocator, KeyFuncs>&& Other)
	{
		this->Reserve(this->Num() + Other.Num());
		for (ElementType& Pair : Other)
		{
			this->Add(MoveTempIfPossible(Pair.Key), MoveTempIfPossible(Pair.Value));
		}
		Other.Reset();
	}

	template <typename Predicate>
	[[nodiscard]] TMap FilterByPredicate(Predicate Pred) const
	{
		TMap Result;
		for (const ElementType& Pair : this->Pairs)
		{
			if (Pred(Pair))
			{
				Result.Add(Pair.Key, Pair.Value);
			}
		}
		return Result;
	}

	[[nodiscard]] friend bool operator==(const TMap& A, const TMap& B) { return A.OrderIndependentCompareEqual(B); }
	[[nodiscard]] friend bool operator!=(const TMap& A, const TMap& B) { return !A.OrderIndependentCompareEqual(B); }

private:
	template <typename InitKeyType, typename... InitValueTypes>
	ValueType& FindOrAddImpl(InitKeyType&& Key, InitValueTypes&&... Value)
	{
		const uint32 KeyHash = KeyFuncs::GetKeyHash(Key);
		if (ElementType* Existing = this->Pairs.FindByHash(KeyHash, Key))
		{
			return Existing->Value;
		}
		if constexpr (sizeof...(InitValueTypes) == 0)
		{
			const FSetElementId Id = this->Pairs.EmplaceByHash(KeyHash, ElementType(static_cast<InitKeyType&&>(Key), ValueType()));
			return this->Pairs[Id].Value;
		}
		else
		{
			const FSetElementId Id = this->Pairs.EmplaceByHash(KeyHash, ElementType(static_cast<InitKeyType&&>(Key), static_cast<InitValueTypes&&>(Value)...));
			return this->Pairs[Id].Value;
		}
	}
};

template <typename KeyType, typename ValueType, typename SetAllocator, typename KeyFuncs>
class TMultiMap : public TMapBase<KeyType, ValueType, SetAllocator, KeyFuncs>
{
	using Super = TMapBase<KeyType, ValueType, SetAllocator, KeyFuncs>;
	static_assert(KeyFuncs::bAllowDuplicateKeys, "TMultiMap needs key functions that allow duplicate keys");

public:
	using typename Super::ElementType;
	using typename Super::KeyInitType;
	using typename Super::ValueInitType;

	TMultiMap() = default;

	TMultiMap(std::initializer_list<ElementType> List)
	{
		for (const ElementType& Pair : List)
		{
			this->Add(Pair.Key, Pair.Value);
		}
	}

	using Super::Num;

	[[nodiscard]] int32 Num(KeyInitType Key) const
	{
		int32 Count = 0;
		for (typename Super::TConstKeyIterator It(*this, Key); It; ++It)
		{
			++Count;
		}
		return Count;
	}

	// Values for Key in the order they were added.
	template <typename Allocator>
	void MultiFind(KeyInitType Key, TArray<ValueType, Allocator>& OutValues, bool /*bMaintainOrder*/ = false) const
	{
		for (typename Super::TConstKeyIterator It(*this, Key); It; ++It)
		{
			OutValues.Add(It.Value());
		}
	}

	template <typename Allocator>
	void MultiFindPointer(KeyInitType Key, TArray<const ValueType*, Allocator>& OutValues, bool /*bMaintainOrder*/ = false) const
	{
		for (typename Super::TConstKeyIterator It(*this, Key); It; ++It)
		{
			OutValues.Add(&It.Value());
		}
	}

	template <typename Allocator>
	void MultiFindPointer(KeyInitType Key, TArray<ValueType*, Allocator>& OutValues, bool /*bMaintainOrder*/ = false)
	{
		for (typename Super::TKeyIterator It(*this, Key); It; ++It)
		{
			OutValues.Add(&It.Value());
		}
	}

	ValueType& AddUnique(const KeyType& InKey, const ValueType& InValue)
	{
		if (ValueType* Found = FindPair(InKey, InValue))
		{
			return *Found;
		}
		return this->Add(InKey, InValue);
	}

	using Super::Remove;

	int32 Remove(KeyInitType InKey, ValueInitType InValue)
	{
		int32 NumRemoved = 0;
		for (typename Super::TKeyIterator It(*this, InKey); It; ++It)
		{
			if (It.Value() == InValue)
			{
				It.RemoveCurrent();
				++NumRemoved;
			}
		}
		return NumRemoved;
	}

	int32 RemoveSingle(KeyInitType InKey, ValueInitType InValue)
	{
		for (typename Super::TKeyIterator It(*this, InKey); It; ++It)
		{
			if (It.Value() == InValue)
			{
				It.RemoveCurrent();
				return 1;
			}
		}
		return 0;
	}

	[[nodiscard]] ValueType* FindPair(KeyInitType Key, ValueInitType Value)
	{
		for (typename Super::TKeyIterator It(*this, Key); It; ++It)
		{
			if (It.Value() == Value)
			{
				return &It.Value();
			}
		}
		return nullptr;
	}

	[[nodiscard]] const ValueType* FindPair(KeyInitType Key, ValueInitType Value) const
	{
		for (typename Super::TConstKeyIterator It(*this, Key); It; ++It)
		{
			if (It.Value() == Value)
			{
				return &It.Value();
			}
		}
		return nullptr;
	}
};
