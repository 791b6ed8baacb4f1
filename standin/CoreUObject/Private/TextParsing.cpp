/*
 * Scans the text form of property values. The readers take a position in a null-terminated buffer
 * and return the position after what they read, so calls can be chained; null means malformed
 * input. ParseQuoted and Quote are inverses, and the delimited readers build on ParseQuoted so
 * that separators inside quotes do not count.
 */
#include "TextParsing.h"

#include "Misc/Char.h"
#include "UObject/ObjectMacros.h"
#include "UObject/PropertyHelper.h"

namespace StandIn::Reflection::Text
{
	const TCHAR* SkipWhitespace(const TCHAR* Buffer)
	{
		while (*Buffer && FChar::IsWhitespace(*Buffer))
		{
			++Buffer;
		}
		return Buffer;
	}

	bool StepOverListSeparator(const TCHAR*& At)
	{
		At = SkipWhitespace(At);
		if (*At == TEXT(',') || *At == TEXT(')'))
		{
			// The comparison uses the character before the step, so At moves past either separator
			// but only a comma returns true.
			return *At++ == TEXT(',');
		}
		At = nullptr;
		return false;
	}

	const TCHAR* ParseQuoted(const TCHAR* Buffer, FString& Out)
	{
		if (*Buffer != TEXT('"'))
		{
			return nullptr;
		}
		++Buffer;
		FString Result;
		while (*Buffer && *Buffer != TEXT('"'))
		{
			// A backslash right before the terminator is not treated as an escape, which keeps the
			// scan from stepping past the end of the buffer.
			if (*Buffer == TEXT('\\') && Buffer[1])
			{
				++Buffer;
				switch (*Buffer)
				{
				case TEXT('n'): Result.AppendChar(TEXT('\n')); break;
				case TEXT('r'): Result.AppendChar(TEXT('\r')); break;
				case TEXT('t'): Result.AppendChar(TEXT('\t')); break;
				// Any other escaped character stands for itself, which covers quotes and
				// backslashes.
				default: Result.AppendChar(*Buffer); break;
				}
				++Buffer;
				continue;
			}
			Result.AppendChar(*Buffer++);
		}
		if (*Buffer != TEXT('"'))
		{
			return nullptr;
		}
		// Out is written only on success, so a missing closing quote leaves it unchanged.
		Out = MoveTemp(Result);
		return Buffer + 1;
	}

	FString Quote(const FString& Value)
	{
		FString Result(TEXT("\""));
		for (TCHAR Ch : Value)
		{
			switch (Ch)
			{
			// Quotes and backslashes must be escaped, or ParseQuoted would end early or swallow
			// the next character.
			case TEXT('"'): Result += TEXT("\\\""); break;
			case TEXT('\\'): Result += TEXT("\\\\"); break;
			case TEXT('\n'): Result += TEXT("\\n"); break;
			case TEXT('\r'): Result += TEXT("\\r"); break;
			case TEXT('\t'): Result += TEXT("\\t"); break;
			default: Result.AppendChar(Ch); break;
			}
		}
		Result.AppendChar(TEXT('"'));
		return Result;
	}

	// From "(X=1,Y=2),Z" this reads "(X=1,Y=2)" and stops at the second comma, because the first
	// is at depth 1. The stopping character is not consumed.
	const TCHAR* ReadDelimitedToken(const TCHAR* Buffer, FString& Out)
	{
		int32 Depth = 0;
		const TCHAR* Start = Buffer;
		while (*Buffer)
		{
			if (*Buffer == TEXT('"'))
			{
				FString Skipped;
				const TCHAR* After = ParseQuoted(Buffer, Skipped);
				// An unclosed quote takes in all the remaining text, which ends the loop at the
				// terminator.
				Buffer = After ? After : Buffer + FCString::Strlen(Buffer);
				continue;
			}
			if (*Buffer == TEXT('('))
			{
				++Depth;
			}
			else if (*Buffer == TEXT(')'))
			{
				if (Depth == 0)
				{
					break;
				}
				--Depth;
			}
			else if (*Buffer == TEXT(',') && Depth == 0)
			{
				break;
			}
			++Buffer;
		}
		Out = FString(static_cast<int32>(Buffer - Start), Start).TrimStartAndEnd();
		return Buffer;
	}

	const TCHAR* ReadValue(const TCHAR* Buffer, FString& Out, bool& bOutWasQuoted)
	{
		Buffer = SkipWhitespace(Buffer);
		if (*Buffer == TEXT('"'))
		{
			bOutWasQuoted = true;
			return ParseQuoted(Buffer, Out);
		}
		bOutWasQuoted = false;
		return ReadDelimitedToken(Buffer, Out);
	}

	const TCHAR* ReadIdentifier(const TCHAR* Buffer, FString& Out)
	{
		const TCHAR* Start = Buffer;
		while (*Buffer && (FChar::IsAlnum(*Buffer) || *Buffer == TEXT('_') || *Buffer == TEXT(':')))
		{
			++Buffer;
		}
		Out = FString(static_cast<int32>(Buffer - Start), Start);
		return Buffer;
	}

	const TCHAR* ReadStringValue(const TCHAR* Buffer, int32 PortFlags, FString& Out)
	{
		if (!(PortFlags & PPF_Delimited))
		{
			Out = Buffer;
			return Buffer + FCString::Strlen(Buffer);
		}
		bool bQuoted = false;
		return ReadValue(Buffer, Out, bQuoted);
	}
}

// Appends to Out instead of replacing it, so callers that reuse a string must reset it first.
const TCHAR* FPropertyHelpers::ReadToken(const TCHAR* Buffer, FString& Out, bool DottedNames)
{
	using namespace StandIn::Reflection::Text;
	Buffer = SkipWhitespace(Buffer);
	if (*Buffer == TEXT('"'))
	{
		FString Quoted;
		const TCHAR* End = ParseQuoted(Buffer, Quoted);
		if (End)
		{
			Out += Quoted;
		}
		return End;
	}
	auto IsTokenChar = [DottedNames](TCHAR Ch) {
		return FChar::IsAlnum(Ch) || Ch > 255 || Ch == TEXT('_') || Ch == TEXT('-') || Ch == TEXT('+')
			|| (DottedNames && (Ch == TEXT('.') || Ch == TEXT('/') || Ch == TEXT(':')));
	};
	// The first character is held to a stricter set than the rest: '_', '-' and '+' may continue a
	// token but not start one. A null return here also covers empty input.
	if (!(FChar::IsAlnum(*Buffer) || *Buffer > 255 || (DottedNames && *Buffer == TEXT('/'))))
	{
		return nullptr;
	}
	while (*Buffer && IsTokenChar(*Buffer))
	{
		Out.AppendChar(*Buffer++);
	}
	return Buffer;
}
