// Stand-in for the engine's UObject/StrongObjectPtr.h: a reference that keeps an object from garbage
// collection. The stand-in has no collector, so it is a plain owner-less pointer with the engine's API.
#pragma once

#include "CoreMinimal.h"

template <typename ObjectType>
class TStrongObjectPtr
{
public:
	TStrongObjectPtr() = default;
	explicit TStrongObjectPtr(ObjectType* InObject) : Object(InObject) {}

	ObjectType* Get() const { return Object; }
	ObjectType* operator->() const { return Object; }
	bool IsValid() const { return Object != nullptr; }
	explicit operator bool() const { return IsValid(); }
	void Reset(ObjectType* InObject = nullptr) { Object = InObject; }

private:
	ObjectType* Object = nullptr;
};
