// Stand-in for the engine's UObject/UObjectGlobals.h: creating and finding objects, class default objects, FObjectInitializer.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"
#include "UObject/Object.h"
#include "UObject/Class.h"
#include "UObject/ObjectPtr.h"
#include "UObject/Package.h"

// What a constructor is told about the object it builds.
class COREUOBJECT_API FObjectInitializer
{
public:
	FObjectInitializer(UObject* InObj, UClass* InClass)
		: Obj(InObj)
		, Class(InClass)
	{
	}

	// The initializer of the object under construction (an empty one outside constructors).
	static const FObjectInitializer& Get();

	UObject* GetObj() const { return Obj; }
	UClass* GetClass() const { return Class; }

private:
	UObject* Obj;
	UClass* Class;
};

COREUOBJECT_API UPackage* GetTransientPackage();

// What the collector and the reference searches are told about each reference an object holds: its
// registered properties, and what its class's AddReferencedObjects reports. A handler may set the reference
// to another object or to null.
class COREUOBJECT_API FReferenceCollector
{
public:
	virtual ~FReferenceCollector() = default;

	virtual void HandleObjectReference(UObject*& InObject, const UObject* InReferencingObject, const FProperty* InReferencingProperty) = 0;

	template <class UObjectType>
	void AddReferencedObject(UObjectType*& Object, const UObject* ReferencingObject = nullptr, const FProperty* ReferencingProperty = nullptr)
	{
		HandleObjectReference(*reinterpret_cast<UObject**>(&Object), ReferencingObject, ReferencingProperty);
	}

	template <class UObjectType>
	void AddReferencedObject(TObjectPtr<UObjectType>& Object, const UObject* ReferencingObject = nullptr, const FProperty* ReferencingProperty = nullptr)
	{
		UObject* Value = Object.Get();
		HandleObjectReference(Value, ReferencingObject, ReferencingProperty);
		Object = static_cast<UObjectType*>(Value);
	}

	template <class UObjectType>
	void AddReferencedObjects(TArray<UObjectType*>& ObjectArray, const UObject* ReferencingObject = nullptr, const FProperty* ReferencingProperty = nullptr)
	{
		for (UObjectType*& Object : ObjectArray)
		{
			AddReferencedObject(Object, ReferencingObject, ReferencingProperty);
		}
	}

	template <class UObjectType>
	void AddReferencedObjects(TArray<TObjectPtr<UObjectType>>& ObjectArray, const UObject* ReferencingObject = nullptr,
		const FProperty* ReferencingProperty = nullptr)
	{
		for (TObjectPtr<UObjectType>& Object : ObjectArray)
		{
			AddReferencedObject(Object, ReferencingObject, ReferencingProperty);
		}
	}

	// A set's elements are its keys: they are reported as they are, never changed.
	template <class UObjectType>
	void AddReferencedObjects(TSet<UObjectType*>& ObjectSet, const UObject* ReferencingObject = nullptr, const FProperty* ReferencingProperty = nullptr)
	{
		for (UObjectType* Object : ObjectSet)
		{
			UObject* Value = Object;
			HandleObjectReference(Value, ReferencingObject, ReferencingProperty);
		}
	}
};

// The engine's usual keep flags: in the editor, assets stay loaded while nothing refers to them.
#define GARBAGE_COLLECTION_KEEPFLAGS (GIsEditor ? RF_Standalone : RF_NoFlags)

// Frees the objects marked garbage (destroyed actors, deleted or replaced assets, and what is inside them)
// that nothing keeps: not rooted, held by no object that is not garbage itself (through its registered
// properties or what its class reports), nor by the undo buffer. References held elsewhere are not seen;
// see the stand-in's README. KeepFlags and bPerformFullPurge change nothing here: objects that are not
// garbage stay, referenced or not.
COREUOBJECT_API void CollectGarbage(EObjectFlags KeepFlags, bool bPerformFullPurge = true);
// Whether anything refers to Res (with bCheckSubObjects, to it or what is inside it): an object that is not
// garbage, through a registered property or a reported reference; or the object is rooted. FoundReferences
// lists the referencers outside Res and those inside it.
COREUOBJECT_API bool IsReferenced(UObject*& Res, EObjectFlags KeepFlags, EInternalObjectFlags InternalKeepFlags, bool bCheckSubObjects = false,
	FReferencerInformationList* FoundReferences = nullptr);
