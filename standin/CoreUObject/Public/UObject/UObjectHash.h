// Stand-in for the engine's UObject/UObjectHash.h: class hierarchy queries over the registered classes.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Class.h"

// Classes derived from ClassToLookFor (not the class itself); only direct children unless bRecursive.
COREUOBJECT_API void GetDerivedClasses(const UClass* ClassToLookFor, TArray<UClass*>& Results, bool bRecursive = true);
// Every live object of the class (and its subclasses unless bIncludeDerivedClasses is false).
COREUOBJECT_API void GetObjectsOfClass(const UClass* ClassToLookFor, TArray<UObject*>& Results, bool bIncludeDerivedClasses = true,
	EObjectFlags ExcludeFlags = RF_ClassDefaultObject);
