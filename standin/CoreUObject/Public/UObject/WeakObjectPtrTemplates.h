// Stand-in for the engine's UObject/WeakObjectPtrTemplates.h: TWeakObjectPtr, a pointer that reads as null once its object is gone.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

namespace StandIn::Private
{
	// Whether the object is still alive (not destroyed through StandIn::DestroyObject).
	COREUOBJECT_API bool IsObjectAlive(const UObject* Object);
}

template <typename T = UObject>
class TWeakObjectPtr
{
public:
	TWeakObjectPtr() = default;
	TWeakObjectPtr(std::nullptr_t) {}
	TWeakObjectPtr(const T* InObject)
		: Object(const_cast<T*>(InObject))
	{
	}
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TWeakObjectPtr(const TWeakObjectPtr<U>& Other)
		: Object(Other.Get())
	{
	}

	T* Get() const { return Object && StandIn::Private::IsObjectAlive(Object) ? Object : nullptr; }
	bool IsValid() const { return Get() != nullptr; }
	bool IsStale() const { return Object && !IsValid(); }
	void Reset() { Object = nullptr; }
	T* operator->() const { return Get(); }
	T& operator*() const { return *Get(); }
	explicit operator bool() const { return IsValid(); }
	bool operator==(const TWeakObjectPtr& Other) const { return Object == Other.Object; }
	bool operator!=(const TWeakObjectPtr& Other) const { return Object != Other.Object; }

private:
	T* Object = nullptr;
};

template <typename T>
uint32 GetTypeHash(const TWeakObjectPtr<T>& Ptr)
{
	return GetTypeHash(static_cast<const void*>(Ptr.Get()));
}
