// StaticDuplicateObject: a value copy of an object's reflected properties into a new object.
#include "UObject/Class.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UnrealType.h"

UObject* StaticDuplicateObject(const UObject* SourceObject, UObject* Outer, FName Name)
{
	if (!SourceObject)
	{
		return nullptr;
	}
	UClass* Class = SourceObject->GetClass();
	UObject* Copy = StaticConstructObject(Class, Outer, Name, RF_NoFlags);
	if (!Copy)
	{
		return nullptr;
	}
	for (TFieldIterator<FProperty> It(Class); It; ++It)
	{
		It->CopyCompleteValue_InContainer(Copy, SourceObject);
	}
	return Copy;
}
