#include "TessaronReflectionReader.h"

#include "StructUtils/InstancedStruct.h"
#include "UObject/Class.h"
#include "UObject/Object.h"
#include "UObject/TextProperty.h"
#include "UObject/UnrealType.h"

namespace TessaronReflectionReaderDetail
{
	TSharedPtr<FJsonValue> String(FString Text)
	{
		return MakeShared<FJsonValueString>(MoveTemp(Text));
	}

	// The engine's text form of one value, with no port flags.
	FString ExportText(const FProperty* Property, const void* ValuePtr, const UObject* Parent)
	{
		FString Text;
		Property->ExportTextItem_Direct(Text, ValuePtr, nullptr, const_cast<UObject*>(Parent), PPF_None);
		return Text;
	}

	TSharedPtr<FJsonObject> StructToJson(const UStruct* Struct, const void* StructPtr, const UObject* Owner)
	{
		TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		// Unlike an object's own properties, nested fields keep their deprecated and transient members.
		for (TFieldIterator<FProperty> It(Struct, EFieldIteratorFlags::IncludeSuper, EFieldIteratorFlags::IncludeDeprecated); It; ++It)
		{
			if (FTessaronReflectionReader::IsSecretProperty(*It))
			{
				continue;
			}
			Object->SetField(It->GetName(), FTessaronReflectionReader::PropertyToJsonValue(*It, It->ContainerPtrToValuePtr<void>(StructPtr), Owner));
		}
		return Object;
	}

	TSharedPtr<FJsonValue> ObjectPath(const UObject* Object)
	{
		return String(Object ? Object->GetPathName() : FString(TEXT("None")));
	}
}

bool FTessaronReflectionReader::IsSecretProperty(const FProperty* Property)
{
	const FString* Flag = Property ? Property->FindMetaData(TEXT("PasswordField")) : nullptr;
	return Flag && !Flag->Equals(TEXT("false"), ESearchCase::IgnoreCase);
}

