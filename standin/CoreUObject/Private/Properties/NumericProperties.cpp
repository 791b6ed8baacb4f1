/*
 * Parses and formats numbers for the numeric properties and adds enum names to the byte property.
 * The parsers return the position after the number, or null when there is none, in which case the
 * outputs are left unwritten. Integers out of range are clamped to the nearest limit rather than
 * rejected. A byte property with an enum tries a name first and falls back to the plain number.
 */
#include "UObject/UnrealType.h"

#include "Misc/OutputDevice.h"
#include "TextParsing.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

using namespace StandIn::Reflection::Text;

IMPLEMENT_FIELD(FNumericProperty)
IMPLEMENT_FIELD(FInt8Property)
IMPLEMENT_FIELD(FInt16Property)
IMPLEMENT_FIELD(FIntProperty)
IMPLEMENT_FIELD(FInt64Property)
IMPLEMENT_FIELD(FUInt16Property)
IMPLEMENT_FIELD(FUInt32Property)
IMPLEMENT_FIELD(FUInt64Property)
IMPLEMENT_FIELD(FFloatProperty)
IMPLEMENT_FIELD(FDoubleProperty)
IMPLEMENT_FIELD(FByteProperty)

FNumericProperty::FNumericProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, int32 InElementSize,
	int32 InAlignment)
	: FProperty(InOwner, InName, InFlags, InOffset, InElementSize, InAlignment)
{
}

namespace StandIn::Reflection
{
	const TCHAR* ParseInteger(const TCHAR* Buffer, bool bSigned, int64& OutSigned, uint64& OutUnsigned)
	{
		const TCHAR* At = SkipWhitespace(Buffer);
		bool bNegative = false;
		if (*At == TEXT('+') || *At == TEXT('-'))
		{
			bNegative = *At == TEXT('-');
			++At;
		}
		uint32 Base = 10;
		// The prefix counts only with a hex digit behind it: "0x1F" gives 1, then 1 * 16 + 15 =
		// 31, while "0xZ" parses as 0 and stops at the x.
		if (At[0] == TEXT('0') && (At[1] == TEXT('x') || At[1] == TEXT('X')) && FChar::IsHexDigit(At[2]))
		{
			Base = 16;
			At += 2;
		}
		const TCHAR* DigitsStart = At;
		uint64 Magnitude = 0;
		bool bOverflow = false;
		while (*At)
		{
			uint32 Digit;
			if (FChar::IsDigit(*At))
			{
				Digit = *At - TEXT('0');
			}
			else if (Base == 16 && FChar::IsHexDigit(*At))
			{
				Digit = (FChar::ToLower(*At) - TEXT('a')) + 10;
			}
			else
			{
				break;
			}
			// Tests before multiplying, since uint64 would wrap silently. With 1844674407370955161
			// read so far, a next digit 5 just fits the uint64 maximum, while a 6 sets bOverflow.
			if (Magnitude > (std::numeric_limits<uint64>::max() - Digit) / Base)
			{
				bOverflow = true;
			}
			else
			{
				Magnitude = Magnitude * Base + Digit;
			}
			// Digits are consumed even after an overflow, so the caller resumes behind the whole
			// number and not in its middle.
			++At;
		}
		if (At == DigitsStart)
		{
			return nullptr;
		}
		if (bOverflow)
		{
			Magnitude = std::numeric_limits<uint64>::max();
		}
		if (bSigned)
		{
			if (bNegative)
			{
				// The negation is reached only for magnitudes that fit int64. A magnitude of 2^63
				// takes the other branch, which is its exact negative.
				OutSigned = Magnitude > (uint64)std::numeric_limits<int64>::max() ? std::numeric_limits<int64>::min() : -(int64)Magnitude;
			}
			else
			{
				OutSigned = Magnitude > (uint64)std::numeric_limits<int64>::max() ? std::numeric_limits<int64>::max() : (int64)Magnitude;
			}
		}
		else
		{
			// Unsigned targets clamp at the lower end too: "-5" gives 0.
			OutUnsigned = bNegative ? 0 : Magnitude;
		}
		return At;
	}

	const TCHAR* ParseFloat(const TCHAR* Buffer, double& OutValue)
	{
		const TCHAR* At = SkipWhitespace(Buffer);
		std::string Narrow;
		const TCHAR* Scan = At;
		// Collects candidate characters only; strtod decides how many form a number. Words such as
		// "inf" and "nan" are never collected, so they fail.
		while (*Scan && (FChar::IsDigit(*Scan) || *Scan == TEXT('.') || *Scan == TEXT('-') || *Scan == TEXT('+') || *Scan == TEXT('e')
			|| *Scan == TEXT('E')))
		{
			Narrow.push_back(static_cast<char>(*Scan));
			++Scan;
		}
		if (Narrow.empty())
		{
			return nullptr;
		}
		char* End = nullptr;
		errno = 0;
		const double Value = std::strtod(Narrow.c_str(), &End);
		if (End == Narrow.c_str())
		{
			return nullptr;
		}
		OutValue = Value;
		// Each narrow character came from one TCHAR, so the offset carries over. For "1.5f,"
		// strtod uses 3 characters, the f is stepped over, and the result points at the comma.
		At += End - Narrow.c_str();
		if (*At == TEXT('f') || *At == TEXT('F'))
		{
			++At;
		}
		return At;
	}

	FString FormatFloat(double Value)
	{
		return FString::Printf(TEXT("%f"), Value);
	}
}

FString FByteProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	if (!Enum)
	{
		return TEXT("uint8");
	}
	// Enum classes and run-time enums are named as they are; old-style enums are wrapped.
	if (Enum->GetCppForm() == UEnum::ECppForm::EnumClass || Enum->GetClass() != UEnum::StaticClass())
	{
		return Enum->CppType.IsEmpty() ? Enum->GetName() : Enum->CppType;
	}
	return FString::Printf(TEXT("TEnumAsByte<%s>"), *(Enum->CppType.IsEmpty() ? Enum->GetName() : Enum->CppType));
}

void FByteProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	const uint8 Value = *static_cast<const uint8*>(PropertyValue);
	// A number that names no entry is written as digits below, which import accepts again.
	if (Enum && Enum->IsValidEnumValue(Value))
	{
		ValueStr += Enum->GetNameStringByValue(Value);
		return;
	}
	ValueStr += FString::Printf(TEXT("%u"), (uint32)Value);
}

const TCHAR* FByteProperty::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	if (Enum)
	{
		FString Identifier;
		const TCHAR* End = ReadIdentifier(SkipWhitespace(Buffer), Identifier);
		// Only a name is handled here; digits go on to the numeric import, even when the property
		// has an enum.
		if (!Identifier.IsEmpty() && !FChar::IsDigit(Identifier[0]))
		{
			const int64 Value = Enum->GetValueByNameString(Identifier, EGetByNameFlags::CheckAuthoredName);
			if (Value == INDEX_NONE)
			{
				if (ErrorText)
				{
					ErrorText->Logf(ELogVerbosity::Warning, TEXT("%s: '%s' is not a valid value of %s"), *GetName(), *Identifier, *Enum->GetName());
				}
				return nullptr;
			}
			*static_cast<uint8*>(Data) = (uint8)Value;
			return End;
		}
	}
	return TProperty_Numeric<uint8>::ImportTextValue(Buffer, Data, OwnerObject, PortFlags, ErrorText);
}
