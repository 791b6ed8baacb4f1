// Registration of the object model's own classes.
#include "StandIn/Reflection.h"
#include "UObject/Package.h"

STANDIN_BEGIN_CLASS(UObject, UObject, "/Script/CoreUObject")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UField, UObject, "/Script/CoreUObject")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UStruct, UField, "/Script/CoreUObject")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UScriptStruct, UStruct, "/Script/CoreUObject")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UFunction, UStruct, "/Script/CoreUObject")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UClass, UStruct, "/Script/CoreUObject")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UEnum, UField, "/Script/CoreUObject")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UPackage, UObject, "/Script/CoreUObject")
STANDIN_END_CLASS()
