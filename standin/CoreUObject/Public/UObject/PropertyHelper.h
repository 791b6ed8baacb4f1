// Stand-in for the engine's UObject/PropertyHelper.h: the token reader of the property text grammar.
#pragma once

#include "CoreMinimal.h"

struct COREUOBJECT_API FPropertyHelpers
{
	// Reads one token at Buffer (leading white space skipped): a double-quoted string (unescaped), or a run
	// of letters, digits, '_', '-' and '+'; with DottedNames also '.', '/' and ':' (object paths). Returns
	// the position after it, or null when Buffer starts no token.
	static const TCHAR* ReadToken(const TCHAR* Buffer, FString& Out, bool DottedNames = false);
};
