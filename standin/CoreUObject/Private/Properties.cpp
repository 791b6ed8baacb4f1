/*
 * Converts reflected property values to and from text, and compares, copies and resets them. The
 * container functions turn an object pointer into a value pointer and pass it to the direct ones,
 * which each property type implements. Imports return the position after the value, or null on
 * failure, so arrays and maps can parse their elements by calling the element property in turn.
 * Inside such lists PPF_Delimited is set, which makes strings quoted on export and read as a
 * single value on import. The parsers for integers and floats are shared helpers.
 */
#include "UObject/UnrealType.h"

#include "Misc/OutputDevice.h"
#include "TextParsing.h"
#include "UObject/UObjectGlobals.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

using namespace StandIn::Reflection::Text;

IMPLEMENT_FIELD(FProperty)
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
IMPLEMENT_FIELD(FBoolProperty)
IMPLEMENT_FIELD(FEnumProperty)
IMPLEMENT_FIELD(FStrProperty)
IMPLEMENT_FIELD(FNameProperty)
IMPLEMENT_FIELD(FTextProperty)
IMPLEMENT_FIELD(FObjectPropertyBase)
IMPLEMENT_FIELD(FObjectProperty)
IMPLEMENT_FIELD(FStructProperty)
IMPLEMENT_FIELD(FArrayProperty)
IMPLEMENT_FIELD(FMapProperty)

namespace
{
	// ':' is included so that "EColor::Red" reads as one word. '-' is not, so a negative number
	// yields an empty identifier, and the enum imports rely on that.
	bool IsIdentifierChar(TCHAR Ch)
	{
		return FChar::IsAlnum(Ch) || Ch == TEXT('_') || Ch == TEXT(':');
	}

	// The identifier at Buffer (letters, digits, '_' and "::").
	const TCHAR* ReadIdentifier(const TCHAR* Buffer, FString& Out)
	{
		// If no identifier starts here, Out becomes empty and the returned position equals Buffer.
		const TCHAR* Start = Buffer;
		while (*Buffer && IsIdentifierChar(*Buffer))
		{
			++Buffer;
		}
		Out = FString(static_cast<int32>(Buffer - Start), Start);
		return Buffer;
	}

	// Non-delimited imports take the whole remaining text; delimited ones take one value.
	const TCHAR* ReadStringValue(const TCHAR* Buffer, int32 PortFlags, FString& Out)
	{
		// This must mirror the exports, which quote only when PPF_Delimited is set. A whole-text
		// import ends at the terminator, so commas, quotes and parentheses are ordinary characters
		// in it.
		if (!(PortFlags & PPF_Delimited))
		{
			Out = Buffer;
			return Buffer + FCString::Strlen(Buffer);
		}
		bool bQuoted = false;
		return ReadValue(Buffer, Out, bQuoted);
	}
}

namespace StandIn::Reflection
{
	// Reads an optional sign and decimal or "0x" digits, and returns the position after them, or
	// null without writing anything if there are none. bSigned selects which single output is set.
	// Values too large for 64 bits are clamped rather than refused.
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
		// Needs a hex digit after the 'x'. Otherwise "0x" is read as a decimal 0 and parsing stops
		// at the 'x'.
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
			// Tests before multiplying, since unsigned arithmetic would wrap silently. The limit
			// is 18446744073709551615: with 1844674407370955161 read so far, a next digit 5 still
			// fits, because (max - 5) / 10 equals that number, while 6 lowers the quotient by one
			// and counts as overflow.
			if (Magnitude > (std::numeric_limits<uint64>::max() - Digit) / Base)
			{
				bOverflow = true;
			}
			else
			{
				Magnitude = Magnitude * Base + Digit;
			}
			// Moves on after an overflow too, so the returned position is past the whole number
			// and not in the middle of it.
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
				// A magnitude of 2^63 is above the int64 maximum, so it takes the clamped branch,
				// which is also its exact negative value. Negating it directly would not be
				// possible in int64.
				OutSigned = Magnitude > (uint64)std::numeric_limits<int64>::max() ? std::numeric_limits<int64>::min() : -(int64)Magnitude;
			}
			else
			{
				OutSigned = Magnitude > (uint64)std::numeric_limits<int64>::max() ? std::numeric_limits<int64>::max() : (int64)Magnitude;
			}
		}
		else
		{
			// An unsigned target has no negative range, so "-5" becomes 0.
			OutUnsigned = bNegative ? 0 : Magnitude;
		}
		return At;
	}

	// Copies the characters a number can contain into a narrow string for strtod, so "1.5,2" stops
	// at the comma. Words such as "nan" have no accepted first character and fail. OutValue is set
	// only on success.
	const TCHAR* ParseFloat(const TCHAR* Buffer, double& OutValue)
	{
		const TCHAR* At = SkipWhitespace(Buffer);
		std::string Narrow;
		const TCHAR* Scan = At;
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
		// The scan accepts characters that form no number, such as a lone "-"; strtod then
		// consumes nothing.
		if (End == Narrow.c_str())
		{
			return nullptr;
		}
		OutValue = Value;
		// Advances by what strtod used, not by what was scanned: "1-2" is scanned whole, but only
		// "1" is consumed. The count carries over because one narrow character was stored per
		// source character.
		At += End - Narrow.c_str();
		// Accepts a C++ style suffix, as in "1.5f".
		if (*At == TEXT('f') || *At == TEXT('F'))
		{
			++At;
		}
		return At;
	}

	// Fixed notation with six decimals and no exponent: 1.5 becomes "1.500000".
	FString FormatFloat(double Value)
	{
		return FString::Printf(TEXT("%f"), Value);
	}
}

