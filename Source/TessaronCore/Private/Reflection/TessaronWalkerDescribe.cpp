// Describing struct types, and the field lookups the path resolver and the tree writers share.
#include "TessaronReflectionWalker.h"

#include "Engine/UserDefinedStruct.h"
#include "Kismet2/StructureEditorUtils.h"
#include "UObject/Class.h"
#include "UObject/SoftObjectPath.h"
#include "UObject/UnrealType.h"
#include "UserDefinedStructure/UserDefinedStructEditorData.h"

namespace TessaronWalkerDescribe
{
	// The generated "<Prefix>_MAX" entry is no value a user can pick.
	bool IsHiddenMaxEntry(const UEnum* Enum, const FString& EntryName)
	{
		// Both tests are needed: an enum without a generated maximum keeps an entry whose own name
		// happens to end in "_MAX".
		return Enum->ContainsExistingMax() && EntryName.EndsWith(TEXT("_MAX"));
	}

	// Keeps the enum's index order, so element 0 is the first entry a user can pick; callers use
	// it as the example value. NumEnums counts the generated maximum too, hence the filter.
	TArray<FString> EntryNames(const UEnum* Enum)
	{
		TArray<FString> Names;
		for (int32 Index = 0; Index < Enum->NumEnums(); ++Index)
		{
			const FString Name = Enum->GetNameStringByIndex(Index);
			if (!IsHiddenMaxEntry(Enum, Name))
			{
				Names.Add(Name);
			}
		}
		return Names;
	}

	// Filters on the internal name even though it returns display text, because the "_MAX" suffix
	// is only dependable in the internal name. The texts are in the form
	// ResolveUserDefinedEnumToken accepts, so a listed value can be passed back as a token.
	TArray<FString> EntryDisplayNames(const UEnum* Enum)
	{
		TArray<FString> Names;
		for (int32 Index = 0; Index < Enum->NumEnums(); ++Index)
		{
			if (!IsHiddenMaxEntry(Enum, Enum->GetNameStringByIndex(Index)))
			{
				Names.Add(Enum->GetDisplayNameTextByIndex(Index).ToString());
			}
		}
		return Names;
	}

	UStruct* StructOf(const FProperty* Property)
	{
		const FStructProperty* StructProperty = CastField<FStructProperty>(Property);
		return StructProperty ? StructProperty->Struct : nullptr;
	}

	// Builds sample import text by recursing through struct members. Depth counts the struct
	// levels still to be spelled out: with Depth 2, a struct holding an int A and a struct B with
	// a bool C gives "(A=1,B=(C=true))", and a struct inside B would be cut short to
	// "(Field1=...)".
	FString MakeImportTextExample(FProperty* Property, int32 Depth)
	{
		if (!Property)
		{
			return TEXT("...");
		}

		// Enums are looked for before the numeric branch below, because a byte property is also a
		// numeric one and would otherwise be shown as "1".
		UEnum* Enum = nullptr;
		if (const FEnumProperty* EnumProperty = CastField<FEnumProperty>(Property))
		{
			Enum = EnumProperty->GetEnum();
		}
		else if (const FByteProperty* ByteProperty = CastField<FByteProperty>(Property))
		{
			Enum = ByteProperty->Enum;
		}
		// A plain number in a user-defined struct may still stand for an enum. The recovery
		// returns null for other types, so calling it on whatever arrives here does no harm to the
		// later branches.
		if (!Enum)
		{
			Enum = FTessaronReflectionWalker::RecoverUserDefinedEnum(Property);
		}
		if (Enum)
		{
			const TArray<FString> Names = EntryNames(Enum);
			return Names.Num() > 0 ? Names[0] : FString(TEXT("EnumValue"));
		}

		if (const FStructProperty* StructProperty = CastField<FStructProperty>(Property))
		{
			TArray<FString> Pairs;
			if (Depth > 0 && StructProperty->Struct)
			{
				for (TFieldIterator<FProperty> It(StructProperty->Struct); It; ++It)
				{
					Pairs.Add(FString::Printf(TEXT("%s=%s"), *It->GetName(), *MakeImportTextExample(*It, Depth - 1)));
				}
			}
			// Empty when the depth is used up, the struct type is missing or the struct has no
			// fields.
			if (Pairs.Num() == 0)
			{
				return TEXT("(Field1=...)");
			}
			return FString::Printf(TEXT("(%s)"), *FString::Join(Pairs, TEXT(",")));
		}
		if (Property->IsA<FBoolProperty>())
		{
			return TEXT("true");
		}
		if (const FNumericProperty* Numeric = CastField<FNumericProperty>(Property))
		{
			return Numeric->IsFloatingPoint() ? TEXT("1.0") : TEXT("1");
		}
		if (Property->IsA<FStrProperty>() || Property->IsA<FNameProperty>() || Property->IsA<FTextProperty>())
		{
			return TEXT("\"Text\"");
		}
		// Object references and nested containers end up here; they get a placeholder and no
		// recursion.
		return TEXT("...");
	}

