// Stand-in for the engine's UObject/WeakObjectPtr.h: FWeakObjectPtr, an object pointer that reads as null once
// its object is gone, and, unless asked otherwise, once it is marked garbage (a deleted asset that is not yet
// collected), as the engine's does.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

#include <cstddef>

class UObject;

namespace StandIn::Private
{
	// Whether the object is still alive (not freed by the collector or StandIn::DestroyObject).
	COREUOBJECT_API bool IsObjectAlive(const UObject* Object);
	// Whether the object built as number Serial is still alive at that address (a freed object's address may
	// go to a new one, as the engine reuses an object's index).
	COREUOBJECT_API bool IsObjectAlive(const UObject* Object, uint64 Serial);
	COREUOBJECT_API uint64 SerialOf(const UObject* Object);
	COREUOBJECT_API bool IsObjectGarbage(const UObject* Object);
}

struct COREUOBJECT_API FWeakObjectPtr
{
	FWeakObjectPtr() = default;
	FWeakObjectPtr(std::nullptr_t) {}
	FWeakObjectPtr(const UObject* InObject) : Object(const_cast<UObject*>(InObject)), Serial(StandIn::Private::SerialOf(InObject)) {}

	FWeakObjectPtr& operator=(const UObject* InObject)
	{
		Object = const_cast<UObject*>(InObject);
		Serial = StandIn::Private::SerialOf(InObject);
		return *this;
	}

	UObject* Get(bool bEvenIfGarbage) const
	{
		return Object && StandIn::Private::IsObjectAlive(Object, Serial) && (bEvenIfGarbage || !StandIn::Private::IsObjectGarbage(Object)) ? Object
																														   : nullptr;
	}
	UObject* Get() const { return Get(false); }
	bool IsValid(bool bEvenIfGarbage, bool bThreadsafeTest = false) const { return Get(bEvenIfGarbage) != nullptr; }
	bool IsValid() const { return Get() != nullptr; }
	// Set once, and its object is gone (or, bIncludingGarbage, marked garbage).
	bool IsStale(bool bIncludingGarbage = true, bool bThreadsafeTest = false) const { return Object && !IsValid(!bIncludingGarbage); }
	bool IsExplicitlyNull() const { return Object == nullptr; }
	void Reset()
	{
		Object = nullptr;
		Serial = 0;
	}

	bool operator==(const FWeakObjectPtr& Other) const { return Object == Other.Object && Serial == Other.Serial; }
	bool operator!=(const FWeakObjectPtr& Other) const { return !(*this == Other); }

	friend uint32 GetTypeHash(const FWeakObjectPtr& Ptr) { return GetTypeHash(static_cast<const void*>(Ptr.Object)); }

private:
	UObject* Object = nullptr;
	uint64 Serial = 0;
};

#include "UObject/WeakObjectPtrTemplates.h"