FProperty::FProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, int32 InElementSize, int32 InAlignment)
	: FField(InOwner, InName)
	, ElementSize(InElementSize)
	, PropertyFlags(InFlags)
	, Offset_Internal(InOffset)
	, MinAlignment(InAlignment)
{
}

// A null DefaultContainer has to stay null. Adding the property's offset to it would produce a
// pointer that looks valid but is not.
void FProperty::ExportTextItem_InContainer(FString& ValueStr, const void* Container, const void* DefaultContainer, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	ExportTextItem_Direct(ValueStr, ContainerPtrToValuePtr<void>(Container),
		DefaultContainer ? ContainerPtrToValuePtr<void>(DefaultContainer) : nullptr, Parent, PortFlags, ExportRootScope);
}

bool FProperty::ExportText_Direct(FString& ValueStr, const void* Data, const void* Delta, UObject* Parent, int32 PortFlags,
	UObject* ExportRootScope) const
{
	ExportTextItem_Direct(ValueStr, Data, Delta, Parent, PortFlags, ExportRootScope);
	return true;
}

// As ExportTextItem_InContainer, but Index picks one element of a fixed-size array property.
bool FProperty::ExportText_InContainer(int32 Index, FString& ValueStr, const void* Container, const void* DefaultContainer, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	ExportTextItem_Direct(ValueStr, ContainerPtrToValuePtr<void>(Container, Index),
		DefaultContainer ? ContainerPtrToValuePtr<void>(DefaultContainer, Index) : nullptr, Parent, PortFlags, ExportRootScope);
	return true;
}

// The common entry for imports: it refuses a null buffer, calls the type's ImportTextValue, and
// reports a failure if ErrorText is given. Lists call it again for their elements, so a bad array
// element is reported by the element and then by the array.
const TCHAR* FProperty::ImportText_Direct(const TCHAR* Buffer, void* PropertyPtr, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	if (!Buffer)
	{
		return nullptr;
	}
	const TCHAR* Result = ImportTextValue(Buffer, PropertyPtr, OwnerObject, PortFlags, ErrorText);
	if (!Result && ErrorText)
	{
		ErrorText->Logf(ELogVerbosity::Warning, TEXT("%s: invalid value '%s'"), *GetName(), Buffer);
	}
	return Result;
}

const TCHAR* FProperty::ImportText_InContainer(const TCHAR* Buffer, void* Container, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	return ImportText_Direct(Buffer, ContainerPtrToValuePtr<void>(Container), OwnerObject, PortFlags, ErrorText);
}

// A null B is passed on as null, which the Identical overrides in this code take to mean the
// type's empty or default value.
bool FProperty::Identical_InContainer(const void* A, const void* B, int32 ArrayIndex, uint32 PortFlags) const
{
	return Identical(ContainerPtrToValuePtr<void>(A, ArrayIndex), B ? ContainerPtrToValuePtr<void>(B, ArrayIndex) : nullptr, PortFlags);
}