	// The nested struct's own descriptor under a field, while depth is left.
	void AddNestedStruct(FSchemaDescriptor& Field, const FProperty* Property, int32 Depth)
	{
		// DescribeStruct returns an empty descriptor for a depth below 1, so at Depth 1 the call
		// would only add a blank child.
		if (Depth >= 2)
		{
			if (UStruct* Nested = StructOf(Property))
			{
				// The nested struct becomes one child carrying the struct's name, and its fields
				// sit one level below that child, not directly under the field.
				Field.Children.Add(FTessaronReflectionWalker::DescribeStruct(Nested, Depth - 1));
			}
		}
	}

	FString ReferencedClassName(const FObjectPropertyBase* Property)
	{
		return Property->PropertyClass ? Property->PropertyClass->GetName() : FString(TEXT("UObject"));
	}
}

// Returns a root named after the struct with one child per field. Depth 1 lists only the struct's
// own fields and each further level opens the structs they hold, so the falling depth also ends
// the recursion for a struct that contains an array of itself. A null struct or a depth below 1
// gives an empty descriptor.
FSchemaDescriptor FTessaronReflectionWalker::DescribeStruct(UStruct* Struct, int32 Depth)
{
	using namespace TessaronWalkerDescribe;

	FSchemaDescriptor Root;
	if (!Struct || Depth < 1)
	{
		return Root;
	}
	Root.FieldPath = Struct->GetName();
	Root.TypeName = Struct->GetName();

	// Inherited and deprecated fields are listed as well, since ResolvePath can reach both, the
	// deprecated ones when its caller allows them.
	for (TFieldIterator<FProperty> It(Struct, EFieldIteratorFlags::IncludeSuper, EFieldIteratorFlags::IncludeDeprecated,
			 EFieldIteratorFlags::ExcludeInterfaces);
		 It; ++It)
	{
		FProperty* Property = *It;
		FSchemaDescriptor Field;
		Field.FieldPath = Property->GetName();
		Field.TypeName = Property->GetCPPType(nullptr, 0);
		PopulateClampMeta(Property, Field);

		if (const FEnumProperty* EnumProperty = CastField<FEnumProperty>(Property))
		{
			if (const UEnum* Enum = EnumProperty->GetEnum())
			{
				Field.EnumValues = EntryNames(Enum);
			}
			Field.ImportTextForm = Field.EnumValues.Num() > 0 ? Field.EnumValues[0] : FString();
		}
		else if (Property->IsA<FStructProperty>())
		{
			Field.ImportTextForm = TEXT("(Field1=...,Field2=...)");
			AddNestedStruct(Field, Property, Depth);
		}
		else if (const FMapProperty* MapProperty = CastField<FMapProperty>(Property))
		{
			// A map from names to floats gives (("Text",1.0)): the outer brackets hold the map,
			// the inner ones a single pair.
			Field.ImportTextForm = FString::Printf(TEXT("((%s,%s))"), *MakeImportTextExample(MapProperty->KeyProp, 2),
				*MakeImportTextExample(MapProperty->ValueProp, 2));
			// Only the value type gets a nested descriptor; a struct used as key shows up in the
			// example text alone.
			AddNestedStruct(Field, MapProperty->ValueProp, Depth);
		}
		else if (const FArrayProperty* ArrayProperty = CastField<FArrayProperty>(Property))
		{
			Field.ImportTextForm = TEXT("(Element1,Element2,Element3)");
			AddNestedStruct(Field, ArrayProperty->Inner, Depth);
		}
		else if (const FSetProperty* SetProperty = CastField<FSetProperty>(Property))
		{
			Field.ImportTextForm = TEXT("(Element1,Element2)");
			AddNestedStruct(Field, SetProperty->ElementProp, Depth);
		}
		else if (const FSoftObjectProperty* SoftProperty = CastField<FSoftObjectProperty>(Property))
		{
			Field.ImportTextForm = TEXT("/Game/Path/To/Asset.Asset");
			// Replaces the plain C++ type, so that the reader learns which class the reference
			// accepts.
			Field.TypeName = FString::Printf(TEXT("TSoftObjectPtr<%s>"), *ReferencedClassName(SoftProperty));
		}
		else if (const FObjectProperty* ObjectProperty = CastField<FObjectProperty>(Property))
		{
			Field.ImportTextForm = TEXT("/Game/Path/To/Asset.Asset");
			Field.TypeName = FString::Printf(TEXT("%s*"), *ReferencedClassName(ObjectProperty));
		}
		else if (const UEnum* Recovered = RecoverUserDefinedEnum(Property))
		{
			// The internal names of a user-defined enum are generated, such as NewEnumerator0, so
			// the display names are the ones a user would recognise.
			Field.EnumValues = EntryDisplayNames(Recovered);
			Field.ImportTextForm = Field.EnumValues.Num() > 0 ? Field.EnumValues[0] : FString();
			// The property's own type would only say that it is a number.
			Field.TypeName = Recovered->GetName();
		}
		Root.Children.Add(MoveTemp(Field));
	}
	return Root;
}

