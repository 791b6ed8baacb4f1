// Stand-in for the engine's Misc/CString.h: C-string helpers over any character type (TCString, FCString).
#pragma once

#include "CoreTypes.h"
#include "Misc/Char.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace StandIn::Private
{
	// Comparisons that ignore case fold ASCII letters only, as the engine's stricmp does; other
	// characters compare by code unit.
	template <typename CharType>
	[[nodiscard]] constexpr uint32 FoldAsciiForCompare(CharType Char)
	{
		const uint32 C = static_cast<uint32>(static_cast<std::make_unsigned_t<CharType>>(Char));
		return (C >= 'A' && C <= 'Z') ? C + 32 : C;
	}

	// The C library parses narrow text; anything outside ASCII cannot belong to a number, so it
	// becomes a byte that stops every parser.
	template <typename CharType>
	std::string NarrowForNumberParse(const CharType* Str)
	{
		std::string Out;
		if (Str)
		{
			for (; *Str; ++Str)
			{
				const uint32 C = static_cast<uint32>(static_cast<std::make_unsigned_t<CharType>>(*Str));
				Out += (C > 0 && C < 0x80) ? static_cast<char>(C) : '\x01';
			}
		}
		return Out;
	}

	template <typename CharType>
	[[nodiscard]] bool EqualsAsciiIgnoreCase(const CharType* Str, const char* Ascii)
	{
		for (; *Str && *Ascii; ++Str, ++Ascii)
		{
			if (FoldAsciiForCompare(*Str) != FoldAsciiForCompare(*Ascii))
			{
				return false;
			}
		}
		return *Str == 0 && *Ascii == 0;
	}
}

template <typename T>
struct TCString
{
	using CharType = T;

	static int32 Strlen(const CharType* String)
	{
		if (!String)
		{
			return 0;
		}
		int32 Length = 0;
		while (String[Length])
		{
			++Length;
		}
		return Length;
	}

	static int32 Strcmp(const CharType* String1, const CharType* String2)
	{
		for (;; ++String1, ++String2)
		{
			const uint32 C1 = Code(*String1);
			const uint32 C2 = Code(*String2);
			if (C1 != C2)
			{
				return C1 < C2 ? -1 : 1;
			}
			if (C1 == 0)
			{
				return 0;
			}
		}
	}

	static int32 Strncmp(const CharType* String1, const CharType* String2, SIZE_T Count)
	{
		for (; Count > 0; --Count, ++String1, ++String2)
		{
			const uint32 C1 = Code(*String1);
			const uint32 C2 = Code(*String2);
			if (C1 != C2)
			{
				return C1 < C2 ? -1 : 1;
			}
			if (C1 == 0)
			{
				return 0;
			}
		}
		return 0;
	}

	static int32 Stricmp(const CharType* String1, const CharType* String2)
	{
		for (;; ++String1, ++String2)
		{
			const uint32 C1 = StandIn::Private::FoldAsciiForCompare(*String1);
			const uint32 C2 = StandIn::Private::FoldAsciiForCompare(*String2);
			if (C1 != C2)
			{
				return C1 < C2 ? -1 : 1;
			}
			if (C1 == 0)
			{
				return 0;
			}
		}
	}

	static int32 Strnicmp(const CharType* String1, const CharType* String2, SIZE_T Count)
	{
		for (; Count > 0; --Count, ++String1, ++String2)
		{
			const uint32 C1 = StandIn::Private::FoldAsciiForCompare(*String1);
			const uint32 C2 = StandIn::Private::FoldAsciiForCompare(*String2);
			if (C1 != C2)
			{
				return C1 < C2 ? -1 : 1;
			}
			if (C1 == 0)
			{
				return 0;
			}
		}
		return 0;
	}

	// An empty Find matches at the start of String, like strstr.
	static const CharType* Strstr(const CharType* String, const CharType* Find)
	{
		if (!String || !Find)
		{
			return nullptr;
		}
		const std::basic_string_view<CharType> Haystack(String);
		const SIZE_T Found = Haystack.find(Find);
		return Found == std::basic_string_view<CharType>::npos ? nullptr : String + Found;
	}

	static CharType* Strstr(CharType* String, const CharType* Find)
	{
		return const_cast<CharType*>(Strstr(static_cast<const CharType*>(String), Find));
	}

	static const CharType* Stristr(const CharType* String, const CharType* Find)
	{
		if (!String || !Find)
		{
			return nullptr;
		}
		const int32 FindLength = Strlen(Find);
		for (const CharType* It = String;; ++It)
		{
			if (Strnicmp(It, Find, FindLength) == 0)
			{
				return It;
			}
			if (!*It)
			{
				return nullptr;
			}
		}
	}

	static CharType* Stristr(CharType* String, const CharType* Find)
	{
		return const_cast<CharType*>(Stristr(static_cast<const CharType*>(String), Find));
	}

