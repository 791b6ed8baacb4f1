// Stand-in for the engine's UObject/StrongObjectPtr.h: a reference that keeps an object from garbage
// collection while it lives, with the engine's API.
#pragma once

#include "CoreMinimal.h"

class UObject;

namespace StandIn::Private
{
	// Counted holds the collector treats as roots.
	COREUOBJECT_API void AddStrongReference(const UObject* Object);
	COREUOBJECT_API void ReleaseStrongReference(const UObject* Object);
}

template <typename ObjectType>
class TStrongObjectPtr
{
public:
	TStrongObjectPtr() = default;
	explicit TStrongObjectPtr(ObjectType* InObject) : Object(InObject) { Hold(); }
	TStrongObjectPtr(const TStrongObjectPtr& Other) : Object(Other.Object) { Hold(); }
	TStrongObjectPtr& operator=(const TStrongObjectPtr& Other)
	{
		if (this != &Other)
		{
			Reset(Other.Object);
		}
		return *this;
	}
	~TStrongObjectPtr() { Release(); }

	ObjectType* Get() const { return Object; }
	ObjectType* operator->() const { return Object; }
	bool IsValid() const { return Object != nullptr; }
	explicit operator bool() const { return IsValid(); }
	void Reset(ObjectType* InObject = nullptr)
	{
		if (InObject == Object)
		{
			return;
		}
		Release();
		Object = InObject;
		Hold();
	}

private:
	void Hold()
	{
		if (Object)
		{
			StandIn::Private::AddStrongReference(reinterpret_cast<const UObject*>(Object));
		}
	}

	void Release()
	{
		if (Object)
		{
			StandIn::Private::ReleaseStrongReference(reinterpret_cast<const UObject*>(Object));
		}
	}

	ObjectType* Object = nullptr;
};