// Each bound is read on its own, so a minimum from ClampMin can stand beside a maximum from UIMax.
// A bound with neither key set keeps the value the descriptor already had.
void FTessaronReflectionWalker::PopulateClampMeta(FProperty* Property, FSchemaDescriptor& Out)
{
	if (!Property)
	{
		return;
	}
	// The first non-empty key wins; its leading number is read the way the C library reads one.
	const auto ReadBound = [Property](const TCHAR* ClampKey, const TCHAR* UiKey, float& Bound)
	{
		const FString& Clamp = Property->GetMetaData(ClampKey);
		const FString& Text = Clamp.IsEmpty() ? Property->GetMetaData(UiKey) : Clamp;
		if (!Text.IsEmpty())
		{
			// Text without a leading number reads as 0.
			Bound = static_cast<float>(FCString::Atod(*Text));
		}
	};
	ReadBound(TEXT("ClampMin"), TEXT("UIMin"), Out.RangeMin);
	ReadBound(TEXT("ClampMax"), TEXT("UIMax"), Out.RangeMax);
}

// Tries the property's real name first and the authored name last, so a real name wins if both
// match different fields. Returns null when nothing fits.
FProperty* FTessaronReflectionWalker::FindPropertyForwarding(UStruct* Struct, const FString& Name)
{
	if (!Struct)
	{
		return nullptr;
	}
	if (FProperty* Exact = Struct->FindPropertyByName(FName(*Name)))
	{
		return Exact;
	}
	for (TFieldIterator<FProperty> It(Struct); It; ++It)
	{
		if (It->GetName().Equals(Name, ESearchCase::IgnoreCase))
		{
			return *It;
		}
	}
	// Fields of a user-defined struct carry generated suffixes in their real names; this pass lets
	// callers use the name typed in the editor.
	if (Cast<UUserDefinedStruct>(Struct))
	{
		for (TFieldIterator<FProperty> It(Struct); It; ++It)
		{
			if (Struct->GetAuthoredNameForField(*It).Equals(Name, ESearchCase::IgnoreCase))
			{
				return *It;
			}
		}
	}
	return nullptr;
}

