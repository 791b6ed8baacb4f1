// Stand-in for the engine's UObject/SoftObjectPtr.h: FSoftObjectPtr (a soft path plus a cached weak pointer),
// TSoftObjectPtr and TSoftClassPtr.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Class.h"
#include "UObject/Object.h"
#include "UObject/SoftObjectPath.h"
#include "UObject/WeakObjectPtr.h"

#include <type_traits>

struct COREUOBJECT_API FSoftObjectPtr
{
	FSoftObjectPtr() = default;
	FSoftObjectPtr(std::nullptr_t) {}
	explicit FSoftObjectPtr(const FSoftObjectPath& InPath) : ObjectID(InPath) {}
	FSoftObjectPtr(const UObject* InObject) { *this = InObject; }

	FSoftObjectPtr& operator=(const UObject* InObject);
	FSoftObjectPtr& operator=(const FSoftObjectPath& InPath)
	{
		WeakPtr.Reset();
		ObjectID = InPath;
		return *this;
	}
	FSoftObjectPtr& operator=(std::nullptr_t)
	{
		Reset();
		return *this;
	}

	// The object when it is in memory (found by its path and remembered), else null; never loads.
	UObject* Get() const;
	UObject* LoadSynchronous() const;
	const FSoftObjectPath& GetUniqueID() const { return ObjectID; }
	const FSoftObjectPath& ToSoftObjectPath() const { return ObjectID; }
	FString ToString() const { return ObjectID.ToString(); }
	FString GetLongPackageName() const { return ObjectID.GetLongPackageName(); }
	FString GetAssetName() const { return ObjectID.GetAssetName(); }

	bool IsNull() const { return !ObjectID.IsValid(); }
	bool IsValid() const { return Get() != nullptr; }
	// Has a path whose object is not in memory.
	bool IsPending() const { return !IsNull() && !IsValid(); }
	bool IsStale() const { return WeakPtr.IsStale(); }
	void Reset()
	{
		WeakPtr.Reset();
		ObjectID.Reset();
	}

	bool operator==(const FSoftObjectPtr& Other) const { return ObjectID == Other.ObjectID; }
	bool operator!=(const FSoftObjectPtr& Other) const { return !(*this == Other); }
	friend uint32 GetTypeHash(const FSoftObjectPtr& Ptr) { return GetTypeHash(Ptr.ObjectID); }

private:
	mutable FWeakObjectPtr WeakPtr;
	FSoftObjectPath ObjectID;
};

// Laid out as an FSoftObjectPtr, so a soft object property reads any TSoftObjectPtr's memory.
template <typename T = UObject>
class TSoftObjectPtr
{
public:
	using ElementType = T;

	TSoftObjectPtr() = default;
	TSoftObjectPtr(std::nullptr_t) {}
	explicit TSoftObjectPtr(const FSoftObjectPath& InPath) : SoftObjectPtr(InPath) {}
	template <typename U>
		requires std::is_convertible_v<U*, const T*>
	TSoftObjectPtr(U* InObject) : SoftObjectPtr(static_cast<const UObject*>(static_cast<const T*>(InObject)))
	{
	}
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TSoftObjectPtr(const TSoftObjectPtr<U>& Other) : SoftObjectPtr(Other.GetUniqueID())
	{
	}

	TSoftObjectPtr& operator=(const FSoftObjectPath& InPath)
	{
		SoftObjectPtr = InPath;
		return *this;
	}
	template <typename U>
		requires std::is_convertible_v<U*, const T*>
	TSoftObjectPtr& operator=(U* InObject)
	{
		SoftObjectPtr = static_cast<const UObject*>(static_cast<const T*>(InObject));
		return *this;
	}
	TSoftObjectPtr& operator=(std::nullptr_t)
	{
		SoftObjectPtr.Reset();
		return *this;
	}

	T* Get() const { return Cast<T>(SoftObjectPtr.Get()); }
	T* LoadSynchronous() const { return Cast<T>(SoftObjectPtr.LoadSynchronous()); }
	T* operator->() const { return Get(); }
	explicit operator bool() const { return IsValid(); }
	const FSoftObjectPath& ToSoftObjectPath() const { return SoftObjectPtr.ToSoftObjectPath(); }
	const FSoftObjectPath& GetUniqueID() const { return SoftObjectPtr.GetUniqueID(); }
	FString ToString() const { return SoftObjectPtr.ToString(); }
	FString GetLongPackageName() const { return SoftObjectPtr.GetLongPackageName(); }
	FString GetAssetName() const { return SoftObjectPtr.GetAssetName(); }
	bool IsNull() const { return SoftObjectPtr.IsNull(); }
	bool IsValid() const { return Get() != nullptr; }
	bool IsPending() const { return SoftObjectPtr.IsPending(); }
	void Reset() { SoftObjectPtr.Reset(); }
	bool operator==(const TSoftObjectPtr& Other) const { return SoftObjectPtr == Other.SoftObjectPtr; }

private:
	FSoftObjectPtr SoftObjectPtr;
};

template <typename T>
uint32 GetTypeHash(const TSoftObjectPtr<T>& Ptr)
{
	return GetTypeHash(Ptr.GetUniqueID());
}

// A soft reference to a class that is T or a child of it; laid out as an FSoftObjectPtr.
template <typename T = UObject>
class TSoftClassPtr
{
public:
	using ElementType = T;

	TSoftClassPtr() = default;
	TSoftClassPtr(std::nullptr_t) {}
	explicit TSoftClassPtr(const FSoftObjectPath& InPath) : SoftObjectPtr(InPath) {}
	TSoftClassPtr(const UClass* InClass) : SoftObjectPtr(static_cast<const UObject*>(InClass)) {}

	TSoftClassPtr& operator=(const UClass* InClass)
	{
		SoftObjectPtr = static_cast<const UObject*>(InClass);
		return *this;
	}
	TSoftClassPtr& operator=(const FSoftObjectPath& InPath)
	{
		SoftObjectPtr = InPath;
		return *this;
	}

	// The class when it is in memory and a T, else null.
	UClass* Get() const { return Checked(Cast<UClass>(SoftObjectPtr.Get())); }
	UClass* LoadSynchronous() const { return Checked(Cast<UClass>(SoftObjectPtr.LoadSynchronous())); }
	const FSoftObjectPath& ToSoftObjectPath() const { return SoftObjectPtr.ToSoftObjectPath(); }
	const FSoftObjectPath& GetUniqueID() const { return SoftObjectPtr.GetUniqueID(); }
	FString ToString() const { return SoftObjectPtr.ToString(); }
	bool IsNull() const { return SoftObjectPtr.IsNull(); }
	bool IsValid() const { return Get() != nullptr; }
	bool IsPending() const { return SoftObjectPtr.IsPending(); }
	void Reset() { SoftObjectPtr.Reset(); }
	bool operator==(const TSoftClassPtr& Other) const { return SoftObjectPtr == Other.SoftObjectPtr; }

private:
	static UClass* Checked(UClass* Class) { return Class && Class->IsChildOf(T::StaticClass()) ? Class : nullptr; }

	FSoftObjectPtr SoftObjectPtr;
};
