// Stand-in for the engine's Templates/SubclassOf.h: TSubclassOf, a class pointer restricted to T and its children.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Class.h"
#include "UObject/ObjectPtr.h"

// Laid out as a UClass pointer. Any class can be stored; reading gives null unless it is T or a child.
template <typename T>
class TSubclassOf
{
public:
	using ElementType = T;

	TSubclassOf() = default;
	TSubclassOf(std::nullptr_t) {}
	TSubclassOf(UClass* From) : Class(From) {}
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TSubclassOf(const TSubclassOf<U>& Other) : Class(Other.Get())
	{
	}

	TSubclassOf& operator=(UClass* From)
	{
		Class = From;
		return *this;
	}

	UClass* Get() const
	{
		UClass* Result = Class.Get();
		return Result && Result->IsChildOf(T::StaticClass()) ? Result : nullptr;
	}
	operator UClass*() const { return Get(); }
	UClass* operator->() const { return Get(); }
	UClass& operator*() const { return *Get(); }
	T* GetDefaultObject() const
	{
		UClass* Result = Get();
		return Result ? Result->template GetDefaultObject<T>() : nullptr;
	}

	friend uint32 GetTypeHash(const TSubclassOf& Subclass) { return GetTypeHash(Subclass.Class); }

private:
	TObjectPtr<UClass> Class;
};
