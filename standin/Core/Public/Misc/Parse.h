// Stand-in for the engine's Misc/Parse.h: FParse, reading switches, values and tokens from command text.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

class FName;

struct FParse
{
	// True when Stream holds the switch "-Param" as a whole word (letter case ignored); quoted text is skipped.
	static bool Param(const TCHAR* Stream, const TCHAR* Param);

	// Finds Match (such as "Port=") where it starts a word, letter case ignored, and reads the value after it:
	// a double-quoted text without its quotes, or text up to whitespace (and, with bShouldStopOnSeparator,
	// up to ',' or ')').
	static bool Value(const TCHAR* Stream, const TCHAR* Match, FString& Value, bool bShouldStopOnSeparator = true);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, TCHAR* Value, int32 MaxLen, bool bShouldStopOnSeparator = true,
		const TCHAR** OptStreamGotTo = nullptr);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, FName& Name);
	// Numbers are read as the engine's Atoi/Atof read them: leading digits, 0 when there are none.
	static bool Value(const TCHAR* Stream, const TCHAR* Match, int8& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, uint8& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, int16& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, uint16& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, int32& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, uint32& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, int64& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, uint64& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, float& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, double& Value);
	// "true", "yes", "on" or a non-zero number are true (letter case ignored).
	static bool Value(const TCHAR* Stream, const TCHAR* Match, bool& OnOff) { return Bool(Stream, Match, OnOff); }
	static bool Bool(const TCHAR* Stream, const TCHAR* Match, bool& OnOff);

	// Reads the next whitespace-separated or double-quoted token and moves Str past it.
	static bool Token(const TCHAR*& Str, FString& Arg, bool UseEscape);
	static bool Token(const TCHAR*& Str, TCHAR* Result, int32 MaxLen, bool UseEscape);
	static FString Token(const TCHAR*& Str, bool UseEscape);

	// When Stream starts (after whitespace) with the word Match, moves past it and the whitespace after it.
	static bool Command(const TCHAR** Stream, const TCHAR* Match, bool bParseMightTriggerExecution = true);

	// Reads up to the end of the line and moves Stream past the line break.
	static bool Line(const TCHAR** Stream, FString& Result, bool Exact = false);

	// Parses a double-quoted text with backslash escapes (\" \\ \n \r \t); false when it is not closed.
	static bool QuotedString(const TCHAR* Buffer, FString& Value, int32* OutNumCharsRead = nullptr);

	static uint32 HexNumber(const TCHAR* HexString);
};