// Copies all ArrayDim elements of a fixed-size array, which lie ElementSize bytes apart. Both
// pointers must address the first element. CopySingleValue handles just one.
void FProperty::CopyCompleteValue(void* Dest, const void* Src) const
{
	for (int32 Index = 0; Index < ArrayDim; ++Index)
	{
		CopySingleValue(static_cast<uint8*>(Dest) + Index * ElementSize, static_cast<const uint8*>(Src) + Index * ElementSize);
	}
}

void FProperty::CopyCompleteValue_InContainer(void* Dest, const void* Src) const
{
	CopyCompleteValue(ContainerPtrToValuePtr<void>(Dest), ContainerPtrToValuePtr<void>(Src));
}

// Data must hold a live value. It is destroyed and then built again, so the memory holds a valid
// value afterwards and what the old one owned is released.
void FProperty::ClearValue(void* Data) const
{
	DestroyValue(Data);
	InitializeValue(Data);
}

// ---- Byte ----

FString FByteProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	return Enum ? FString::Printf(TEXT("TEnumAsByte<%s>"), *Enum->GetName()) : FString(TEXT("uint8"));
}

void FByteProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	const uint8 Value = *static_cast<const uint8*>(PropertyValue);
	// A value that names an entry is written by name. Any other is written as a decimal number,
	// which the import reads back through its numeric fallback.
	if (Enum && Enum->IsValidEnumValue(Value))
	{
		ValueStr += Enum->GetNameStringByValue(Value);
		return;
	}
	ValueStr += FString::Printf(TEXT("%u"), (uint32)Value);
}

const TCHAR* FByteProperty::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	// Tries a name first and falls through to the number parser if the lookup gives INDEX_NONE. So
	// "3" is looked up as a name, not found, and then read as the number 3.
	if (Enum)
	{
		FString Identifier;
		const TCHAR* Start = SkipWhitespace(Buffer);
		const TCHAR* End = ReadIdentifier(Start, Identifier);
		const int64 Value = Identifier.IsEmpty() ? int64(INDEX_NONE) : Enum->GetValueByNameString(Identifier);
		if (Value != INDEX_NONE)
		{
			*static_cast<uint8*>(Data) = (uint8)Value;
			return End;
		}
	}
	return TProperty_Numeric<uint8>::ImportTextValue(Buffer, Data, OwnerObject, PortFlags, ErrorText);
}

// ---- Bool ----

void FBoolProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	ValueStr += GetPropertyValue(PropertyValue) ? TEXT("True") : TEXT("False");
}

const TCHAR* FBoolProperty::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	FString Word;
	// Reads the whole word before comparing, so "truex" does not pass as "true". Digits are
	// identifier characters, which is why "1" and "0" can be in the lists. Case is ignored, and an
	// unknown or empty word fails without touching the value.
	const TCHAR* End = ReadIdentifier(SkipWhitespace(Buffer), Word);
	static const TCHAR* const TrueWords[] = {TEXT("true"), TEXT("yes"), TEXT("on"), TEXT("1")};
	static const TCHAR* const FalseWords[] = {TEXT("false"), TEXT("no"), TEXT("off"), TEXT("0")};
	for (const TCHAR* Candidate : TrueWords)
	{
		if (Word.Equals(Candidate, ESearchCase::IgnoreCase))
		{
			SetPropertyValue(Data, true);
			return End;
		}
	}
	for (const TCHAR* Candidate : FalseWords)
	{
		if (Word.Equals(Candidate, ESearchCase::IgnoreCase))
		{
			SetPropertyValue(Data, false);
			return End;
		}
	}
	return nullptr;
}

// ---- Enum ----

FEnumProperty::FEnumProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UEnum* InEnum,
	FNumericProperty* InUnderlyingProp)
	: FProperty(InOwner, InName, InFlags, InOffset, InUnderlyingProp->ElementSize, InUnderlyingProp->MinAlignment)
	, Enum(InEnum)
	, UnderlyingProp(InUnderlyingProp)
{
}

// The enum property owns the numeric property that does its storage work.
FEnumProperty::~FEnumProperty()
{
	delete UnderlyingProp;
}

FString FEnumProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	return Enum ? Enum->CppType : FString(TEXT("uint8"));
}

void FEnumProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	// Read as signed because the enum lookup takes an int64.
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
	const TCHAR* Start = SkipWhitespace(Buffer);
	const TCHAR* End = ReadIdentifier(Start, Identifier);
	// Text starting with a letter has to be a known entry: unlike the byte property, this does not
	// fall back to a number. "3" and "-1" go to the underlying property, the latter because '-'
	// leaves the identifier empty.
	if (!Identifier.IsEmpty() && !FChar::IsDigit(Identifier[0]) && Identifier[0] != TEXT('-'))
	{
		const int64 Value = Enum ? Enum->GetValueByNameString(Identifier) : int64(INDEX_NONE);
		if (Value == INDEX_NONE)
		{
			return nullptr;
		}
		UnderlyingProp->SetIntPropertyValue(Data, Value);
		return End;
	}
	// Passes no ErrorText, so a bad number is reported once, by the ImportText_Direct call on this
	// property, and not also by the underlying one.
	return UnderlyingProp->ImportText_Direct(Buffer, Data, OwnerObject, PortFlags, nullptr);
}

// A null B compares against 0, whether or not the enum has an entry with that value.
bool FEnumProperty::Identical(const void* A, const void* B, uint32 PortFlags) const
{
	return UnderlyingProp->GetSignedIntPropertyValue(A) == (B ? UnderlyingProp->GetSignedIntPropertyValue(B) : 0);
}

void FEnumProperty::CopySingleValue(void* Dest, const void* Src) const
{
	UnderlyingProp->CopySingleValue(Dest, Src);
}

void FEnumProperty::InitializeValue(void* Dest) const
{
	UnderlyingProp->InitializeValue(Dest);
}

// ---- Strings, names, texts ----

void FStrProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	const FString& Value = GetPropertyValue(PropertyValue);
	// Quoted inside a list, where a comma or parenthesis in the string would otherwise end the
	// value. On its own the text is written as it is.
	ValueStr += (PortFlags & PPF_Delimited) ? Quote(Value) : Value;
}

const TCHAR* FStrProperty::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	FString Value;
	const TCHAR* End = ReadStringValue(Buffer, PortFlags, Value);
	// On failure the stored string keeps its old value.
	if (End)
	{
		SetPropertyValue(Data, Value);
	}
	return End;
}

void FNameProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	// Written the same way as a string property; the import rebuilds the name from the text.
	const FString Value = GetPropertyValue(PropertyValue).ToString();
	ValueStr += (PortFlags & PPF_Delimited) ? Quote(Value) : Value;
}

const TCHAR* FNameProperty::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	FString Value;
	const TCHAR* End = ReadStringValue(Buffer, PortFlags, Value);
	if (End)
	{
		SetPropertyValue(Data, FName(*Value));
	}
	return End;
}

// Two texts that look alike still differ if their namespace or key differs, so a change of
// localization identity is not lost as "same as default". A null B stands for empty text.
bool FTextProperty::Identical(const void* A, const void* B, uint32 PortFlags) const
{
	const FText& Left = GetPropertyValue(A);
	if (!B)
	{
		return Left.IsEmpty();
	}
	const FText& Right = GetPropertyValue(B);
	return Left.IdenticalTo(Right) && Left.GetNamespace() == Right.GetNamespace() && Left.GetKey() == Right.GetKey();
}

void FTextProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	const FText& Value = GetPropertyValue(PropertyValue);
	// Picks the form that keeps the most: a keyed text keeps namespace and key, a
	// culture-invariant one keeps that mark, and the rest is plain text. The macro arguments are
	// quoted even outside a list, because ParseArgs accepts only quoted ones.
	if (!Value.GetKey().IsEmpty() && !Value.IsCultureInvariant())
	{
		ValueStr += FString::Printf(TEXT("NSLOCTEXT(%s, %s, %s)"), *Quote(Value.GetNamespace()), *Quote(Value.GetKey()), *Quote(Value.ToString()));
		return;
	}
	if (Value.IsCultureInvariant())
	{
		ValueStr += FString::Printf(TEXT("INVTEXT(%s)"), *Quote(Value.ToString()));
		return;
	}
	ValueStr += (PortFlags & PPF_Delimited) ? Quote(Value.ToString()) : Value.ToString();
}

