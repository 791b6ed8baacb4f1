/*
 * Lets a property hold a script struct by value: text conversion, comparison and element lifetime
 * are all forwarded to the UScriptStruct. The property takes its size, alignment and lifetime
 * traits from that struct at construction.
 */
#include "UObject/UnrealType.h"

IMPLEMENT_FIELD(FStructProperty)

namespace
{
	// The three traits are tested independently, so a struct with both STRUCT_ZeroConstructor and
	// STRUCT_NoDestructor yields both matching property flags.
	EPropertyFlags FlagsFromStruct(const UScriptStruct* Struct)
	{
		uint64 Flags = CPF_None;
		if (Struct->StructFlags & STRUCT_ZeroConstructor)
		{
			Flags |= CPF_ZeroConstructor;
		}
		if (Struct->StructFlags & STRUCT_NoDestructor)
		{
			Flags |= CPF_NoDestructor;
		}
		if (Struct->StructFlags & STRUCT_IsPlainOldData)
		{
			Flags |= CPF_IsPlainOldData;
		}
		return (EPropertyFlags)Flags;
	}
}

// InStruct must be non-null and must already have its flags, size and alignment, because they are
// read here to set up the base property. Traits from the struct are added to InFlags and never
// remove a caller's flag.
FStructProperty::FStructProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UScriptStruct* InStruct)
	: FProperty(InOwner, InName, (EPropertyFlags)(InFlags | FlagsFromStruct(InStruct)), InOffset, InStruct->GetStructureSize(), InStruct->GetMinAlignment())
	, Struct(InStruct)
{
}

FString FStructProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	return Struct->GetStructCPPName();
}

void FStructProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	Struct->ExportText(ValueStr, PropertyValue, DefaultValue, Parent, PortFlags, ExportRootScope);
}

const TCHAR* FStructProperty::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	return Struct->ImportText(Buffer, Data, OwnerObject, PortFlags, ErrorText, GetName());
}

bool FStructProperty::Identical(const void* A, const void* B, uint32 PortFlags) const
{
	return Struct->CompareScriptStruct(A, B, PortFlags);
}

void FStructProperty::InitializeElement(void* Dest) const
{
	Struct->InitializeStruct(Dest);
}

void FStructProperty::DestroyElement(void* Dest) const
{
	Struct->DestroyStruct(Dest);
}

void FStructProperty::CopyElement(void* Dest, const void* Src) const
{
	Struct->CopyScriptStruct(Dest, Src);
}
