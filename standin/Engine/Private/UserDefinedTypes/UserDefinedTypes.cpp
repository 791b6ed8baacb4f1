#include "Engine/UserDefinedEnum.h"
#include "Engine/UserDefinedStruct.h"
#include "StandIn/Reflection.h"
#include "StandIn/UserDefinedStructFields.h"
#include "UserDefinedStructure/UserDefinedStructEditorData.h"
#include "UObject/UObjectGlobals.h"

// ---- UUserDefinedEnum ----

FText UUserDefinedEnum::GetDisplayNameTextByIndex(int32 InIndex) const
{
	if (const FText* DisplayName = DisplayNameMap.Find(FName(*GetNameStringByIndex(InIndex), FNAME_Find)))
	{
		return *DisplayName;
	}
	return UEnum::GetDisplayNameTextByIndex(InIndex);
}

FString UUserDefinedEnum::GetAuthoredNameStringByIndex(int32 InIndex) const
{
	return GetDisplayNameTextByIndex(InIndex).ToString();
}

// ---- UUserDefinedStruct ----

FString UUserDefinedStruct::GetAuthoredNameForField(const FField* Field) const
{
	const FStructVariableDescription* Description =
		Field ? StandIn::UserDefinedStructFields::FindDescription(this, StandIn::UserDefinedStructFields::GuidFromPropertyName(Field->GetFName())) : nullptr;
	return Description ? Description->FriendlyName : UScriptStruct::GetAuthoredNameForField(Field);
}

FProperty* UUserDefinedStruct::CustomFindProperty(const FName InName) const
{
	const FString Name = InName.ToString();
	for (FProperty* Property = PropertyLink; Property && !InName.IsNone(); Property = Property->PropertyLinkNext)
	{
		if (GetAuthoredNameForField(Property).Equals(Name, ESearchCase::IgnoreCase))
		{
			return Property;
		}
	}
	return nullptr;
}

void UUserDefinedStruct::InitializeStruct(void* Dest, int32 ArrayDim) const
{
	UScriptStruct::InitializeStruct(Dest, ArrayDim);
	const TArray<FStructVariableDescription>* Descriptions = StandIn::UserDefinedStructFields::Descriptions(this);
	for (const FStructVariableDescription& Description : Descriptions ? *Descriptions : TArray<FStructVariableDescription>())
	{
		FProperty* Property = Description.DefaultValue.IsEmpty() ? nullptr : StandIn::UserDefinedStructFields::FindProperty(this, Description.VarGuid);
		for (int32 Index = 0; Property && Index < ArrayDim; ++Index)
		{
			Property->ImportText_InContainer(*Description.DefaultValue, static_cast<uint8*>(Dest) + Index * GetStructureSize(), nullptr, PPF_None);
		}
	}
}

// ---- Registration ----

STANDIN_BEGIN_ENUM(EPinContainerType, "/Script/Engine")
	STANDIN_ENUM_VALUE(None);
	STANDIN_ENUM_VALUE(Array);
	STANDIN_ENUM_VALUE(Set);
	STANDIN_ENUM_VALUE(Map);
STANDIN_END_ENUM()

STANDIN_BEGIN_STRUCT(FStructVariableDescription, "/Script/Engine")
	STANDIN_PROPERTY(VarName, CPF_None);
	STANDIN_PROPERTY(VarGuid, CPF_None);
	STANDIN_PROPERTY(FriendlyName, CPF_None);
	STANDIN_PROPERTY(DefaultValue, CPF_None);
	STANDIN_PROPERTY(CurrentDefaultValue, CPF_None);
	STANDIN_PROPERTY(ToolTip, CPF_None);
	STANDIN_PROPERTY(Category, CPF_None);
	STANDIN_PROPERTY(SubCategory, CPF_None);
	STANDIN_PROPERTY(SubCategoryObject, CPF_None);
	STANDIN_PROPERTY(ContainerType, CPF_None);
	STANDIN_PROPERTY(bDontEditOnInstance, CPF_None);
	STANDIN_PROPERTY(bEnableSaveGame, CPF_None);
STANDIN_END_STRUCT()

STANDIN_BEGIN_CLASS(UUserDefinedStructEditorData, UObject, "/Script/Engine")
	STANDIN_PROPERTY(VariablesDescriptions, CPF_None);
	STANDIN_PROPERTY(ToolTip, CPF_None);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UUserDefinedStruct, UScriptStruct, "/Script/Engine")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UUserDefinedEnum, UEnum, "/Script/Engine")
	STANDIN_PROPERTY(DisplayNameMap, CPF_None);
STANDIN_END_CLASS()

void UUserDefinedStruct::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UUserDefinedStruct* This = static_cast<UUserDefinedStruct*>(InThis);
	Collector.AddReferencedObject(This->EditorData, This);
	UScriptStruct::AddReferencedObjects(InThis, Collector);
}