namespace StandIn
{
	COREUOBJECT_API int32 GetGarbageCollectionCount();
	// How many objects CollectGarbage has freed in this process.
	COREUOBJECT_API int32 GetFreedObjectCount();
}
// The package of that name ("/Script/TessaronCore"), created empty in memory when it is not loaded (its
// file, if any, is not read). A null name makes a unique one under /Temp/.
COREUOBJECT_API UPackage* CreatePackage(const TCHAR* PackageName);
// The loaded package of that name, else null (never loads).
COREUOBJECT_API UPackage* FindPackage(UObject* InOuter, const TCHAR* PackageName);

// Finds an object by class, outer and name; with no outer, Name may be a full path
// ("/Script/TessaronCore.TessaronSettings"). ExactClass refuses subclasses of Class.
COREUOBJECT_API UObject* StaticFindObject(UClass* Class, UObject* InOuter, const TCHAR* Name, bool ExactClass = false);
COREUOBJECT_API UObject* StaticFindObject(UClass* Class, const FString& PathName, bool ExactClass = false);
COREUOBJECT_API UObject* StaticFindObjectFast(UClass* Class, UObject* InOuter, FName InName, bool ExactClass = false);
// The first object of the class whose short name or path is Name.
COREUOBJECT_API UObject* StaticFindFirstObject(UClass* Class, const TCHAR* Name);

template <typename T>
T* FindObject(UObject* Outer, const TCHAR* Name, bool ExactClass = false)
{
	return static_cast<T*>(StaticFindObject(T::StaticClass(), Outer, Name, ExactClass));
}

template <typename T>
T* FindObject(const FString& PathName, bool ExactClass = false)
{
	return static_cast<T*>(StaticFindObject(T::StaticClass(), PathName, ExactClass));
}

template <typename T>
T* FindObjectChecked(UObject* Outer, const TCHAR* Name, bool ExactClass = false)
{
	T* Result = FindObject<T>(Outer, Name, ExactClass);
	check(Result);
	return Result;
}


enum class EFindFirstObjectOptions : uint8
{
	None = 0,
	ExactClass = 1 << 1,
	NativeFirst = 1 << 2,
	EnsureIfAmbiguous = 1 << 3,
};
ENUM_CLASS_FLAGS(EFindFirstObjectOptions)

template <typename T>
T* FindFirstObject(const TCHAR* Name, EFindFirstObjectOptions Options = EFindFirstObjectOptions::None)
{
	return static_cast<T*>(StaticFindFirstObject(T::StaticClass(), Name));
}

class UPackageMap;
class FLinkerInstancingContext;

// Builds an object of Class (a subclass of the C++ type): constructor, property values copied from the class
// default object, then PostInitProperties. A null name gets a unique "<Class>_<N>".
COREUOBJECT_API UObject* StaticConstructObject(UClass* Class, UObject* InOuter, FName Name = NAME_None, EObjectFlags SetFlags = RF_NoFlags);

template <typename T>
T* NewObject(UObject* Outer, UClass* Class, FName Name = NAME_None, EObjectFlags Flags = RF_NoFlags)
{
	check(Class && Class->IsChildOf(T::StaticClass()));
	return static_cast<T*>(StaticConstructObject(Class, Outer, Name, Flags));
}

template <typename T>
T* NewObject(UObject* Outer = (UObject*)GetTransientPackage())
{
	return static_cast<T*>(StaticConstructObject(T::StaticClass(), Outer, NAME_None, RF_NoFlags));
}

template <typename T>
T* NewObject(UObject* Outer, FName Name, EObjectFlags Flags = RF_NoFlags)
{
	return static_cast<T*>(StaticConstructObject(T::StaticClass(), Outer, Name, Flags));
}