const TCHAR* FTextProperty::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	const TCHAR* At = SkipWhitespace(Buffer);
	// Reads "(", exactly Count quoted strings separated by commas, and ")". Returns the position
	// after the ")" or null, so the callers set the property only after a complete match.
	auto ParseArgs = [](const TCHAR* Cursor, int32 Count, TArray<FString>& Out) -> const TCHAR* {
		Cursor = SkipWhitespace(Cursor);
		if (*Cursor != TEXT('('))
		{
			return nullptr;
		}
		++Cursor;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			FString Arg;
			Cursor = ParseQuoted(SkipWhitespace(Cursor), Arg);
			if (!Cursor)
			{
				return nullptr;
			}
			Out.Add(Arg);
			Cursor = SkipWhitespace(Cursor);
			if (Index + 1 < Count)
			{
				if (*Cursor != TEXT(','))
				{
					return nullptr;
				}
				++Cursor;
			}
		}
		return *Cursor == TEXT(')') ? Cursor + 1 : nullptr;
	};
	TArray<FString> Args;
	// The prefixes are compared without case. Once one matches, bad arguments make the import
	// fail; the text is not then tried as a plain string.
	if (FCString::Strnicmp(At, TEXT("NSLOCTEXT"), 9) == 0)
	{
		const TCHAR* End = ParseArgs(At + 9, 3, Args);
		if (End)
		{
			SetPropertyValue(Data, FText::AsLocalizable_Advanced(*Args[0], *Args[1], *Args[2]));
		}
		return End;
	}
	if (FCString::Strnicmp(At, TEXT("LOCTEXT"), 7) == 0)
	{
		const TCHAR* End = ParseArgs(At + 7, 2, Args);
		if (End)
		{
			// This form carries only a key and a text, so the namespace is left empty.
			SetPropertyValue(Data, FText::AsLocalizable_Advanced(TEXT(""), *Args[0], *Args[1]));
		}
		return End;
	}
	if (FCString::Strnicmp(At, TEXT("INVTEXT"), 7) == 0)
	{
		const TCHAR* End = ParseArgs(At + 7, 1, Args);
		if (End)
		{
			SetPropertyValue(Data, FText::AsCultureInvariant(Args[0]));
		}
		return End;
	}
	FString Value;
	// Starts from Buffer, not At, so a whole-text import keeps its leading spaces.
	const TCHAR* End = ReadStringValue(Buffer, PortFlags, Value);
	if (End)
	{
		SetPropertyValue(Data, FText::FromString(Value));
	}
	return End;
}

// ---- Objects ----

void FObjectPropertyBase::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	const UObject* Object = GetPropertyValue(PropertyValue);
	// "None" is written without quotes even inside a list; the import accepts it in any case.
	if (!Object)
	{
		ValueStr += TEXT("None");
		return;
	}
	const FString Path = Object->GetPathName();
	ValueStr += (PortFlags & PPF_Delimited) ? Quote(Path) : Path;
}

// Resolves a path to an object. Empty text and "None" set null and succeed, while a path that
// finds nothing fails and keeps the old reference.
const TCHAR* FObjectPropertyBase::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	FString Path;
	const TCHAR* End = ReadStringValue(Buffer, PortFlags, Path);
	if (!End)
	{
		return nullptr;
	}
	Path.TrimStartAndEndInline();
	if (Path.IsEmpty() || Path.Equals(TEXT("None"), ESearchCase::IgnoreCase))
	{
		SetPropertyValue(Data, nullptr);
		return End;
	}
	// Searches among objects that already exist and loads nothing, so the package holding the
	// target has to be in memory before this runs.
	UObject* Found = StaticFindObject(PropertyClass, nullptr, *Path);
	if (!Found)
	{
		return nullptr;
	}
	SetPropertyValue(Data, Found);
	return End;
}

// Falls back to "UObject*" when no class is set.
FString FObjectProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	return FString::Printf(TEXT("U%s*"), PropertyClass ? *PropertyClass->GetName() : TEXT("Object"));
}

// ---- Structs ----

