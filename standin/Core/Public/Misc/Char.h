// Stand-in for the engine's Misc/Char.h: character classification and case mapping (TChar, FChar).
#pragma once

#include "CoreTypes.h"

#include <type_traits>

namespace StandIn::Private
{
	// Simple one-to-one case mapping for the scripts an editor user is likely to type: ASCII,
	// Latin-1, Latin Extended-A, Greek and Cyrillic. Other code points map to themselves.
	[[nodiscard]] constexpr uint32 ToUpperCodePoint(uint32 C)
	{
		if (C < 0x80)
		{
			return (C >= 'a' && C <= 'z') ? C - 32 : C;
		}
		if ((C >= 0xE0 && C <= 0xFE && C != 0xF7))
		{
			return C - 0x20;
		}
		if (C == 0xFF)
		{
			return 0x178;
		}
		if ((C >= 0x100 && C <= 0x137) || (C >= 0x14A && C <= 0x177))
		{
			return C & ~1u;
		}
		if ((C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E))
		{
			return (C & 1u) ? C : C - 1;
		}
		if (C >= 0x3B1 && C <= 0x3C9 && C != 0x3C2)
		{
			return C - 0x20;
		}
		if (C >= 0x430 && C <= 0x44F)
		{
			return C - 0x20;
		}
		if (C >= 0x450 && C <= 0x45F)
		{
			return C - 0x50;
		}
		return C;
	}

	[[nodiscard]] constexpr uint32 ToLowerCodePoint(uint32 C)
	{
		if (C < 0x80)
		{
			return (C >= 'A' && C <= 'Z') ? C + 32 : C;
		}
		if ((C >= 0xC0 && C <= 0xDE && C != 0xD7))
		{
			return C + 0x20;
		}
		if (C == 0x178)
		{
			return 0xFF;
		}
		if ((C >= 0x100 && C <= 0x137) || (C >= 0x14A && C <= 0x177))
		{
			return C | 1u;
		}
		if ((C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E))
		{
			return (C & 1u) ? C + 1 : C;
		}
		if (C >= 0x391 && C <= 0x3A9 && C != 0x3A2)
		{
			return C + 0x20;
		}
		if (C >= 0x410 && C <= 0x42F)
		{
			return C + 0x20;
		}
		if (C >= 0x400 && C <= 0x40F)
		{
			return C + 0x50;
		}
		return C;
	}

	[[nodiscard]] constexpr bool IsUnicodeWhitespace(uint32 C)
	{
		switch (C)
		{
		case 0x20: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
		case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
			return true;
		default:
			return C >= 0x2000 && C <= 0x200A;
		}
	}
}

template <typename CharType>
struct TChar
{
	using UnsignedType = std::make_unsigned_t<CharType>;

	static constexpr uint32 Code(CharType Char) { return static_cast<uint32>(static_cast<UnsignedType>(Char)); }

	static constexpr CharType ToUpper(CharType Char)
	{
		if constexpr (sizeof(CharType) == 1)
		{
			return (Char >= 'a' && Char <= 'z') ? static_cast<CharType>(Char - 32) : Char;
		}
		else
		{
			return static_cast<CharType>(StandIn::Private::ToUpperCodePoint(Code(Char)));
		}
	}

	static constexpr CharType ToLower(CharType Char)
	{
		if constexpr (sizeof(CharType) == 1)
		{
			return (Char >= 'A' && Char <= 'Z') ? static_cast<CharType>(Char + 32) : Char;
		}
		else
		{
			return static_cast<CharType>(StandIn::Private::ToLowerCodePoint(Code(Char)));
		}
	}

	static constexpr bool IsUpper(CharType Char)
	{
		if constexpr (sizeof(CharType) == 1)
		{
			return Char >= 'A' && Char <= 'Z';
		}
		else
		{
			return ToLower(Char) != Char;
		}
	}

	static constexpr bool IsLower(CharType Char)
	{
		if constexpr (sizeof(CharType) == 1)
		{
			return Char >= 'a' && Char <= 'z';
		}
		else
		{
			return ToUpper(Char) != Char || Code(Char) == 0xDF;
		}
	}

	static constexpr bool IsAlpha(CharType Char)
	{
		const uint32 C = Code(Char);
		if (C < 0x80)
		{
			return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
		}
		if constexpr (sizeof(CharType) == 1)
		{
			return false;
		}
		else
		{
			return IsUpper(Char) || IsLower(Char) || (C >= 0x4E00 && C <= 0x9FFF) || (C >= 0x3040 && C <= 0x30FF) || (C >= 0xAC00 && C <= 0xD7A3);
		}
	}

	static constexpr bool IsDigit(CharType Char) { return Char >= '0' && Char <= '9'; }
	static constexpr bool IsAlnum(CharType Char) { return IsAlpha(Char) || IsDigit(Char); }
	static constexpr bool IsOctDigit(CharType Char) { return Char >= '0' && Char <= '7'; }
	static constexpr bool IsHexDigit(CharType Char)
	{
		return IsDigit(Char) || (Char >= 'a' && Char <= 'f') || (Char >= 'A' && Char <= 'F');
	}

	static constexpr bool IsWhitespace(CharType Char)
	{
		if constexpr (sizeof(CharType) == 1)
		{
			return Char == ' ' || (Char >= '\t' && Char <= '\r');
		}
		else
		{
			return StandIn::Private::IsUnicodeWhitespace(Code(Char));
		}
	}

	static constexpr bool IsControl(CharType Char)
	{
		const uint32 C = Code(Char);
		return C < 0x20 || C == 0x7F;
	}

	static constexpr bool IsPrint(CharType Char) { return !IsControl(Char); }
	static constexpr bool IsGraph(CharType Char) { return IsPrint(Char) && Char != ' '; }

	static constexpr bool IsPunct(CharType Char)
	{
		const uint32 C = Code(Char);
		return (C >= 0x21 && C <= 0x2F) || (C >= 0x3A && C <= 0x40) || (C >= 0x5B && C <= 0x60) || (C >= 0x7B && C <= 0x7E);
	}

	static constexpr bool IsUnderscore(CharType Char) { return Char == '_'; }
	static constexpr bool IsIdentifier(CharType Char) { return IsAlnum(Char) || IsUnderscore(Char); }

	static constexpr bool IsLinebreak(CharType Char)
	{
		const uint32 C = Code(Char);
		return (C >= 0x0A && C <= 0x0D) || C == 0x85 || C == 0x2028 || C == 0x2029;
	}

	static constexpr int32 ConvertCharDigitToInt(CharType Char) { return static_cast<int32>(Char) - '0'; }
};

using FChar = TChar<TCHAR>;
using FCharWide = TChar<WIDECHAR>;
using FCharAnsi = TChar<ANSICHAR>;
using FCharUtf8 = TChar<UTF8CHAR>;
