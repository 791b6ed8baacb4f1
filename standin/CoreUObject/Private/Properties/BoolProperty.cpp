/*
 * Handles reflected booleans stored either as a whole native bool or as one bit inside an integer
 * field. Both constructors go through SetBoolSize, which sets the size, byte offset and masks that
 * describe the storage. Export, import and comparison then use GetPropertyValue and
 * SetPropertyValue, so they need no separate branch for each layout.
 */
#include "UObject/UnrealType.h"

#include "UObject/PropertyHelper.h"

IMPLEMENT_FIELD(FBoolProperty)

FBoolProperty::FBoolProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset)
	: FProperty(InOwner, InName, (EPropertyFlags)(InFlags | CPF_IsPlainOldData | CPF_NoDestructor | CPF_ZeroConstructor | CPF_HasGetValueTypeHash),
		InOffset, (int32)sizeof(bool), (int32)alignof(bool))
{
	SetBoolSize((int32)sizeof(bool), true);
}

FBoolProperty::FBoolProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, uint8 InBitMask, int32 InFieldSize)
	// A bit shares its byte with other members: copies go through the mask, never a whole-byte memcpy.
	: FProperty(InOwner, InName, (EPropertyFlags)(InFlags | CPF_NoDestructor | CPF_ZeroConstructor | CPF_HasGetValueTypeHash), InOffset,
		InFieldSize, 1)
{
	SetBoolSize(InFieldSize, false, InBitMask);
}

void FBoolProperty::SetBoolSize(int32 InSize, bool bIsNativeBool, uint32 InBitMask)
{
	ElementSize = InSize;
	FieldSize = (uint8)InSize;
	ByteOffset = 0;
	if (bIsNativeBool)
	{
		ByteMask = 1;
		FieldMask = 0xff;
		return;
	}
	// A zero mask selects bit 0. Otherwise the loop finds the lowest byte holding a set bit:
	// 0x00010000 in a 4-byte field shifts twice, giving ByteOffset 2 and ByteMask 1. The
	// constructor's uint8 mask always resolves to byte 0.
	uint32 TestBitmask = InBitMask ? InBitMask : 1;
	while (ByteOffset < InSize && (TestBitmask & 0xff) == 0)
	{
		TestBitmask >>= 8;
		++ByteOffset;
	}
	ByteMask = (uint8)(TestBitmask & 0xff);
	FieldMask = ByteMask;
}

FString FBoolProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	if (IsNativeBool())
	{
		return TEXT("bool");
	}
	// A bit reports the unsigned integer type of its field's width, not bool.
	switch (FieldSize)
	{
	case 8: return TEXT("uint64");
	case 4: return TEXT("uint32");
	case 2: return TEXT("uint16");
	default: return TEXT("uint8");
	}
}

void FBoolProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	ValueStr += GetPropertyValue(PropertyValue) ? TEXT("True") : TEXT("False");
}

bool FBoolProperty::Identical(const void* A, const void* B, uint32 PortFlags) const
{
	// A null B compares as false.
	return GetPropertyValue(A) == (B ? GetPropertyValue(B) : false);
}

const TCHAR* FBoolProperty::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	FString Word;
	const TCHAR* End = FPropertyHelpers::ReadToken(Buffer, Word);
	if (!End)
	{
		return nullptr;
	}
	// The whole token must match, ignoring case, so "TRUE" is accepted and "2" is not. Data is
	// written only after a match, so a rejected word leaves it untouched.
	for (const TCHAR* Candidate : {TEXT("1"), TEXT("True"), TEXT("Yes")})
	{
		if (Word.Equals(Candidate, ESearchCase::IgnoreCase))
		{
			SetPropertyValue(Data, true);
			return End;
		}
	}
	for (const TCHAR* Candidate : {TEXT("0"), TEXT("False"), TEXT("No")})
	{
		if (Word.Equals(Candidate, ESearchCase::IgnoreCase))
		{
			SetPropertyValue(Data, false);
			return End;
		}
	}
	return nullptr;
}
