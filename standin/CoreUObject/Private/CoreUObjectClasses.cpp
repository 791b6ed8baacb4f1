// Registration of the object model's own classes.
#include "StandIn/Reflection.h"
#include "UObject/Interface.h"
#include "UObject/Package.h"

STANDIN_BEGIN_CLASS(UObject, UObject, "/Script/CoreUObject")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UField, UObject, "/Script/CoreUObject")
	STANDIN_CLASS_CAST_FLAGS(CASTCLASS_UField);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UStruct, UField, "/Script/CoreUObject")
	STANDIN_CLASS_CAST_FLAGS(CASTCLASS_UStruct);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UScriptStruct, UStruct, "/Script/CoreUObject")
	STANDIN_CLASS_CAST_FLAGS(CASTCLASS_UScriptStruct);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UFunction, UStruct, "/Script/CoreUObject")
	STANDIN_CLASS_CAST_FLAGS(CASTCLASS_UFunction);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UClass, UStruct, "/Script/CoreUObject")
	STANDIN_CLASS_CAST_FLAGS(CASTCLASS_UClass);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UEnum, UField, "/Script/CoreUObject")
	STANDIN_CLASS_CAST_FLAGS(CASTCLASS_UEnum);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UPackage, UObject, "/Script/CoreUObject")
	STANDIN_CLASS_CAST_FLAGS(CASTCLASS_UPackage);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UInterface, UObject, "/Script/CoreUObject")
	STANDIN_CLASS_FLAGS(CLASS_Interface | CLASS_Abstract);
STANDIN_END_CLASS()
