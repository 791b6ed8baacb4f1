/*
 * Describes a map by a key property and a value property, both owned here, and converts it to and
 * from the text ((Key,Value),(Key,Value)). Storage is reached through FScriptMapHelper and the
 * operations table, so the code deals in slot indices and untyped pointers. Slots can be empty, so
 * walks use the helper's iterator or test IsValidIndex.
 */
#include "UObject/UnrealType.h"

#include "Properties/ContainerText.h"
#include "Properties/ScratchValue.h"

IMPLEMENT_FIELD(FMapProperty)

using namespace StandIn::Reflection;

FMapProperty::FMapProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, int32 InSize, int32 InAlignment,
	const FMapOps& InOps)
	: TContainerPropertyBase(InOwner, InName, InFlags, InOffset, InSize, InAlignment, InOps)
{
}

FMapProperty::~FMapProperty()
{
	delete KeyProp;
	delete ValueProp;
}

FString FMapProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	// The arguments are returned apart from the name: a uint8 key with a set of uint8 as value
	// returns TMap and fills in "<uint8, TSet<uint8>>".
	if (ExtendedTypeText && KeyProp && ValueProp)
	{
		FString KeyExtended;
		FString ValueExtended;
		const FString KeyType = KeyProp->GetCPPType(&KeyExtended);
		const FString ValueType = ValueProp->GetCPPType(&ValueExtended);
		*ExtendedTypeText = FString::Printf(TEXT("<%s%s, %s%s>"), *KeyType, *KeyExtended, *ValueType, *ValueExtended);
	}
	return TEXT("TMap");
}

void FMapProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	FScriptMapHelper Helper(this, PropertyValue);
	const FExportDefaults ValueDefaults(ValueProp);
	ValueStr += TEXT("(");
	bool bFirst = true;
	for (FScriptMapHelper::FIterator It(Helper); It; ++It)
	{
		ValueStr += bFirst ? TEXT("(") : TEXT(",(");
		bFirst = false;
		// Keys are exported against null and values against ValueDefaults, so only struct values
		// are compared with a default struct.
		KeyProp->ExportTextItem_Direct(ValueStr, Helper.GetKeyPtr(*It), nullptr, Parent, PortFlags | PPF_Delimited, ExportRootScope);
		ValueStr += TEXT(",");
		ValueProp->ExportTextItem_Direct(ValueStr, Helper.GetValuePtr(*It), ValueDefaults.Get(), Parent, PortFlags | PPF_Delimited, ExportRootScope);
		ValueStr += TEXT(")");
	}
	ValueStr += TEXT(")");
}

const TCHAR* FMapProperty::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	const FScratchValue Scratch(this);
	FScriptMapHelper Helper(this, Scratch.Get());
	const TCHAR* End = ParseParenthesisedList(Buffer, [&](const TCHAR* At) -> const TCHAR* {
		if (*At != TEXT('('))
		{
			return nullptr;
		}
		// Built afresh for each pair, so nothing from an earlier pair shows through where the text
		// leaves something out.
		const FScratchValue Key(KeyProp);
		const FScratchValue Value(ValueProp);
		At = KeyProp->ImportText_Direct(Text::SkipWhitespace(At + 1), Key.Get(), OwnerObject, PortFlags | PPF_Delimited, ErrorText);
		// The null test comes first, so a failed key import never reaches SkipWhitespace or the
		// dereference.
		if (!At || *(At = Text::SkipWhitespace(At)) != TEXT(','))
		{
			return nullptr;
		}
		At = ValueProp->ImportText_Direct(Text::SkipWhitespace(At + 1), Value.Get(), OwnerObject, PortFlags | PPF_Delimited, ErrorText);
		if (!At || *(At = Text::SkipWhitespace(At)) != TEXT(')'))
		{
			return nullptr;
		}
		Helper.AddPair(Key.Get(), Value.Get());
		return At + 1;
	});
	if (End)
	{
		// Data is first written here: "((1,2),(3" fails in its second pair and leaves the old map
		// whole, although one pair was already added to the scratch.
		CopySingleValue(Data, Scratch.Get());
	}
	return End;
}

bool FMapProperty::Identical(const void* A, const void* B, uint32 PortFlags) const
{
	FScriptMapHelper Left(this, A);
	if (!B)
	{
		return Left.Num() == 0;
	}
	FScriptMapHelper Right(this, B);
	if (Left.Num() != Right.Num())
	{
		return false;
	}
	// Keys are unique, so with equal counts it is enough to find each left pair on the right; slot
	// order does not matter.
	for (FScriptMapHelper::FIterator It(Left); It; ++It)
	{
		const uint8* Other = Right.FindValueFromHash(Left.GetKeyPtr(*It));
		if (!Other || !ValueProp->Identical(Left.GetValuePtr(*It), Other, PortFlags))
		{
			return false;
		}
	}
	return true;
}

// ---- Helper ----

uint8* FScriptMapHelper::FindValueFromHash(const void* KeyPtr) const
{
	const int32 Index = FindMapIndexWithKey(KeyPtr);
	return Index == INDEX_NONE ? nullptr : GetValuePtr(Index);
}

bool FScriptMapHelper::RemovePair(const void* KeyPtr) const
{
	const int32 Index = FindMapIndexWithKey(KeyPtr);
	if (Index == INDEX_NONE)
	{
		return false;
	}
	Property->Ops.RemoveAt(Map, Index);
	return true;
}

void FScriptMapHelper::RemoveAt(int32 Index, int32 Count) const
{
	// Count is the number of pairs to remove, not of slots to visit: from Index 2 with Count 2 and
	// slot 3 empty, slots 2 and 4 go.
	for (; Count > 0 && Index < GetMaxIndex(); ++Index)
	{
		if (IsValidIndex(Index))
		{
			Property->Ops.RemoveAt(Map, Index);
			--Count;
		}
	}
}