TSharedPtr<FJsonObject> FTessaronReflectionReader::PropertiesToJsonObject(UObject* Object)
{
	if (!Object)
	{
		return nullptr;
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	const UClass* RootClass = UObject::StaticClass();
	for (TFieldIterator<FProperty> It(Object->GetClass(), EFieldIteratorFlags::IncludeSuper, EFieldIteratorFlags::ExcludeDeprecated); It; ++It)
	{
		const FProperty* Property = *It;
		if (Property->GetOwnerStruct() == RootClass || Property->HasAnyPropertyFlags(CPF_Transient | CPF_DuplicateTransient)
			|| IsSecretProperty(Property))
		{
			continue;
		}
		Result->SetField(Property->GetName(), PropertyToJsonValue(Property, Property->ContainerPtrToValuePtr<void>(Object), Object));
	}
	return Result;
}

TSharedPtr<FJsonValue> FTessaronReflectionReader::PropertyToJsonValue(const FProperty* Property, const void* ValuePtr, const UObject* Owner)
{
	using namespace TessaronReflectionReaderDetail;
	if (!Property || !ValuePtr || IsSecretProperty(Property))
	{
		return MakeShared<FJsonValueNull>();
	}

	if (const FNumericProperty* Numeric = CastField<FNumericProperty>(Property))
	{
		if (const FByteProperty* Byte = CastField<FByteProperty>(Property); Byte && Byte->Enum)
		{
			return String(Byte->Enum->GetNameStringByValue(Byte->GetPropertyValue(ValuePtr)));
		}
		if (Numeric->IsInteger())
		{
			return MakeShared<FJsonValueNumber>(static_cast<double>(Numeric->GetSignedIntPropertyValue(ValuePtr)));
		}
		return MakeShared<FJsonValueNumber>(Numeric->GetFloatingPointPropertyValue(ValuePtr));
	}
	if (const FBoolProperty* Bool = CastField<FBoolProperty>(Property))
	{
		return MakeShared<FJsonValueBoolean>(Bool->GetPropertyValue(ValuePtr));
	}
	if (CastField<FEnumProperty>(Property))
	{
		return String(ExportText(Property, ValuePtr, nullptr));
	}
	if (const FStrProperty* Str = CastField<FStrProperty>(Property))
	{
		return String(Str->GetPropertyValue(ValuePtr));
	}
	if (const FNameProperty* Name = CastField<FNameProperty>(Property))
	{
		return String(Name->GetPropertyValue(ValuePtr).ToString());
	}
	if (const FTextProperty* Text = CastField<FTextProperty>(Property))
	{
		return String(Text->GetPropertyValue(ValuePtr).ToString());
	}
	if (const FSoftObjectProperty* Soft = CastField<FSoftObjectProperty>(Property))
	{
		// The stored path only: the target is neither loaded nor resolved.
		return String(Soft->GetPropertyValue(ValuePtr).ToString());
	}
	if (const FClassProperty* ClassProperty = CastField<FClassProperty>(Property))
	{
		return ObjectPath(Cast<UClass>(ClassProperty->GetObjectPropertyValue(ValuePtr)));
	}
	if (const FObjectProperty* ObjectProperty = CastField<FObjectProperty>(Property))
	{
		return ObjectPath(ObjectProperty->GetObjectPropertyValue(ValuePtr));
	}
	if (const FStructProperty* StructProperty = CastField<FStructProperty>(Property))
	{
		if (StructProperty->Struct == FInstancedStruct::StaticStruct())
		{
			const FInstancedStruct& Instanced = *static_cast<const FInstancedStruct*>(ValuePtr);
			if (!Instanced.GetScriptStruct() || !Instanced.GetMemory())
			{
				return MakeShared<FJsonValueObject>(MakeShared<FJsonObject>());
			}
			TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
			Object->SetStringField(TEXT("__struct"), Instanced.GetScriptStruct()->GetPathName());
			const TSharedPtr<FJsonObject> Fields = StructToJson(Instanced.GetScriptStruct(), Instanced.GetMemory(), Owner);
			for (const auto& Field : Fields->Values)
			{
				Object->SetField(Field.Key, Field.Value);
			}
			return MakeShared<FJsonValueObject>(Object);
		}
		return MakeShared<FJsonValueObject>(StructToJson(StructProperty->Struct, ValuePtr, Owner));
	}
	if (const FArrayProperty* ArrayProperty = CastField<FArrayProperty>(Property))
	{
		FScriptArrayHelper Helper(ArrayProperty, ValuePtr);
		TArray<TSharedPtr<FJsonValue>> Items;
		Items.Reserve(Helper.Num());
		for (int32 Index = 0; Index < Helper.Num(); ++Index)
		{
			Items.Add(PropertyToJsonValue(ArrayProperty->Inner, Helper.GetRawPtr(Index), Owner));
		}
		return MakeShared<FJsonValueArray>(MoveTemp(Items));
	}
	if (const FSetProperty* SetProperty = CastField<FSetProperty>(Property))
	{
		FScriptSetHelper Helper(SetProperty, ValuePtr);
		TArray<TSharedPtr<FJsonValue>> Items;
		Items.Reserve(Helper.Num());
		for (FScriptSetHelper::FIterator It(Helper); It; ++It)
		{
			Items.Add(PropertyToJsonValue(SetProperty->ElementProp, Helper.GetElementPtr(*It), Owner));
		}
		return MakeShared<FJsonValueArray>(MoveTemp(Items));
	}
	if (const FMapProperty* MapProperty = CastField<FMapProperty>(Property))
	{
		FScriptMapHelper Helper(MapProperty, ValuePtr);
		TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		for (FScriptMapHelper::FIterator It(Helper); It; ++It)
		{
			Object->SetField(ExportText(MapProperty->KeyProp, Helper.GetKeyPtr(*It), nullptr),
				PropertyToJsonValue(MapProperty->ValueProp, Helper.GetValuePtr(*It), Owner));
		}
		return MakeShared<FJsonValueObject>(Object);
	}
	// Weak, lazy and interface references, delegates, field paths and anything newer.
	return String(ExportText(Property, ValuePtr, Owner));
}
