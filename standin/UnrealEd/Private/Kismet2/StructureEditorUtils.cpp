#include "Kismet2/StructureEditorUtils.h"

#include "Engine/UserDefinedStruct.h"
#include "StandIn/UserDefinedStructFields.h"
#include "UObject/UnrealType.h"
#include "UserDefinedStructure/UserDefinedStructEditorData.h"

using namespace StandIn::UserDefinedStructFields;

namespace
{
	TArray<FStructVariableDescription>& NoDescriptions()
	{
		static TArray<FStructVariableDescription> Empty;
		Empty.Reset();
		return Empty;
	}
}

FGuid FStructureEditorUtils::GetGuidFromPropertyName(const FName Name)
{
	return GuidFromPropertyName(Name);
}

TArray<FStructVariableDescription>& FStructureEditorUtils::GetVarDesc(UUserDefinedStruct* Struct)
{
	TArray<FStructVariableDescription>* All = Descriptions(Struct);
	return All ? *All : NoDescriptions();
}

const TArray<FStructVariableDescription>& FStructureEditorUtils::GetVarDesc(const UUserDefinedStruct* Struct)
{
	return GetVarDesc(const_cast<UUserDefinedStruct*>(Struct));
}

FStructVariableDescription* FStructureEditorUtils::GetVarDescByGuid(UUserDefinedStruct* Struct, const FGuid VarGuid)
{
	return FindDescription(Struct, VarGuid);
}

const FStructVariableDescription* FStructureEditorUtils::GetVarDescByGuid(const UUserDefinedStruct* Struct, const FGuid VarGuid)
{
	return FindDescription(Struct, VarGuid);
}

FString FStructureEditorUtils::GetVariableFriendlyName(const UUserDefinedStruct* Struct, const FGuid VarGuid)
{
	const FStructVariableDescription* Description = FindDescription(Struct, VarGuid);
	return Description ? Description->FriendlyName : FString();
}

FString FStructureEditorUtils::GetVariableFriendlyNameForProperty(const UUserDefinedStruct* Struct, const FProperty* Property)
{
	return Property ? GetVariableFriendlyName(Struct, GuidFromPropertyName(Property->GetFName())) : FString();
}

FProperty* FStructureEditorUtils::GetPropertyByGuid(const UUserDefinedStruct* Struct, const FGuid VarGuid)
{
	return FindProperty(Struct, VarGuid);
}

FProperty* FStructureEditorUtils::GetPropertyByFriendlyName(const UUserDefinedStruct* Struct, FString DisplayName)
{
	const TArray<FStructVariableDescription>* All = Descriptions(Struct);
	for (const FStructVariableDescription& Description : All ? *All : TArray<FStructVariableDescription>())
	{
		if (Description.FriendlyName.Equals(DisplayName, ESearchCase::IgnoreCase))
		{
			return FindProperty(Struct, Description.VarGuid);
		}
	}
	return nullptr;
}