// A new object of SourceObject's class in Outer under Name whose reflected property values are copied from
// SourceObject. The stand-in copies values only: sub-objects are shared, not duplicated. Null when the
// object cannot be made (a live object holds that path).
COREUOBJECT_API UObject* StaticDuplicateObject(const UObject* SourceObject, UObject* Outer, FName Name = NAME_None);

template <typename T>
T* DuplicateObject(const T* SourceObject, UObject* Outer, FName Name = NAME_None)
{
	return SourceObject ? static_cast<T*>(StaticDuplicateObject(SourceObject, Outer, Name)) : nullptr;
}

// The class default object of T, created (config loaded, PostInitProperties run) on first use.
template <typename T>
const T* GetDefault()
{
	return T::StaticClass()->template GetDefaultObject<T>();
}

template <typename T>
T* GetMutableDefault()
{
	return T::StaticClass()->template GetDefaultObject<T>();
}

template <typename T>
const T* GetDefault(UClass* Class)
{
	check(Class && Class->IsChildOf(T::StaticClass()));
	return Class->template GetDefaultObject<T>();
}

template <typename T>
T* GetMutableDefault(UClass* Class)
{
	check(Class && Class->IsChildOf(T::StaticClass()));
	return Class->template GetDefaultObject<T>();
}

// The config file or branch an object's config properties live in.
COREUOBJECT_API FString GetConfigFilename(UObject* SourceObject);

COREUOBJECT_API FName MakeUniqueObjectName(UObject* Outer, const UClass* Class, FName BaseName = NAME_None);

class UPackageMap;
class FLinkerInstancingContext;
class FArchive;

// Loads a package by long package name ("/Game/Maps/Arena") or file name, reading its file on first use;
// a package already in memory is returned as it is. Null (with an error naming the file) when there is
// no such package or its file cannot be read.
COREUOBJECT_API UPackage* LoadPackage(UPackage* InOuter, const TCHAR* InLongPackageNameOrFilename, uint32 LoadFlags = LOAD_None,
	FArchive* InReaderOverride = nullptr, const FLinkerInstancingContext* InstancingContext = nullptr);

// Finds an object by full path ("/Game/Props/Crate.Crate", also "Class'/Game/Props/Crate.Crate'" or with
// InOuter and a relative name), loading its package first when it is not in memory. Null with a warning
// (unless LOAD_NoWarn or LOAD_Quiet) when there is no such object of the class. A path without an object
// name ("/Game/Props/Crate") names the package itself, or, for a class the package is not of, the
// package's asset of the same short name ("/Game/Props/Crate.Crate").
COREUOBJECT_API UObject* StaticLoadObject(UClass* Class, UObject* InOuter, const TCHAR* Name, const TCHAR* Filename = nullptr,
	uint32 LoadFlags = LOAD_None, UPackageMap* Sandbox = nullptr, bool bAllowObjectReconciliation = true,
	const FLinkerInstancingContext* InstancingContext = nullptr);
COREUOBJECT_API UClass* StaticLoadClass(UClass* BaseClass, UObject* InOuter, const TCHAR* Name, const TCHAR* Filename = nullptr,
	uint32 LoadFlags = LOAD_None, UPackageMap* Sandbox = nullptr);

template <typename T>
T* LoadObject(UObject* Outer, const TCHAR* Name, const TCHAR* Filename = nullptr, uint32 LoadFlags = LOAD_None, UPackageMap* Sandbox = nullptr,
	const FLinkerInstancingContext* InstancingContext = nullptr)
{
	return static_cast<T*>(StaticLoadObject(T::StaticClass(), Outer, Name, Filename, LoadFlags, Sandbox, true, InstancingContext));
}

template <typename T>
UClass* LoadClass(UObject* Outer, const TCHAR* Name, const TCHAR* Filename = nullptr, uint32 LoadFlags = LOAD_None, UPackageMap* Sandbox = nullptr)
{
	return StaticLoadClass(T::StaticClass(), Outer, Name, Filename, LoadFlags, Sandbox);
}
