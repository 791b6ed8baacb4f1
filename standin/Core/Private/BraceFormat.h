// Brace patterns shared by FString::Format and FText::Format: "{Name}" or "{0}", with ` escaping braces.
#pragma once

#include "Containers/UnrealString.h"
#include "Misc/CString.h"
#include "Misc/Char.h"

namespace StandIn::BraceFormat
{
	// AppendArgument(Token, Result) appends the argument a token names and returns true, or returns false
	// so that the token stays visible as written.
	template <typename AppendType>
	FString Expand(const FString& Source, AppendType&& AppendArgument)
	{
		FString Result;
		Result.Reserve(Source.Len());
		const int32 Length = Source.Len();
		int32 Index = 0;
		while (Index < Length)
		{
			const TCHAR Char = Source[Index];
			if (Char == TEXT('`') && Index + 1 < Length &&
				(Source[Index + 1] == TEXT('{') || Source[Index + 1] == TEXT('}') || Source[Index + 1] == TEXT('`')))
			{
				Result += Source[Index + 1];
				Index += 2;
				continue;
			}
			if (Char != TEXT('{'))
			{
				Result += Char;
				++Index;
				continue;
			}
			int32 Close = INDEX_NONE;
			for (int32 Scan = Index + 1; Scan < Length; ++Scan)
			{
				if (Source[Scan] == TEXT('}'))
				{
					Close = Scan;
					break;
				}
			}
			if (Close == INDEX_NONE)
			{
				Result += Source.Mid(Index);
				break;
			}
			if (!AppendArgument(Source.Mid(Index + 1, Close - Index - 1), Result))
			{
				Result += Source.Mid(Index, Close - Index + 1);
			}
			Index = Close + 1;
		}
		return Result;
	}

	// The index an ordered token such as "0" names, or INDEX_NONE.
	inline int32 OrderedIndex(const FString& Token)
	{
		if (Token.IsEmpty() || Token.Len() > 9)
		{
			return INDEX_NONE;
		}
		for (TCHAR Digit : Token)
		{
			if (!FChar::IsDigit(Digit))
			{
				return INDEX_NONE;
			}
		}
		return FCString::Atoi(*Token);
	}
}
