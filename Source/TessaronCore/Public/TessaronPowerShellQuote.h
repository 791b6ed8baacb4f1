#pragma once

#include "CoreMinimal.h"

// Text to place between single quotes in a PowerShell command. PowerShell ends a '…' literal at the
// typographic single quotes too (U+2018 to U+201B), so each of them is doubled like ' itself: a folder
// named O'Brien or O’Brien stays inside its literal and cannot end the string early.
inline FString TessaronEscapePowerShellSingleQuoted(const FString& Text)
{
	FString Escaped;
	Escaped.Reserve(Text.Len() + 8);
	for (const TCHAR Char : Text)
	{
		Escaped.AppendChar(Char);
		if (Char == TEXT('\'') || (Char >= 0x2018 && Char <= 0x201B))
		{
			Escaped.AppendChar(Char);
		}
	}
	return Escaped;
}
