// Small text helpers shared by the time, GUID and logging sources (they build UTF-16 text directly).
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

#include <string>

namespace StandIn::Private
{
	inline void AppendAscii(std::u16string& Out, const char* Text)
	{
		for (; *Text; ++Text)
		{
			Out.push_back(char16_t(static_cast<unsigned char>(*Text)));
		}
	}

	// Decimal, zero-padded to at least MinDigits digits; a minus sign comes before the padding.
	inline void AppendInt(std::u16string& Out, int64 Value, int32 MinDigits = 1)
	{
		char Digits[24];
		int32 Count = 0;
		uint64 Magnitude = Value < 0 ? uint64(0) - uint64(Value) : uint64(Value);
		do
		{
			Digits[Count++] = char('0' + Magnitude % 10);
			Magnitude /= 10;
		} while (Magnitude != 0);
		if (Value < 0)
		{
			Out.push_back(u'-');
		}
		for (int32 Pad = Count; Pad < MinDigits; ++Pad)
		{
			Out.push_back(u'0');
		}
		while (Count > 0)
		{
			Out.push_back(char16_t(Digits[--Count]));
		}
	}

	inline FString ToFString(const std::u16string& Text)
	{
		return FString(Text.c_str());
	}

	inline bool IsAsciiDigit(TCHAR C)
	{
		return C >= u'0' && C <= u'9';
	}

	// Reads exactly Count decimal digits and moves past them.
	inline bool ReadDigits(const TCHAR*& Cursor, int32 Count, int32& OutValue)
	{
		int32 Value = 0;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			if (!IsAsciiDigit(Cursor[Index]))
			{
				return false;
			}
			Value = Value * 10 + int32(Cursor[Index] - u'0');
		}
		Cursor += Count;
		OutValue = Value;
		return true;
	}

	// Reads one or more decimal digits (at most MaxDigits) and moves past them.
	inline bool ReadNumber(const TCHAR*& Cursor, int32 MaxDigits, int64& OutValue, int32* OutDigitCount = nullptr)
	{
		int64 Value = 0;
		int32 Count = 0;
		while (IsAsciiDigit(*Cursor))
		{
			if (Count == MaxDigits)
			{
				return false;
			}
			Value = Value * 10 + int64(*Cursor - u'0');
			++Cursor;
			++Count;
		}
		if (Count == 0)
		{
			return false;
		}
		OutValue = Value;
		if (OutDigitCount)
		{
			*OutDigitCount = Count;
		}
		return true;
	}

	// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
	inline std::string ToUtf8(const TCHAR* Text, int32 Length)
	{
		std::string Out;
		Out.reserve(size_t(Length));
		for (int32 Index = 0; Index < Length; ++Index)
		{
			uint32 Code = Text[Index];
			if (Code >= 0xD800 && Code <= 0xDBFF && Index + 1 < Length && Text[Index + 1] >= 0xDC00 && Text[Index + 1] <= 0xDFFF)
			{
				Code = 0x10000 + ((Code - 0xD800) << 10) + (uint32(Text[Index + 1]) - 0xDC00);
				++Index;
			}
			else if (Code >= 0xD800 && Code <= 0xDFFF)
			{
				Code = 0xFFFD;
			}
			if (Code < 0x80)
			{
				Out.push_back(char(Code));
			}
			else if (Code < 0x800)
			{
				Out.push_back(char(0xC0 | (Code >> 6)));
				Out.push_back(char(0x80 | (Code & 0x3F)));
			}
			else if (Code < 0x10000)
			{
				Out.push_back(char(0xE0 | (Code >> 12)));
				Out.push_back(char(0x80 | ((Code >> 6) & 0x3F)));
				Out.push_back(char(0x80 | (Code & 0x3F)));
			}
			else
			{
				Out.push_back(char(0xF0 | (Code >> 18)));
				Out.push_back(char(0x80 | ((Code >> 12) & 0x3F)));
				Out.push_back(char(0x80 | ((Code >> 6) & 0x3F)));
				Out.push_back(char(0x80 | (Code & 0x3F)));
			}
		}
		return Out;
	}

	inline std::string ToUtf8(const FString& Text)
	{
		return ToUtf8(*Text, Text.Len());
	}

	inline TCHAR AsciiToLower(TCHAR C)
	{
		return (C >= u'A' && C <= u'Z') ? TCHAR(C - u'A' + u'a') : C;
	}

	// Case-insensitive for ASCII letters, exact for everything else.
	inline bool EqualsIgnoreAsciiCase(const TCHAR* A, const TCHAR* B)
	{
		for (; *A && *B; ++A, ++B)
		{
			if (AsciiToLower(*A) != AsciiToLower(*B))
			{
				return false;
			}
		}
		return *A == *B;
	}
}