FStructProperty::FStructProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UScriptStruct* InStruct)
	: FProperty(InOwner, InName, InFlags, InOffset, InStruct->CppStructOps->Size, InStruct->CppStructOps->Alignment)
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
	// With nothing to compare against, a default struct is built in scratch memory and used
	// instead.
	if (!B)
	{
		TArray<uint8> Default;
		// The extra MinAlignment bytes leave room to move the start forward to an aligned address.
		Default.SetNumZeroed(ElementSize + MinAlignment);
		// With alignment 16 and an address 8 past a multiple of 16, this skips 8 bytes. On an
		// address that is already aligned, the outer modulo turns 16 into 0. The skip is thus
		// always below MinAlignment.
		void* Aligned = Default.GetData() + ((MinAlignment - ((UPTRINT)Default.GetData() % MinAlignment)) % MinAlignment);
		Struct->InitializeStruct(Aligned);
		const bool bSame = Struct->CompareScriptStruct(A, Aligned, PortFlags);
		// The byte array frees only raw memory, so the struct has to be destroyed by hand, and
		// only after the comparison.
		Struct->DestroyStruct(Aligned);
		return bSame;
	}
	return Struct->CompareScriptStruct(A, B, PortFlags);
}

void FStructProperty::CopySingleValue(void* Dest, const void* Src) const
{
	Struct->CopyScriptStruct(Dest, Src);
}

void FStructProperty::InitializeValue(void* Dest) const
{
	Struct->InitializeStruct(Dest);
}

void FStructProperty::DestroyValue(void* Dest) const
{
	Struct->DestroyStruct(Dest);
}

// ---- Arrays ----

FArrayProperty::FArrayProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, int32 InSize, int32 InAlignment,
	const StandIn::Reflection::FArrayOps& InOps)
	: FProperty(InOwner, InName, InFlags, InOffset, InSize, InAlignment)
	, Ops(InOps)
{
}

// The array property owns its element property.
FArrayProperty::~FArrayProperty()
{
	delete Inner;
}

// Returns the bare "TArray" and puts the element part, such as "<uint8>", into ExtendedTypeText,
// which is written only if the caller passes it and Inner is set.
FString FArrayProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	if (ExtendedTypeText && Inner)
	{
		*ExtendedTypeText = FString::Printf(TEXT("<%s>"), *Inner->GetCPPType());
	}
	return TEXT("TArray");
}

// Writes the elements as "(a,b)"; an empty array gives "()".
void FArrayProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	FScriptArrayHelper Helper(this, PropertyValue);
	ValueStr += TEXT("(");
	for (int32 Index = 0; Index < Helper.Num(); ++Index)
	{
		if (Index > 0)
		{
			ValueStr += TEXT(",");
		}
		// Forces PPF_Delimited so that strings holding commas are quoted and can be split again.
		// No default is passed for an element, because positions in the default array need not
		// correspond.
		Inner->ExportTextItem_Direct(ValueStr, Helper.GetRawPtr(Index), nullptr, Parent, PortFlags | PPF_Delimited, ExportRootScope);
	}
	ValueStr += TEXT(")");
}

const TCHAR* FArrayProperty::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	const TCHAR* At = SkipWhitespace(Buffer);
	if (*At != TEXT('('))
	{
		return nullptr;
	}
	++At;
	// Parse into a scratch array so a bad element leaves the value untouched.
	TArray<uint8> Scratch;
	Scratch.SetNumZeroed(ElementSize + MinAlignment);
	// Moves the start to the next aligned address, as in FStructProperty::Identical.
	void* Temp = Scratch.GetData() + ((MinAlignment - ((UPTRINT)Scratch.GetData() % MinAlignment)) % MinAlignment);
	InitializeValue(Temp);
	FScriptArrayHelper Helper(this, Temp);
	bool bOk = true;
	At = SkipWhitespace(At);
	// An empty list is handled apart because the loop below expects at least one element.
	if (*At == TEXT(')'))
	{
		++At;
	}
	else
	{
		for (;;)
		{
			// The element is added first and then parsed in place. Its address is fetched after
			// AddValue, since growing the array can move the elements.
			const int32 Index = Helper.AddValue();
			At = Inner->ImportText_Direct(SkipWhitespace(At), Helper.GetRawPtr(Index), OwnerObject, PortFlags | PPF_Delimited, ErrorText);
			if (!At)
			{
				bOk = false;
				break;
			}
			// True means another element follows. On false the list is over, and At tells how:
			// null for malformed text, otherwise the position after the list.
			if (!StepOverListSeparator(At))
			{
				bOk = At != nullptr;
				break;
			}
		}
	}
	if (bOk)
	{
		// Replaces the whole value, so elements that Data held before do not remain.
		CopySingleValue(Data, Temp);
	}
	// Needed on success and failure alike, because Scratch frees its bytes without destroying the
	// array built in them.
	DestroyValue(Temp);
	return bOk ? At : nullptr;
}

