// Stand-in for the engine's UObject/WeakObjectPtr.h: FWeakObjectPtr, an object pointer that reads as null once
// its object is gone.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

#include <cstddef>

class UObject;

namespace StandIn::Private
{
	// Whether the object is still alive (not destroyed through StandIn::DestroyObject).
	COREUOBJECT_API bool IsObjectAlive(const UObject* Object);
}

struct COREUOBJECT_API FWeakObjectPtr
{
	FWeakObjectPtr() = default;
	FWeakObjectPtr(std::nullptr_t) {}
	FWeakObjectPtr(const UObject* InObject) : Object(const_cast<UObject*>(InObject)) {}

	FWeakObjectPtr& operator=(const UObject* InObject)
	{
		Object = const_cast<UObject*>(InObject);
		return *this;
	}

	UObject* Get() const { return Object && StandIn::Private::IsObjectAlive(Object) ? Object : nullptr; }
	bool IsValid() const { return Get() != nullptr; }
	// Set once, and its object is gone.
	bool IsStale() const { return Object && !IsValid(); }
	bool IsExplicitlyNull() const { return Object == nullptr; }
	void Reset() { Object = nullptr; }

	bool operator==(const FWeakObjectPtr& Other) const { return Object == Other.Object; }
	bool operator!=(const FWeakObjectPtr& Other) const { return Object != Other.Object; }

	friend uint32 GetTypeHash(const FWeakObjectPtr& Ptr) { return GetTypeHash(static_cast<const void*>(Ptr.Object)); }

private:
	UObject* Object = nullptr;
};

#include "UObject/WeakObjectPtrTemplates.h"