// Either the property flag or the metadata key is enough. OutMessage is optional, is written only
// when the answer is true, and comes back empty if the field has no message.
bool FTessaronReflectionWalker::IsDeprecatedProperty(const FProperty* Property, FString* OutMessage)
{
	if (!Property)
	{
		return false;
	}
	if (!Property->HasAnyPropertyFlags(CPF_Deprecated) && !Property->HasMetaData(TEXT("DeprecatedProperty")))
	{
		return false;
	}
	if (OutMessage)
	{
		*OutMessage = Property->GetMetaData(TEXT("DeprecationMessage"));
	}
	return true;
}

// Finds the enum behind a numeric field of a user-defined struct by going from the property name
// to its GUID, then to the editor's variable description and the type object stored there.
// Properties that carry their enum themselves return null, so callers must read those directly.
UEnum* FTessaronReflectionWalker::RecoverUserDefinedEnum(const FProperty* Property)
{
	if (!Property || Property->IsA<FEnumProperty>())
	{
		return nullptr;
	}
	if (const FByteProperty* ByteProperty = CastField<FByteProperty>(Property); ByteProperty && ByteProperty->Enum)
	{
		return nullptr;
	}
	if (!Property->IsA<FNumericProperty>())
	{
		return nullptr;
	}
	const UUserDefinedStruct* Owner = Cast<UUserDefinedStruct>(Property->GetOwnerStruct());
	if (!Owner)
	{
		return nullptr;
	}
	const FGuid Guid = FStructureEditorUtils::GetGuidFromPropertyName(Property->GetFName());
	if (!Guid.IsValid())
	{
		return nullptr;
	}
	const FStructVariableDescription* Description = FStructureEditorUtils::GetVarDescByGuid(Owner, Guid);
	if (!Description)
	{
		return nullptr;
	}
	UObject* Object = Description->SubCategoryObject.Get();
	// The description holds a soft reference: a null Get with a non-null path means the asset is
	// not in memory yet. Describing a struct can therefore load an asset synchronously.
	if (!Object && !Description->SubCategoryObject.IsNull())
	{
		Object = Description->SubCategoryObject.ToSoftObjectPath().TryLoad();
	}
	// The same slot can hold another kind of type object, such as a struct; the cast turns that
	// into null.
	return Cast<UEnum>(Object);
}

// Turns an entry's internal or display name into its value. On false, OutValue is left as it was.
bool FTessaronReflectionWalker::ResolveUserDefinedEnumToken(const FProperty* Property, const FString& Token, int64& OutValue)
{
	using namespace TessaronWalkerDescribe;

	const UEnum* Enum = RecoverUserDefinedEnum(Property);
	if (!Enum)
	{
		return false;
	}
	const FString Trimmed = Token.TrimStartAndEnd();
	// Numbers are not names, so they are left for the caller to handle.
	if (Trimmed.IsEmpty() || Trimmed.IsNumeric())
	{
		return false;
	}
	const int64 ByName = Enum->GetValueByNameString(Trimmed, EGetByNameFlags::None);
	if (ByName != INDEX_NONE)
	{
		OutValue = ByName;
		return true;
	}
	// Display names are compared only after the internal names fail. Should two entries share a
	// display name, the one with the lower index wins.
	for (int32 Index = 0; Index < Enum->NumEnums(); ++Index)
	{
		if (IsHiddenMaxEntry(Enum, Enum->GetNameStringByIndex(Index)))
		{
			continue;
		}
		if (Enum->GetDisplayNameTextByIndex(Index).ToString().Equals(Trimmed, ESearchCase::IgnoreCase))
		{
			OutValue = Enum->GetValueByIndex(Index);
			return true;
		}
	}
	return false;
}
