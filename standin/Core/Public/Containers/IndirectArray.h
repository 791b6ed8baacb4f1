// Stand-in for the engine's Containers/IndirectArray.h: TIndirectArray, an array that owns its elements
// through pointers, so an element keeps its address while others are added or removed.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Misc/AssertionMacros.h"

#include <iterator>

template <typename T>
class TIndirectArray
{
public:
	template <typename ElementType, typename PointerIterator>
	class TDereferencingIterator
	{
	public:
		using iterator_category = std::forward_iterator_tag;
		using value_type = ElementType;
		using difference_type = std::ptrdiff_t;
		using pointer = ElementType*;
		using reference = ElementType&;

		explicit TDereferencingIterator(PointerIterator InIt) : It(InIt) {}
		ElementType& operator*() const { return **It; }
		ElementType* operator->() const { return *It; }
		TDereferencingIterator& operator++() { ++It; return *this; }
		bool operator==(const TDereferencingIterator& Other) const { return It == Other.It; }
		bool operator!=(const TDereferencingIterator& Other) const { return It != Other.It; }

	private:
		PointerIterator It;
	};

	TIndirectArray() = default;
	TIndirectArray(const TIndirectArray&) = delete;
	TIndirectArray& operator=(const TIndirectArray&) = delete;
	~TIndirectArray() { Empty(); }

	int32 Num() const { return Pointers.Num(); }
	bool IsValidIndex(int32 Index) const { return Pointers.IsValidIndex(Index); }

	T& operator[](int32 Index) { return *Pointers[Index]; }
	const T& operator[](int32 Index) const { return *Pointers[Index]; }

	// Takes ownership of Item (made with new).
	int32 Add(T* Item) { return Pointers.Add(Item); }

	void RemoveAt(int32 Index, int32 Count = 1)
	{
		check(Index >= 0 && Count >= 0 && Index + Count <= Pointers.Num());
		for (int32 Offset = 0; Offset < Count; ++Offset)
		{
			delete Pointers[Index + Offset];
		}
		Pointers.RemoveAt(Index, Count);
	}

	void Empty()
	{
		for (T* Item : Pointers)
		{
			delete Item;
		}
		Pointers.Empty();
	}

	auto begin() { return TDereferencingIterator<T, T**>(Pointers.GetData()); }
	auto end() { return TDereferencingIterator<T, T**>(Pointers.GetData() + Pointers.Num()); }
	auto begin() const { return TDereferencingIterator<const T, T* const*>(Pointers.GetData()); }
	auto end() const { return TDereferencingIterator<const T, T* const*>(Pointers.GetData() + Pointers.Num()); }

private:
	TArray<T*> Pointers;
};
