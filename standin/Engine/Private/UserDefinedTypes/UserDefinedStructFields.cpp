#include "StandIn/UserDefinedStructFields.h"

#include "Engine/UserDefinedStruct.h"
#include "UObject/UnrealType.h"
#include "UserDefinedStructure/UserDefinedStructEditorData.h"

namespace StandIn::UserDefinedStructFields
{
	FGuid GuidFromPropertyName(FName Name)
	{
		constexpr int32 GuidLength = 32;
		const FString Text = Name.ToString();
		FGuid Guid;
		if (Text.Len() > GuidLength + 3 && Text[Text.Len() - GuidLength - 1] == TEXT('_')
			&& FGuid::ParseExact(Text.Right(GuidLength), EGuidFormats::Digits, Guid))
		{
			return Guid;
		}
		return FGuid();
	}

	TArray<FStructVariableDescription>* Descriptions(const UUserDefinedStruct* Struct)
	{
		UUserDefinedStructEditorData* Data = Struct ? Cast<UUserDefinedStructEditorData>(Struct->EditorData.Get()) : nullptr;
		return Data ? &Data->VariablesDescriptions : nullptr;
	}

	FStructVariableDescription* FindDescription(const UUserDefinedStruct* Struct, const FGuid& VarGuid)
	{
		TArray<FStructVariableDescription>* All = Descriptions(Struct);
		if (!All || !VarGuid.IsValid())
		{
			return nullptr;
		}
		return All->FindByPredicate([&VarGuid](const FStructVariableDescription& Description) { return Description.VarGuid == VarGuid; });
	}

	FProperty* FindProperty(const UUserDefinedStruct* Struct, const FGuid& VarGuid)
	{
		for (FProperty* Property = Struct && VarGuid.IsValid() ? Struct->PropertyLink : nullptr; Property; Property = Property->PropertyLinkNext)
		{
			if (GuidFromPropertyName(Property->GetFName()) == VarGuid)
			{
				return Property;
			}
		}
		return nullptr;
	}
}
