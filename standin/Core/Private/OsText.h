// Stand-in helpers for the OS layer: UTF conversions and FString bridges (private to Core).
#pragma once

#include "CoreTypes.h"

#include <string>
#include <string_view>
#include <vector>

class FString;

namespace StandIn::Os
{
	// Invalid UTF-8 becomes U+FFFD; a lone surrogate in UTF-16 becomes U+FFFD.
	std::u16string Utf8ToUtf16(std::string_view Utf8);
	std::string Utf16ToUtf8(std::u16string_view Utf16);

	// Code points with, for each one, the UTF-16 index where it starts (one extra entry for the end).
	std::u32string Utf16ToUtf32(std::u16string_view Utf16, std::vector<int32>* OutUtf16Starts);
	std::u16string Utf32ToUtf16(std::u32string_view Utf32);

	std::u16string_view View(const FString& Str);
	std::u16string_view View(const TCHAR* Str);
	FString ToFString(std::u16string_view Str);

	// UTF-8 text as the OS expects it for names and arguments.
	std::string ToNative(const FString& Str);
	std::string ToNative(const TCHAR* Str);
	FString FromNative(std::string_view Utf8);

	// A pointer that stays valid for the life of the process, for APIs that return const TCHAR*.
	const TCHAR* Intern(std::u16string_view Str);

	bool EqualsIgnoreCaseAscii(std::u16string_view A, std::u16string_view B);

	// '*' matches any run, '?' one character; letters compare without case, like the engine's wildcard match.
	bool MatchesWildcard(std::u16string_view Name, std::u16string_view Pattern);
	TCHAR ToLowerAscii(TCHAR C);
	bool IsSpace(TCHAR C);
}
