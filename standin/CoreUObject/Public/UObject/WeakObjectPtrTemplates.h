// Stand-in for the engine's UObject/WeakObjectPtrTemplates.h: TWeakObjectPtr, the typed FWeakObjectPtr.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "UObject/WeakObjectPtr.h"

#include <type_traits>

// Laid out as an FWeakObjectPtr, so a weak object property reads any TWeakObjectPtr's memory.
template <typename T = UObject>
class TWeakObjectPtr
{
public:
	using ElementType = T;

	TWeakObjectPtr() = default;
	TWeakObjectPtr(std::nullptr_t) {}
	template <typename U>
		requires std::is_convertible_v<U*, const T*>
	TWeakObjectPtr(U* InObject) : Weak(static_cast<const UObject*>(static_cast<const T*>(InObject)))
	{
	}
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TWeakObjectPtr(const TWeakObjectPtr<U>& Other) : Weak(Other.GetWeakPtr())
	{
	}

	T* Get(bool bEvenIfGarbage) const { return static_cast<T*>(Weak.Get(bEvenIfGarbage)); }
	T* Get() const { return static_cast<T*>(Weak.Get()); }
	bool IsValid(bool bEvenIfGarbage, bool bThreadsafeTest = false) const { return Weak.IsValid(bEvenIfGarbage, bThreadsafeTest); }
	bool IsValid() const { return Weak.IsValid(); }
	bool IsStale(bool bIncludingGarbage = true, bool bThreadsafeTest = false) const { return Weak.IsStale(bIncludingGarbage, bThreadsafeTest); }
	bool IsExplicitlyNull() const { return Weak.IsExplicitlyNull(); }
	void Reset() { Weak.Reset(); }
	T* operator->() const { return Get(); }
	T& operator*() const { return *Get(); }
	explicit operator bool() const { return IsValid(); }
	bool operator==(const TWeakObjectPtr& Other) const { return Weak == Other.Weak; }
	bool operator!=(const TWeakObjectPtr& Other) const { return Weak != Other.Weak; }

	const FWeakObjectPtr& GetWeakPtr() const { return Weak; }

private:
	FWeakObjectPtr Weak;
};

template <typename T>
uint32 GetTypeHash(const TWeakObjectPtr<T>& Ptr)
{
	return GetTypeHash(Ptr.GetWeakPtr());
}
