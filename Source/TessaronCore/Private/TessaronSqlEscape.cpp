#include "TessaronSqlEscape.h"

FString TessaronEscapeLike(const FString& Text)
{
	FString Escaped;
	Escaped.Reserve(Text.Len() + 8);
	for (const TCHAR Char : Text)
	{
		if (Char == TEXT('%') || Char == TEXT('_') || Char == TEXT('\\'))
		{
			Escaped.AppendChar(TEXT('\\'));
		}
		Escaped.AppendChar(Char);
	}
	return Escaped;
}
