/*
 * Describes a set by one element property, which it owns, and converts it to and from the text
 * (A,B,C), or () when empty. Elements are reached by slot index through FScriptSetHelper, and
 * slots may be empty. Import fills a scratch set and replaces the real one only once the whole
 * list has parsed.
 */
#include "UObject/UnrealType.h"

#include "Properties/ContainerText.h"
#include "Properties/ScratchValue.h"

IMPLEMENT_FIELD(FSetProperty)

using namespace StandIn::Reflection;

FSetProperty::FSetProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, int32 InSize, int32 InAlignment,
	const FSetOps& InOps)
	: TContainerPropertyBase(InOwner, InName, InFlags, InOffset, InSize, InAlignment, InOps)
{
}

FSetProperty::~FSetProperty()
{
	delete ElementProp;
}

FString FSetProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	// The name and its arguments travel separately: a set of uint8 returns TSet and puts "<uint8>"
	// in ExtendedTypeText.
	if (ExtendedTypeText && ElementProp)
	{
		FString ElementExtended;
		const FString ElementType = ElementProp->GetCPPType(&ElementExtended);
		*ExtendedTypeText = FString::Printf(TEXT("<%s%s>"), *ElementType, *ElementExtended);
	}
	return TEXT("TSet");
}

void FSetProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	FScriptSetHelper Helper(this, PropertyValue);
	// Made once and shared by all elements; for elements that are not structs Get returns null.
	const FExportDefaults ElementDefaults(ElementProp);
	ValueStr += TEXT("(");
	bool bFirst = true;
	for (FScriptSetHelper::FIterator It(Helper); It; ++It)
	{
		if (!bFirst)
		{
			ValueStr += TEXT(",");
		}
		bFirst = false;
		ElementProp->ExportTextItem_Direct(ValueStr, Helper.GetElementPtr(*It), ElementDefaults.Get(), Parent, PortFlags | PPF_Delimited, ExportRootScope);
	}
	ValueStr += TEXT(")");
}

const TCHAR* FSetProperty::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	const FScratchValue Scratch(this);
	FScriptSetHelper Helper(this, Scratch.Get());
	const TCHAR* End = ParseParenthesisedList(Buffer, [&](const TCHAR* At) {
		// A new value for each item, so members left out of a struct's text take their defaults
		// and not the previous item's values.
		const FScratchValue Element(ElementProp);
		At = ElementProp->ImportText_Direct(At, Element.Get(), OwnerObject, PortFlags | PPF_Delimited, ErrorText);
		if (At)
		{
			Helper.AddElement(Element.Get());
		}
		return At;
	});
	if (End)
	{
		// Until here Data is untouched, so a bad item late in the list does not leave a
		// half-filled set.
		CopySingleValue(Data, Scratch.Get());
	}
	return End;
}

bool FSetProperty::Identical(const void* A, const void* B, uint32 PortFlags) const
{
	FScriptSetHelper Left(this, A);
	if (!B)
	{
		return Left.Num() == 0;
	}
	FScriptSetHelper Right(this, B);
	if (Left.Num() != Right.Num())
	{
		return false;
	}
	for (FScriptSetHelper::FIterator It(Left); It; ++It)
	{
		// Elements are unique, so equal counts plus every left element being found on the right
		// mean equal sets, in any slot order.
		if (Right.FindElementIndex(Left.GetElementPtr(*It)) == INDEX_NONE)
		{
			return false;
		}
	}
	return true;
}

// ---- Helper ----

bool FScriptSetHelper::RemoveElement(const void* ElementToRemove) const
{
	const int32 Index = FindElementIndex(ElementToRemove);
	if (Index == INDEX_NONE)
	{
		return false;
	}
	Property->Ops.RemoveAt(Set, Index);
	return true;
}

void FScriptSetHelper::RemoveAt(int32 Index, int32 Count) const
{
	// Empty slots do not use up Count: from Index 0 with Count 2 and slots 0 and 1 empty, slots 2
	// and 3 are removed if occupied. The walk ends at GetMaxIndex even when fewer were found.
	for (; Count > 0 && Index < GetMaxIndex(); ++Index)
	{
		if (IsValidIndex(Index))
		{
			Property->Ops.RemoveAt(Set, Index);
			--Count;
		}
	}
}
