// Stand-in for the engine's Kismet2/StructureEditorUtils.h: the editor's lookups into user-defined structs.
#pragma once

#include "CoreMinimal.h"
#include "Misc/Guid.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

class FProperty;
class UUserDefinedStruct;
struct FStructVariableDescription;

class UNREALED_API FStructureEditorUtils
{
public:
	// The GUID at the end of a field's property name ("Health_2_<32 hex digits>"); the zero GUID when there is none.
	static FGuid GetGuidFromPropertyName(const FName Name);
	static TArray<FStructVariableDescription>& GetVarDesc(UUserDefinedStruct* Struct);
	static const TArray<FStructVariableDescription>& GetVarDesc(const UUserDefinedStruct* Struct);
	static FStructVariableDescription* GetVarDescByGuid(UUserDefinedStruct* Struct, const FGuid VarGuid);
	static const FStructVariableDescription* GetVarDescByGuid(const UUserDefinedStruct* Struct, const FGuid VarGuid);
	static FString GetVariableFriendlyName(const UUserDefinedStruct* Struct, const FGuid VarGuid);
	static FString GetVariableFriendlyNameForProperty(const UUserDefinedStruct* Struct, const FProperty* Property);
	static FProperty* GetPropertyByGuid(const UUserDefinedStruct* Struct, const FGuid VarGuid);
	static FProperty* GetPropertyByFriendlyName(const UUserDefinedStruct* Struct, FString DisplayName);
};
