// Stand-in for the engine's UObject/LazyObjectPtr.h: FLazyObjectPtr and TLazyObjectPtr. The engine finds the
// object again by a persistent id; the stand-in keeps a weak pointer, so it reads null once the object is gone.
#pragma once

#include "CoreMinimal.h"
#include "UObject/WeakObjectPtr.h"

struct COREUOBJECT_API FLazyObjectPtr
{
	FLazyObjectPtr() = default;
	FLazyObjectPtr(std::nullptr_t) {}
	FLazyObjectPtr(const UObject* InObject) : Weak(InObject) {}

	FLazyObjectPtr& operator=(const UObject* InObject)
	{
		Weak = InObject;
		return *this;
	}

	UObject* Get() const { return Weak.Get(); }
	bool IsValid() const { return Weak.IsValid(); }
	bool IsNull() const { return Weak.IsExplicitlyNull(); }
	// Set, but its object is not in memory.
	bool IsPending() const { return Weak.IsStale(); }
	void Reset() { Weak.Reset(); }

	bool operator==(const FLazyObjectPtr& Other) const { return Weak == Other.Weak; }
	bool operator!=(const FLazyObjectPtr& Other) const { return Weak != Other.Weak; }
	friend uint32 GetTypeHash(const FLazyObjectPtr& Ptr) { return GetTypeHash(Ptr.Weak); }

private:
	FWeakObjectPtr Weak;
};

// Laid out as an FLazyObjectPtr.
template <typename T = UObject>
class TLazyObjectPtr
{
public:
	using ElementType = T;

	TLazyObjectPtr() = default;
	TLazyObjectPtr(std::nullptr_t) {}
	template <typename U>
		requires std::is_convertible_v<U*, const T*>
	TLazyObjectPtr(U* InObject) : Lazy(static_cast<const UObject*>(static_cast<const T*>(InObject)))
	{
	}

	T* Get() const { return static_cast<T*>(Lazy.Get()); }
	bool IsValid() const { return Lazy.IsValid(); }
	bool IsNull() const { return Lazy.IsNull(); }
	bool IsPending() const { return Lazy.IsPending(); }
	void Reset() { Lazy.Reset(); }
	T* operator->() const { return Get(); }
	explicit operator bool() const { return IsValid(); }
	bool operator==(const TLazyObjectPtr& Other) const { return Lazy == Other.Lazy; }

	const FLazyObjectPtr& GetLazyPtr() const { return Lazy; }

private:
	FLazyObjectPtr Lazy;
};
