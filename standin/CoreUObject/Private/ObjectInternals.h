// Object table and construction context shared by the CoreUObject sources.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#include <mutex>
#include <typeinfo>

class UClass;

namespace StandIn::Private
{
	// Guards the object table, class building and default object creation; re-entrant because
	// constructors and PostInitProperties create further objects.
	std::recursive_mutex& ObjectsMutex();

	// Describes the object the next UObject constructor on this thread builds.
	struct FConstructionContext
	{
		UClass* Class = nullptr;
		UObject* Outer = nullptr;
		FName Name;
		EObjectFlags Flags = RF_NoFlags;
		bool bActive = false;
	};
	FConstructionContext& ConstructionContext();

	struct FObjectAccess
	{
		static void SetIdentity(UObject& Object, UClass* Class, UObject* Outer, FName Name, EObjectFlags Flags);
		static void SetClass(UObject& Object, UClass* Class) { Object.ClassPrivate = Class; }
		static UClass* RawClass(const UObject& Object) { return Object.ClassPrivate; }
		static uint64 Serial(const UObject& Object) { return Object.ConstructionSerial; }
	};

	void RegisterObject(UObject* Object);
	void UnregisterObject(UObject* Object);
	// The live or garbage object registered under a full path (letter case ignored), else null.
	UObject* FindByPath(const FString& Path);
	// Every registered object, in no particular order.
	TArray<UObject*> AllObjectsSnapshot();
	// The path an object named Name directly inside Outer has ('.' under a package or a nested object,
	// ':' under a package's top-level object).
	FString MakeObjectPath(const UObject* Outer, FName Name);

	// Open package loads on this thread (MarkPackageDirty does nothing while one is open).
	struct FLoadingScope
	{
		FLoadingScope();
		~FLoadingScope();
	};
	bool IsLoadingOnThisThread();
	void RegisterCppType(const std::type_info& CppType, UClass* Class);

	// Runs ClassConstructor under a construction context.
	UObject* ConstructWithContext(UClass* Class, UObject* Outer, FName Name, EObjectFlags Flags);
}
