// Stand-in only: conversions between FString and std::string (UTF-8) for tests and the stand-in editor.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

#include <iosfwd>
#include <string>
#include <string_view>

class FName;
class FText;

namespace StandIn
{
	// Surrogate pairs become one 4-byte sequence; an unpaired surrogate becomes U+FFFD.
	[[nodiscard]] std::string ToUtf8(const FString& Str);
	// Malformed UTF-8 becomes U+FFFD (one per maximal ill-formed subpart).
	[[nodiscard]] FString FromUtf8(std::string_view Utf8);
}

// GoogleTest finds these by argument-dependent lookup and prints the text as UTF-8 in quotes.
void PrintTo(const FString& Str, std::ostream* Os);
void PrintTo(const FName& Name, std::ostream* Os);
void PrintTo(const FText& Text, std::ostream* Os);
