#include "StandIn/UserDefinedStructBuilder.h"

#include "UObject/UObjectGlobals.h"

namespace StandIn
{
	FUserDefinedStructBuilder::FUserDefinedStructBuilder(UObject* Outer, FName Name)
		: Struct(NewObject<UUserDefinedStruct>(Outer, Name, RF_Public | RF_Standalone))
		, EditorData(NewObject<UUserDefinedStructEditorData>(Struct))
	{
		Struct->EditorData = EditorData;
		Struct->Guid = FGuid::NewGuid();
		Struct->SetMetaData(TEXT("BlueprintType"), TEXT("true"));
	}

	FUserDefinedStructBuilder::FPropertyParams FUserDefinedStructBuilder::NextParams(const FString& FriendlyName, int32 Alignment, FGuid& InOutGuid)
	{
		if (!InOutGuid.IsValid())
		{
			InOutGuid = FGuid::NewGuid();
		}
		Cursor = (Cursor + Alignment - 1) / Alignment * Alignment;
		Struct->MinAlignment = FMath::Max(Struct->MinAlignment, Alignment);
		const FString PropertyName = FString::Printf(TEXT("%s_%d_%s"), *FriendlyName, NextNumber++, *InOutGuid.ToString(EGuidFormats::Digits));
		return FPropertyParams{FFieldVariant(Struct), FName(*PropertyName), (EPropertyFlags)(CPF_Edit | CPF_BlueprintVisible), Cursor};
	}

	void FUserDefinedStructBuilder::Finish(FProperty* Property, const FString& FriendlyName, const FString& DefaultValue, FName Category,
		UObject* SubCategoryObject, const FGuid& Guid)
	{
		Cursor += Property->GetSize();
		Struct->AddCppProperty(Property);
		FStructVariableDescription Description;
		Description.VarName = Property->GetFName();
		Description.VarGuid = Guid;
		Description.FriendlyName = FriendlyName;
		Description.DefaultValue = DefaultValue;
		Description.CurrentDefaultValue = DefaultValue;
		Description.Category = Category;
		Description.SubCategoryObject = SubCategoryObject;
		EditorData->VariablesDescriptions.Add(Description);
	}

	FUserDefinedStructBuilder& FUserDefinedStructBuilder::AddStructField(const FString& FriendlyName, UScriptStruct* FieldStruct,
		const FString& DefaultValue, FGuid Guid)
	{
		const FPropertyParams Params = NextParams(FriendlyName, FieldStruct->GetMinAlignment(), Guid);
		Finish(Reflection::MakeStructProperty(Params, FieldStruct), FriendlyName, DefaultValue, TEXT("struct"), FieldStruct, Guid);
		return *this;
	}

	FUserDefinedStructBuilder& FUserDefinedStructBuilder::AddEnumField(const FString& FriendlyName, UEnum* Enum, bool bLinkEnum,
		const FString& DefaultValue, FGuid Guid)
	{
		const FPropertyParams Params = NextParams(FriendlyName, 1, Guid);
		Finish(new FByteProperty(Params.Owner, Params.Name, Params.Flags, Params.Offset, bLinkEnum ? Enum : nullptr), FriendlyName, DefaultValue,
			TEXT("byte"), Enum, Guid);
		return *this;
	}

	UUserDefinedStruct* FUserDefinedStructBuilder::Finish()
	{
		Struct->PropertiesSize = FMath::Max(1, (Cursor + Struct->MinAlignment - 1) / Struct->MinAlignment * Struct->MinAlignment);
		Struct->Link();
		return Struct;
	}
}