	static const CharType* Strchr(const CharType* String, CharType Char)
	{
		for (;; ++String)
		{
			if (*String == Char)
			{
				return String;
			}
			if (!*String)
			{
				return nullptr;
			}
		}
	}

	static CharType* Strchr(CharType* String, CharType Char)
	{
		return const_cast<CharType*>(Strchr(static_cast<const CharType*>(String), Char));
	}

	static const CharType* Strrchr(const CharType* String, CharType Char)
	{
		const CharType* Last = nullptr;
		for (;; ++String)
		{
			if (*String == Char)
			{
				Last = String;
			}
			if (!*String)
			{
				return Last;
			}
		}
	}

	static CharType* Strrchr(CharType* String, CharType Char)
	{
		return const_cast<CharType*>(Strrchr(static_cast<const CharType*>(String), Char));
	}

	// Copies at most DestCount - 1 characters and always terminates. There is no unbounded
	// pointer-only form: with one, a char array argument would silently pick it over the bounded
	// array overload.
	static CharType* Strcpy(CharType* Dest, SIZE_T DestCount, const CharType* Src)
	{
		if (DestCount == 0)
		{
			return Dest;
		}
		SIZE_T Index = 0;
		for (; Src[Index] && Index + 1 < DestCount; ++Index)
		{
			Dest[Index] = Src[Index];
		}
		Dest[Index] = 0;
		return Dest;
	}

	template <SIZE_T DestCount>
	static CharType* Strcpy(CharType (&Dest)[DestCount], const CharType* Src)
	{
		return Strcpy(Dest, DestCount, Src);
	}

	// Like the engine: copies at most MaxLen - 1 characters, then terminates.
	static CharType* Strncpy(CharType* Dest, const CharType* Src, int32 MaxLen)
	{
		if (MaxLen <= 0)
		{
			return Dest;
		}
		return Strcpy(Dest, static_cast<SIZE_T>(MaxLen), Src);
	}

	static CharType* Strcat(CharType* Dest, SIZE_T DestCount, const CharType* Src)
	{
		const SIZE_T Used = static_cast<SIZE_T>(Strlen(Dest));
		if (Used < DestCount)
		{
			Strcpy(Dest + Used, DestCount - Used, Src);
		}
		return Dest;
	}

	template <SIZE_T DestCount>
	static CharType* Strcat(CharType (&Dest)[DestCount], const CharType* Src)
	{
		return Strcat(Dest, DestCount, Src);
	}

	// Appends while the result stays below MaxLen characters including the terminator.
	static CharType* Strncat(CharType* Dest, const CharType* Src, int32 MaxLen)
	{
		if (MaxLen > 0)
		{
			Strcat(Dest, static_cast<SIZE_T>(MaxLen), Src);
		}
		return Dest;
	}

	static CharType* Strupr(CharType* Dest, SIZE_T DestCount)
	{
		for (SIZE_T Index = 0; Index < DestCount && Dest[Index]; ++Index)
		{
			Dest[Index] = TChar<CharType>::ToUpper(Dest[Index]);
		}
		return Dest;
	}

	template <SIZE_T DestCount>
	static CharType* Strupr(CharType (&Dest)[DestCount])
	{
		return Strupr(Dest, DestCount);
	}

	static CharType* Strlwr(CharType* Dest, SIZE_T DestCount)
	{
		for (SIZE_T Index = 0; Index < DestCount && Dest[Index]; ++Index)
		{
			Dest[Index] = TChar<CharType>::ToLower(Dest[Index]);
		}
		return Dest;
	}

	template <SIZE_T DestCount>
	static CharType* Strlwr(CharType (&Dest)[DestCount])
	{
		return Strlwr(Dest, DestCount);
	}

	// Leading blanks are skipped; parsing stops at the first character that cannot continue the
	// number. Values beyond the type saturate instead of wrapping.
	static int32 Atoi(const CharType* String)
	{
		const int64 Value = Atoi64(String);
		if (Value > std::numeric_limits<int32>::max())
		{
			return std::numeric_limits<int32>::max();
		}
		if (Value < std::numeric_limits<int32>::min())
		{
			return std::numeric_limits<int32>::min();
		}
		return static_cast<int32>(Value);
	}

	static int64 Atoi64(const CharType* String)
	{
		const std::string Narrow = StandIn::Private::NarrowForNumberParse(String);
		return static_cast<int64>(std::strtoll(Narrow.c_str(), nullptr, 10));
	}

	static double Atod(const CharType* String)
	{
		const std::string Narrow = StandIn::Private::NarrowForNumberParse(String);
		return std::strtod(Narrow.c_str(), nullptr);
	}

	static float Atof(const CharType* String)
	{
		return static_cast<float>(Atod(String));
	}

	static int32 Strtoi(const CharType* Start, CharType** End, int32 Base)
	{
		const int64 Value = Strtoi64(Start, End, Base);
		if (Value > std::numeric_limits<int32>::max())
		{
			return std::numeric_limits<int32>::max();
		}
		if (Value < std::numeric_limits<int32>::min())
		{
			return std::numeric_limits<int32>::min();
		}
		return static_cast<int32>(Value);
	}

