#include "Containers/Map.h"
#include "Containers/UnrealString.h"

namespace
{
	// Shared by the named and ordered forms: Lookup returns the argument for a token or null.
	template <typename LookupType>
	FString FormatPattern(const TCHAR* Pattern, LookupType&& Lookup)
	{
		const FString Source(Pattern);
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
			const FString Token = Source.Mid(Index + 1, Close - Index - 1);
			if (const FStringFormatArg* Arg = Lookup(Token))
			{
				Result += Arg->ToText();
			}
			else
			{
				Result += Source.Mid(Index, Close - Index + 1);
			}
			Index = Close + 1;
		}
		return Result;
	}
}

FString FString::Format(const TCHAR* InFormatString, const FStringFormatNamedArguments& InNamedArguments)
{
	return FormatPattern(InFormatString, [&InNamedArguments](const FString& Token) { return InNamedArguments.Find(Token); });
}

FString FString::Format(const TCHAR* InFormatString, const FStringFormatOrderedArguments& InOrderedArguments)
{
	return FormatPattern(InFormatString, [&InOrderedArguments](const FString& Token) -> const FStringFormatArg* {
		if (Token.IsEmpty() || Token.Len() > 9)
		{
			return nullptr;
		}
		for (TCHAR Digit : Token)
		{
			if (!FChar::IsDigit(Digit))
			{
				return nullptr;
			}
		}
		const int32 ArgIndex = FCString::Atoi(*Token);
		return ArgIndex < InOrderedArguments.Num() ? &InOrderedArguments[ArgIndex] : nullptr;
	});
}
