// Stand-in only: object lifetime hooks for tests and the engine pieces built on the reference walk.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Class.h"

namespace StandIn
{
	// Builds a fresh class default object (constructor, config, PostInitProperties) and makes it the class's.
	// The old one stays alive (pointers to it stay valid) but is no longer found.
	COREUOBJECT_API UObject* RecreateClassDefaultObject(UClass* Class);

	// Destroys an object made by NewObject (not a class default object, class or package).
	COREUOBJECT_API void DestroyObject(UObject* Object);

	// The registered class for a C++ type, or null (used by objects constructed without NewObject).
	COREUOBJECT_API UClass* FindClassForCppType(const std::type_info& CppType);

	// Objects are numbered in the order they are built: a larger number is a newer object.
	COREUOBJECT_API uint64 GetConstructionSerial(const UObject* Object);
	COREUOBJECT_API uint64 GetLastConstructionSerial();

	// Sets every reference Within holds (registered properties and what its class reports; not map keys or
	// set elements) to a key of Replacements to that key's value.
	COREUOBJECT_API void ReplaceReferences(UObject* Within, const TMap<UObject*, UObject*>& Replacements);
}