	static int64 Strtoi64(const CharType* Start, CharType** End, int32 Base)
	{
		const std::string Narrow = StandIn::Private::NarrowForNumberParse(Start);
		char* NarrowEnd = nullptr;
		const long long Value = std::strtoll(Narrow.c_str(), &NarrowEnd, Base);
		if (End)
		{
			*End = const_cast<CharType*>(Start) + (NarrowEnd - Narrow.c_str());
		}
		return static_cast<int64>(Value);
	}

	static uint64 Strtoui64(const CharType* Start, CharType** End, int32 Base)
	{
		const std::string Narrow = StandIn::Private::NarrowForNumberParse(Start);
		char* NarrowEnd = nullptr;
		const unsigned long long Value = std::strtoull(Narrow.c_str(), &NarrowEnd, Base);
		if (End)
		{
			*End = const_cast<CharType*>(Start) + (NarrowEnd - Narrow.c_str());
		}
		return static_cast<uint64>(Value);
	}

	static float Strtof(const CharType* Start, CharType** End)
	{
		return static_cast<float>(Strtod(Start, End));
	}

	static double Strtod(const CharType* Start, CharType** End)
	{
		const std::string Narrow = StandIn::Private::NarrowForNumberParse(Start);
		char* NarrowEnd = nullptr;
		const double Value = std::strtod(Narrow.c_str(), &NarrowEnd);
		if (End)
		{
			*End = const_cast<CharType*>(Start) + (NarrowEnd - Narrow.c_str());
		}
		return Value;
	}

	// The engine's test: an optional sign, then digits with at most one '.'; no blanks, no exponent.
	// An empty string is not numeric.
	static bool IsNumeric(const CharType* Str)
	{
		if (!Str || !*Str)
		{
			return false;
		}
		if (*Str == '-' || *Str == '+')
		{
			++Str;
		}
		bool bHasDot = false;
		for (; *Str; ++Str)
		{
			if (*Str == '.')
			{
				if (bHasDot)
				{
					return false;
				}
				bHasDot = true;
			}
			else if (!TChar<CharType>::IsDigit(*Str))
			{
				return false;
			}
		}
		return true;
	}

	// "True", "Yes", "On" and non-zero integers are true; "False", "No", "Off", zero and anything
	// unparsable are false. Words are compared ignoring case.
	static bool ToBool(const CharType* Str)
	{
		if (!Str)
		{
			return false;
		}
		using StandIn::Private::EqualsAsciiIgnoreCase;
		if (EqualsAsciiIgnoreCase(Str, "true") || EqualsAsciiIgnoreCase(Str, "yes") || EqualsAsciiIgnoreCase(Str, "on"))
		{
			return true;
		}
		if (EqualsAsciiIgnoreCase(Str, "false") || EqualsAsciiIgnoreCase(Str, "no") || EqualsAsciiIgnoreCase(Str, "off"))
		{
			return false;
		}
		return Atoi64(Str) != 0;
	}

	// A run of NumSpaces blanks (at most 255) that stays valid for the whole program.
	static const CharType* Spc(int32 NumSpaces)
	{
		static const CharType* const Spaces = MakeRun(' ');
		return Spaces + (255 - Clamp255(NumSpaces));
	}

	static const CharType* Tab(int32 NumTabs)
	{
		static const CharType* const Tabs = MakeRun('\t');
		return Tabs + (255 - Clamp255(NumTabs));
	}

private:
	static constexpr uint32 Code(CharType Char) { return static_cast<uint32>(static_cast<std::make_unsigned_t<CharType>>(Char)); }

	static int32 Clamp255(int32 Value) { return Value < 0 ? 0 : (Value > 255 ? 255 : Value); }

	static const CharType* MakeRun(char Fill)
	{
		static CharType Buffer[2][256];
		CharType* Run = Buffer[Fill == ' ' ? 0 : 1];
		for (int32 Index = 0; Index < 255; ++Index)
		{
			Run[Index] = static_cast<CharType>(Fill);
		}
		Run[255] = 0;
		return Run;
	}
};

using FCString = TCString<TCHAR>;
using FCStringAnsi = TCString<ANSICHAR>;
using FCStringWide = TCString<WIDECHAR>;
using FCStringUtf8 = TCString<UTF8CHAR>;

struct FToBoolHelper
{
	static bool FromCStringAnsi(const ANSICHAR* String) { return FCStringAnsi::ToBool(String); }
	static bool FromCStringWide(const WIDECHAR* String) { return FCStringWide::ToBool(String); }
#if !PLATFORM_WINDOWS
	// TCHAR is the engine's wide character type; here it differs from wchar_t, so take both.
	static bool FromCStringWide(const TCHAR* String) { return FCString::ToBool(String); }
#endif
	static bool FromCStringUtf8(const UTF8CHAR* String) { return FCStringUtf8::ToBool(String); }
};
