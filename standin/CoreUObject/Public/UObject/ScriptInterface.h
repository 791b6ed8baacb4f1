// Stand-in for the engine's UObject/ScriptInterface.h: FScriptInterface (an object and its interface pointer)
// and TScriptInterface.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectPtr.h"

#include <type_traits>

class UObject;

class FScriptInterface
{
public:
	FScriptInterface() = default;
	FScriptInterface(UObject* InObjectPointer, void* InInterfacePointer) : ObjectPointer(InObjectPointer), InterfacePointer(InInterfacePointer) {}

	UObject* GetObject() const { return ObjectPointer.Get(); }
	TObjectPtr<UObject>& GetObjectRef() { return ObjectPointer; }
	void* GetInterface() const { return ObjectPointer ? InterfacePointer : nullptr; }
	void SetObject(UObject* InObjectPointer)
	{
		ObjectPointer = InObjectPointer;
		if (!InObjectPointer)
		{
			InterfacePointer = nullptr;
		}
	}
	void SetInterface(void* InInterfacePointer) { InterfacePointer = InInterfacePointer; }

	explicit operator bool() const { return GetInterface() != nullptr; }
	bool operator==(const FScriptInterface& Other) const
	{
		return GetInterface() == Other.GetInterface() && ObjectPointer == Other.ObjectPointer;
	}
	bool operator!=(const FScriptInterface& Other) const { return !(*this == Other); }
	friend uint32 GetTypeHash(const FScriptInterface& Interface) { return GetTypeHash(Interface.ObjectPointer); }

private:
	TObjectPtr<UObject> ObjectPointer;
	void* InterfacePointer = nullptr;
};

// Laid out as an FScriptInterface.
template <typename InterfaceType>
class TScriptInterface : public FScriptInterface
{
public:
	TScriptInterface() = default;
	TScriptInterface(std::nullptr_t) {}
	// An object of a C++ type that implements the interface.
	template <typename U>
		requires std::is_convertible_v<U*, InterfaceType*>
	TScriptInterface(U* Source) : FScriptInterface(Source, static_cast<InterfaceType*>(Source))
	{
	}

	InterfaceType* GetInterface() const { return static_cast<InterfaceType*>(FScriptInterface::GetInterface()); }
	InterfaceType* operator->() const { return GetInterface(); }
	InterfaceType& operator*() const { return *GetInterface(); }
};
