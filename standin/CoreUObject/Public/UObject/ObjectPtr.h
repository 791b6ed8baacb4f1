// Stand-in for the engine's UObject/ObjectPtr.h: TObjectPtr, the engine's wrapper of an object pointer member.
#pragma once

#include "CoreMinimal.h"

#include <cstddef>
#include <type_traits>

// Laid out as a raw T*: reflection reads an object property's memory either way.
template <typename T>
class TObjectPtr
{
public:
	using ElementType = T;

	TObjectPtr() = default;
	TObjectPtr(std::nullptr_t) {}
	TObjectPtr(T* InObject) : Object(InObject) {}
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TObjectPtr(const TObjectPtr<U>& Other) : Object(Other.Get())
	{
	}

	TObjectPtr& operator=(T* InObject)
	{
		Object = InObject;
		return *this;
	}
	TObjectPtr& operator=(std::nullptr_t)
	{
		Object = nullptr;
		return *this;
	}

	T* Get() const { return Object; }
	operator T*() const { return Object; }
	T* operator->() const { return Object; }
	T& operator*() const { return *Object; }
	explicit operator bool() const { return Object != nullptr; }
	bool operator!() const { return Object == nullptr; }

	friend bool operator==(const TObjectPtr& A, const TObjectPtr& B) { return A.Object == B.Object; }
	friend bool operator==(const TObjectPtr& A, std::nullptr_t) { return A.Object == nullptr; }
	// Any pointer of the class or a related one compares directly, so no comparison needs the
	// conversion to T* (which would leave two equally good candidates).
	template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, const T*> || std::is_convertible_v<T*, const U*>>>
	friend bool operator==(const TObjectPtr& A, U* B)
	{
		return A.Object == B;
	}

private:
	T* Object = nullptr;
};

template <typename T>
uint32 GetTypeHash(const TObjectPtr<T>& Ptr)
{
	return GetTypeHash(static_cast<const void*>(Ptr.Get()));
}

template <typename T>
T* ToRawPtr(const TObjectPtr<T>& Ptr)
{
	return Ptr.Get();
}

template <typename T>
T* ToRawPtr(T* Ptr)
{
	return Ptr;
}

template <typename T>
struct TIsTObjectPtr : std::false_type
{
};
template <typename T>
struct TIsTObjectPtr<TObjectPtr<T>> : std::true_type
{
	using ElementType = T;
};
