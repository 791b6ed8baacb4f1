#pragma once

#include "CoreMinimal.h"

namespace TessaronUpdateDigest
{
	// A SHA-256 digest as text: exactly 64 hexadecimal digits, any letter case.
	inline bool IsSha256Hex(const FString& Text)
	{
		if (Text.Len() != 64)
		{
			return false;
		}
		for (const TCHAR Char : Text)
		{
			if (!FChar::IsHexDigit(Char))
			{
				return false;
			}
		}
		return true;
	}
}
