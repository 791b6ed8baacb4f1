// Stand-in only: the field lookups of user-defined structs, shared by UUserDefinedStruct (Engine) and
// FStructureEditorUtils (UnrealEd).
#pragma once

#include "CoreMinimal.h"
#include "Misc/Guid.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class FProperty;
class UUserDefinedStruct;
struct FStructVariableDescription;

namespace StandIn::UserDefinedStructFields
{
	// The GUID at the end of a field's property name ("Health_2_<32 hex digits>"); the zero GUID when there is none.
	ENGINE_API FGuid GuidFromPropertyName(FName Name);
	// The struct's field descriptions; null without editor data.
	ENGINE_API TArray<FStructVariableDescription>* Descriptions(const UUserDefinedStruct* Struct);
	ENGINE_API FStructVariableDescription* FindDescription(const UUserDefinedStruct* Struct, const FGuid& VarGuid);
	ENGINE_API FProperty* FindProperty(const UUserDefinedStruct* Struct, const FGuid& VarGuid);
}
