/*
 * Converts string, name and text property values to and from text. Export appends to the caller's
 * string and quotes the value under PPF_Delimited. Import returns the position after the value, or
 * null on failure, and stores nothing unless the whole value parsed. Text properties also have
 * macro-like forms that keep more than the displayed string, and those quote their arguments
 * whatever the flags.
 */
#include "UObject/UnrealType.h"

#include "Misc/OutputDevice.h"
#include "TextParsing.h"
#include "UObject/PropertyHelper.h"

using namespace StandIn::Reflection::Text;

IMPLEMENT_FIELD(FStrProperty)
IMPLEMENT_FIELD(FNameProperty)
IMPLEMENT_FIELD(FTextProperty)

void FStrProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	const FString& Value = GetPropertyValue(PropertyValue);
	// Quoting keeps a comma or bracket inside the value from ending it early when it sits in a
	// list.
	ValueStr += (PortFlags & PPF_Delimited) ? Quote(Value) : Value;
}

const TCHAR* FStrProperty::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	// Inside a struct or a container a string must be quoted: unquoted, its end could not be told from the
	// next member's start.
	if ((PortFlags & PPF_Delimited) && *SkipWhitespace(Buffer) != TEXT('"'))
	{
		if (ErrorText)
		{
			ErrorText->Logf(ELogVerbosity::Warning, TEXT("Missing opening '\"' in string property value: %s"), Buffer);
		}
		return nullptr;
	}
	FString Value;
	// Without PPF_Delimited this takes the whole rest of the buffer as it stands, which matches
	// the unquoted export.
	const TCHAR* End = ReadStringValue(Buffer, PortFlags, Value);
	if (End)
	{
		SetPropertyValue(Data, Value);
	}
	return End;
}

void FNameProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	const FString Value = GetPropertyValue(PropertyValue).ToString();
	ValueStr += (PortFlags & PPF_Delimited) ? Quote(Value) : Value;
}

// Unlike a string, a name may be unquoted under PPF_Delimited: from "Foo,Bar=2" this stores Foo
// and returns the position of the comma.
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

// Texts that read the same still differ if their namespace or key differs, because export writes
// both.
bool FTextProperty::Identical(const void* A, const void* B, uint32 PortFlags) const
{
	const FText& Left = GetPropertyValue(A);
	// With no value to compare against, only an empty text counts as identical.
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
	// Reads exactly Count quoted, comma-separated arguments in brackets. On failure Out may
	// already hold the earlier arguments, so callers must test the result before they index Args.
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
	// The keyword is matched without regard to case, and the 9 skips its nine characters.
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
			// The two-argument form has no namespace: Args[0] is the key and Args[1] the source
			// string.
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
	// Starts from Buffer, not At, so an undelimited value keeps its leading whitespace.
	const TCHAR* End = ReadStringValue(Buffer, PortFlags, Value);
	if (End)
	{
		SetPropertyValue(Data, FText::FromString(Value));
	}
	return End;
}