// Compares by position, so the same elements in another order are different. A null B stands for
// an empty array.
bool FArrayProperty::Identical(const void* A, const void* B, uint32 PortFlags) const
{
	FScriptArrayHelper Left(this, A);
	if (!B)
	{
		return Left.Num() == 0;
	}
	FScriptArrayHelper Right(this, B);
	if (Left.Num() != Right.Num())
	{
		return false;
	}
	for (int32 Index = 0; Index < Left.Num(); ++Index)
	{
		if (!Inner->Identical(Left.GetRawPtr(Index), Right.GetRawPtr(Index), PortFlags))
		{
			return false;
		}
	}
	return true;
}

uint8* FScriptArrayHelper::GetRawPtr(int32 Index) const
{
	// Widened before multiplying, so a large array does not overflow int32. The pointer is valid
	// only until the array grows or is freed.
	return Property->Ops.GetData(Array) + (SIZE_T)Index * Property->Inner->ElementSize;
}

// Returns the index of the first new element, which is the old count: adding 3 to an array of 2
// returns 2.
int32 FScriptArrayHelper::AddValues(int32 Count)
{
	const int32 First = Num();
	Property->Ops.InsertDefaulted(Array, First, Count);
	return First;
}

void FScriptArrayHelper::EmptyAndAddValues(int32 Count)
{
	EmptyValues(Count);
	AddValues(Count);
}

// Adds or removes at the end only, so the elements that remain keep their index. Going from 5 to 3
// removes 2 starting at index 3; an equal size does nothing.
void FScriptArrayHelper::Resize(int32 NewNum)
{
	const int32 Current = Num();
	if (NewNum > Current)
	{
		AddValues(NewNum - Current);
	}
	else if (NewNum < Current)
	{
		RemoveValues(NewNum, Current - NewNum);
	}
}

// ---- Maps ----

FMapProperty::FMapProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, int32 InSize, int32 InAlignment,
	const StandIn::Reflection::FMapOps& InOps)
	: FProperty(InOwner, InName, InFlags, InOffset, InSize, InAlignment)
	, Ops(InOps)
{
}

// The map property owns both its key and its value property.
FMapProperty::~FMapProperty()
{
	delete KeyProp;
	delete ValueProp;
}

FString FMapProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	if (ExtendedTypeText && KeyProp && ValueProp)
	{
		*ExtendedTypeText = FString::Printf(TEXT("<%s, %s>"), *KeyProp->GetCPPType(), *ValueProp->GetCPPType());
	}
	return TEXT("TMap");
}

// Writes each pair in its own parentheses, for example (("a",1),("b",2)). As with arrays, elements
// are forced to be delimited and get no default.
void FMapProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	FScriptMapHelper Helper(this, PropertyValue);
	ValueStr += TEXT("(");
	for (int32 Index = 0; Index < Helper.Num(); ++Index)
	{
		if (Index > 0)
		{
			ValueStr += TEXT(",");
		}
		ValueStr += TEXT("(");
		KeyProp->ExportTextItem_Direct(ValueStr, Helper.GetKeyPtr(Index), nullptr, Parent, PortFlags | PPF_Delimited, ExportRootScope);
		ValueStr += TEXT(",");
		ValueProp->ExportTextItem_Direct(ValueStr, Helper.GetValuePtr(Index), nullptr, Parent, PortFlags | PPF_Delimited, ExportRootScope);
		ValueStr += TEXT(")");
	}
	ValueStr += TEXT(")");
}

