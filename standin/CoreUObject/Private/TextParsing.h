// Shared text scanning for the property import/export code.
#pragma once

#include "CoreMinimal.h"

namespace StandIn::Reflection::Text
{
	const TCHAR* SkipWhitespace(const TCHAR* Buffer);

	// After one element of a parenthesised list: steps over "," (true, another element follows) or the
	// closing ")" (false); anything else is an error and leaves At null (false).
	bool StepOverListSeparator(const TCHAR*& At);

	// Parses a double-quoted string with \" \\ \n \r \t \' escapes; returns the position after the closing
	// quote, or null when Buffer does not start a complete quoted string.
	const TCHAR* ParseQuoted(const TCHAR* Buffer, FString& Out);

	// Quotes and escapes a value for delimited text.
	FString Quote(const FString& Value);

	// Reads an unquoted value up to a ',' or ')' at nesting depth 0 (quoted parts are skipped over);
	// the value is trimmed. Returns the position of the stopping character (or the end).
	const TCHAR* ReadDelimitedToken(const TCHAR* Buffer, FString& Out);

	// Reads one delimited value: a quoted string (unescaped) or an unquoted token.
	const TCHAR* ReadValue(const TCHAR* Buffer, FString& Out, bool& bOutWasQuoted);

	// The identifier at Buffer (letters, digits, '_' and "::").
	const TCHAR* ReadIdentifier(const TCHAR* Buffer, FString& Out);

	// A string-like value: without PPF_Delimited the whole remaining text, with it one value (ReadValue).
	const TCHAR* ReadStringValue(const TCHAR* Buffer, int32 PortFlags, FString& Out);
}
