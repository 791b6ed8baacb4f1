/*
 * Stores an enum through a numeric property that it owns, so element size, alignment, construction
 * and copying come from that number. Export writes an entry's name when the stored number has one,
 * and import turns a name back into its number; both fall back to plain numbers. The constructor
 * reads the underlying property's flags and sizes, so that pointer must not be null, while Enum
 * may be.
 */
#include "UObject/EnumProperty.h"

#include "Misc/OutputDevice.h"
#include "TextParsing.h"

using namespace StandIn::Reflection::Text;

IMPLEMENT_FIELD(FEnumProperty)

FEnumProperty::FEnumProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UEnum* InEnum,
	FNumericProperty* InUnderlyingProp)
	: FProperty(InOwner, InName,
		(EPropertyFlags)(InFlags | (InUnderlyingProp->PropertyFlags & (CPF_IsPlainOldData | CPF_NoDestructor | CPF_ZeroConstructor | CPF_HasGetValueTypeHash))),
		InOffset, InUnderlyingProp->ElementSize, InUnderlyingProp->MinAlignment)
	, Enum(InEnum)
	, UnderlyingProp(InUnderlyingProp)
{
}

FEnumProperty::~FEnumProperty()
{
	delete UnderlyingProp;
}

FString FEnumProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	if (!Enum)
	{
		return UnderlyingProp->GetCPPType();
	}
	return Enum->CppType.IsEmpty() ? Enum->GetName() : Enum->CppType;
}

void FEnumProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	// Read as signed because the enum looks its entries up by int64, so negative entries can match
	// too.
	const int64 Value = UnderlyingProp->GetSignedIntPropertyValue(PropertyValue);
	if (Enum && Enum->IsValidEnumValue(Value))
	{
		ValueStr += Enum->GetNameStringByValue(Value);
		return;
	}
	// A stored number that names no entry stays a number, so it survives a save.
	ValueStr += UnderlyingProp->GetNumericPropertyValueToString(PropertyValue);
}

const TCHAR* FEnumProperty::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	FString Identifier;
	const TCHAR* End = ReadIdentifier(SkipWhitespace(Buffer), Identifier);
	// Text that starts with a digit is not a name: it goes to the underlying property, which
	// parses it again from Buffer.
	if (!Identifier.IsEmpty() && !FChar::IsDigit(Identifier[0]))
	{
		const int64 Value = Enum ? Enum->GetValueByNameString(Identifier, EGetByNameFlags::CheckAuthoredName) : int64(INDEX_NONE);
		// A property without an enum ends up here as well, so a name then fails and Data stays
		// unwritten.
		if (Value == INDEX_NONE)
		{
			if (ErrorText)
			{
				ErrorText->Logf(ELogVerbosity::Warning, TEXT("%s: '%s' is not a valid value of %s"), *GetName(), *Identifier,
					Enum ? *Enum->GetName() : TEXT("<no enum>"));
			}
			return nullptr;
		}
		UnderlyingProp->SetIntPropertyValue(Data, Value);
		return End;
	}
	return UnderlyingProp->ImportText_Direct(Buffer, Data, OwnerObject, PortFlags, ErrorText);
}

bool FEnumProperty::Identical(const void* A, const void* B, uint32 PortFlags) const
{
	// A null B counts as the number 0.
	return UnderlyingProp->GetSignedIntPropertyValue(A) == (B ? UnderlyingProp->GetSignedIntPropertyValue(B) : 0);
}

void FEnumProperty::InitializeElement(void* Dest) const
{
	UnderlyingProp->InitializeValue(Dest);
}

void FEnumProperty::CopyElement(void* Dest, const void* Src) const
{
	UnderlyingProp->CopySingleValue(Dest, Src);
}