// Parses into a scratch map and copies it to Data only if the whole text is well formed. At
// doubles as the error state: each step sets it to null on failure, and the following steps are
// skipped.
const TCHAR* FMapProperty::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	const TCHAR* At = SkipWhitespace(Buffer);
	if (*At != TEXT('('))
	{
		return nullptr;
	}
	++At;
	TArray<uint8> MapScratch;
	MapScratch.SetNumZeroed(ElementSize + MinAlignment);
	void* TempMap = MapScratch.GetData() + ((MinAlignment - ((UPTRINT)MapScratch.GetData() % MinAlignment)) % MinAlignment);
	InitializeValue(TempMap);
	// The key needs a place of its own, because it has to be complete before the map can find or
	// add its entry. It is aligned by the key's own requirement.
	TArray<uint8> KeyScratch;
	KeyScratch.SetNumZeroed(KeyProp->ElementSize + KeyProp->MinAlignment);
	void* TempKey = KeyScratch.GetData() + ((KeyProp->MinAlignment - ((UPTRINT)KeyScratch.GetData() % KeyProp->MinAlignment)) % KeyProp->MinAlignment);
	FScriptMapHelper Helper(this, TempMap);
	bool bOk = true;
	At = SkipWhitespace(At);
	if (*At == TEXT(')'))
	{
		++At;
	}
	else
	{
		for (;;)
		{
			At = SkipWhitespace(At);
			if (*At != TEXT('('))
			{
				bOk = false;
				break;
			}
			// A fresh key for each pair, matched by the DestroyValue below.
			KeyProp->InitializeValue(TempKey);
			At = KeyProp->ImportText_Direct(SkipWhitespace(At + 1), TempKey, OwnerObject, PortFlags | PPF_Delimited, ErrorText);
			if (At)
			{
				At = SkipWhitespace(At);
				At = *At == TEXT(',') ? At + 1 : nullptr;
			}
			if (At)
			{
				// The value is parsed straight into the map's slot. A repeated key gets the slot
				// it already has, so the later pair is imported over the earlier one and the map
				// keeps a single entry.
				uint8* Value = Helper.FindOrAdd(TempKey);
				At = ValueProp->ImportText_Direct(SkipWhitespace(At), Value, OwnerObject, PortFlags | PPF_Delimited, ErrorText);
			}
			// Placed before the error checks so that it runs however the pair turned out; TempKey
			// can then be initialized again.
			KeyProp->DestroyValue(TempKey);
			if (At)
			{
				At = SkipWhitespace(At);
				At = *At == TEXT(')') ? At + 1 : nullptr;
			}
			if (!At)
			{
				bOk = false;
				break;
			}
			if (!StepOverListSeparator(At))
			{
				bOk = At != nullptr;
				break;
			}
		}
	}
	if (bOk)
	{
		CopySingleValue(Data, TempMap);
	}
	// MapScratch frees raw bytes only, so the map inside has to be destroyed by hand on both
	// outcomes.
	DestroyValue(TempMap);
	return bOk ? At : nullptr;
}

// Looks each key up, so the order of the pairs does not matter. Keys are unique, so with equal
// counts, finding every left key on the right proves that both hold the same keys. A null B stands
// for an empty map.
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
	for (int32 Index = 0; Index < Left.Num(); ++Index)
	{
		const uint8* Other = Right.FindValueFromHash(Left.GetKeyPtr(Index));
		if (!Other || !ValueProp->Identical(Left.GetValuePtr(Index), Other, PortFlags))
		{
			return false;
		}
	}
	return true;
}

// An existing key keeps its entry and has its value overwritten.
void FScriptMapHelper::AddPair(const void* KeyPtr, const void* ValuePtr) const
{
	uint8* Value = FindOrAdd(KeyPtr);
	Property->ValueProp->CopySingleValue(Value, ValuePtr);
}

// ---- Edit events ----

FPropertyChangedEvent::FPropertyChangedEvent(FProperty* InProperty, EPropertyChangeType::Type InChangeType,
	TArrayView<const UObject* const> InTopLevelObjects)
	: Property(InProperty)
	, MemberProperty(InProperty)
	, ChangeType(InChangeType)
{
	// Copies the pointers out of the view, so the array behind it need not outlive the event. The
	// objects themselves are not copied.
	for (const UObject* Object : InTopLevelObjects)
	{
		TopLevelObjects.Add(Object);
	}
}

// NAME_None if the event was made without a property.
FName FPropertyChangedEvent::GetPropertyName() const
{
	return Property ? Property->GetFName() : NAME_None;
}

// The constructor sets MemberProperty to the same property, so this equals GetPropertyName unless
// the field is changed afterwards.
FName FPropertyChangedEvent::GetMemberPropertyName() const
{
	return MemberProperty ? MemberProperty->GetFName() : NAME_None;
}
