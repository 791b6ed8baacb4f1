// FGuid: random creation and the text formats of EGuidFormats, both ways.
#include "Misc/Guid.h"
#include "StandIn/RuntimeText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>

using namespace StandIn::Private;

namespace
{
	constexpr char UpperHex[] = "0123456789ABCDEF";
	constexpr char LowerHex[] = "0123456789abcdef";
	constexpr char Base64UrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
	constexpr char Base36Alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

	void AppendHex(std::u16string& Out, uint32 Value, int32 Digits, bool bLower)
	{
		const char* Alphabet = bLower ? LowerHex : UpperHex;
		for (int32 Shift = (Digits - 1) * 4; Shift >= 0; Shift -= 4)
		{
			Out.push_back(char16_t(Alphabet[(Value >> Shift) & 0xF]));
		}
	}

	int32 HexValue(TCHAR Char)
	{
		if (Char >= u'0' && Char <= u'9')
		{
			return Char - u'0';
		}
		if (Char >= u'A' && Char <= u'F')
		{
			return Char - u'A' + 10;
		}
		if (Char >= u'a' && Char <= u'f')
		{
			return Char - u'a' + 10;
		}
		return -1;
	}

	// Reads exactly Digits hex digits.
	bool ReadHex(const TCHAR*& Cursor, int32 Digits, uint32& OutValue)
	{
		uint32 Value = 0;
		for (int32 Index = 0; Index < Digits; ++Index)
		{
			const int32 Nibble = HexValue(Cursor[Index]);
			if (Nibble < 0)
			{
				return false;
			}
			Value = (Value << 4) | uint32(Nibble);
		}
		Cursor += Digits;
		OutValue = Value;
		return true;
	}

	bool Expect(const TCHAR*& Cursor, const char* Literal)
	{
		for (; *Literal; ++Literal, ++Cursor)
		{
			if (*Cursor != TCHAR(*Literal))
			{
				return false;
			}
		}
		return true;
	}

	void AppendDigitsWithHyphens(std::u16string& Out, const FGuid& Guid, bool bLower)
	{
		AppendHex(Out, Guid.A, 8, bLower);
		Out.push_back(u'-');
		AppendHex(Out, Guid.B >> 16, 4, bLower);
		Out.push_back(u'-');
		AppendHex(Out, Guid.B & 0xFFFF, 4, bLower);
		Out.push_back(u'-');
		AppendHex(Out, Guid.C >> 16, 4, bLower);
		Out.push_back(u'-');
		AppendHex(Out, Guid.C & 0xFFFF, 4, bLower);
		AppendHex(Out, Guid.D, 8, bLower);
	}

	bool ReadDigitsWithHyphens(const TCHAR*& Cursor, FGuid& Out)
	{
		uint32 B0, B1, C0, C1;
		if (!ReadHex(Cursor, 8, Out.A) || *Cursor++ != u'-' || !ReadHex(Cursor, 4, B0) || *Cursor++ != u'-' || !ReadHex(Cursor, 4, B1) || *Cursor++ != u'-' ||
			!ReadHex(Cursor, 4, C0) || *Cursor++ != u'-' || !ReadHex(Cursor, 4, C1) || !ReadHex(Cursor, 8, Out.D))
		{
			return false;
		}
		Out.B = (B0 << 16) | B1;
		Out.C = (C0 << 16) | C1;
		return true;
	}

	// The 16 bytes of A, B, C, D as they lie in memory (little-endian parts).
	void GuidBytes(const FGuid& Guid, uint8 (&Bytes)[16])
	{
		const uint32 Parts[4] = {Guid.A, Guid.B, Guid.C, Guid.D};
		std::memcpy(Bytes, Parts, sizeof(Bytes));
	}

	FGuid GuidFromBytes(const uint8 (&Bytes)[16])
	{
		uint32 Parts[4];
		std::memcpy(Parts, Bytes, sizeof(Parts));
		return FGuid(Parts[0], Parts[1], Parts[2], Parts[3]);
	}

	void AppendShort(std::u16string& Out, const FGuid& Guid)
	{
		uint8 Bytes[16];
		GuidBytes(Guid, Bytes);
		uint32 Buffer = 0;
		int32 Bits = 0;
		for (uint8 Byte : Bytes)
		{
			Buffer = (Buffer << 8) | Byte;
			Bits += 8;
			while (Bits >= 6)
			{
				Bits -= 6;
				Out.push_back(char16_t(Base64UrlAlphabet[(Buffer >> Bits) & 0x3F]));
			}
		}
		// 128 bits leave 2; pad them with zero bits like base64 does, then drop the "==".
		Out.push_back(char16_t(Base64UrlAlphabet[(Buffer << (6 - Bits)) & 0x3F]));
	}

	bool ReadShort(const TCHAR*& Cursor, FGuid& Out)
	{
		uint8 Bytes[16];
		int32 ByteCount = 0;
		uint32 Buffer = 0;
		int32 Bits = 0;
		for (int32 Index = 0; Index < 22; ++Index)
		{
			const char* Found = (Cursor[Index] > 0 && Cursor[Index] < 128) ? std::strchr(Base64UrlAlphabet, char(Cursor[Index])) : nullptr;
			if (Found == nullptr)
			{
				return false;
			}
			Buffer = (Buffer << 6) | uint32(Found - Base64UrlAlphabet);
			Bits += 6;
			if (Bits >= 8)
			{
				Bits -= 8;
				if (ByteCount < 16)
				{
					Bytes[ByteCount++] = uint8(Buffer >> Bits);
				}
			}
		}
		// The last character carries 4 unused bits, which must be zero in canonical text.
		if (ByteCount != 16 || (Buffer & ((1u << Bits) - 1)) != 0)
		{
			return false;
		}
		Cursor += 22;
		Out = GuidFromBytes(Bytes);
		return true;
	}

	using uint128 = unsigned __int128;

	void AppendBase36(std::u16string& Out, const FGuid& Guid)
	{
		uint128 Value = (uint128(Guid.A) << 96) | (uint128(Guid.B) << 64) | (uint128(Guid.C) << 32) | uint128(Guid.D);
		char16_t Digits[25];
		for (int32 Index = 24; Index >= 0; --Index)
		{
			Digits[Index] = char16_t(Base36Alphabet[uint32(Value % 36)]);
			Value /= 36;
		}
		Out.append(Digits, 25);
	}

	bool ReadBase36(const TCHAR*& Cursor, FGuid& Out)
	{
		uint128 Value = 0;
		const uint128 Max = ~uint128(0);
		for (int32 Index = 0; Index < 25; ++Index)
		{
			const TCHAR Char = Cursor[Index];
			int32 Digit = -1;
			if (Char >= u'0' && Char <= u'9')
			{
				Digit = Char - u'0';
			}
			else if (Char >= u'A' && Char <= u'Z')
			{
				Digit = Char - u'A' + 10;
			}
			else if (Char >= u'a' && Char <= u'z')
			{
				Digit = Char - u'a' + 10;
			}
			if (Digit < 0 || Value > (Max - uint128(Digit)) / 36)
			{
				return false;
			}
			Value = Value * 36 + uint128(Digit);
		}
		Cursor += 25;
		Out = FGuid(uint32(Value >> 96), uint32(Value >> 64), uint32(Value >> 32), uint32(Value));
		return true;
	}

	void FillRandom(void* Buffer, size_t Size)
	{
		uint8* Bytes = static_cast<uint8*>(Buffer);
		size_t Filled = 0;
		while (Filled < Size)
		{
			const ssize_t Got = getrandom(Bytes + Filled, Size - Filled, 0);
			if (Got > 0)
			{
				Filled += size_t(Got);
			}
			else if (Got < 0 && errno != EINTR)
			{
				// Without a random source there is no way to make a GUID that is safe to rely on.
				std::fprintf(stderr, "FGuid::NewGuid: getrandom failed (errno %d)\n", errno);
				std::abort();
			}
		}
	}
}

FString FGuid::ToString(EGuidFormats Format) const
{
	FString Out;
	AppendString(Out, Format);
	return Out;
}

void FGuid::AppendString(FString& Out, EGuidFormats Format) const
{
	std::u16string Text;
	switch (Format)
	{
	case EGuidFormats::Digits:
	case EGuidFormats::DigitsLower:
	{
		const bool bLower = (Format == EGuidFormats::DigitsLower);
		AppendHex(Text, A, 8, bLower);
		AppendHex(Text, B, 8, bLower);
		AppendHex(Text, C, 8, bLower);
		AppendHex(Text, D, 8, bLower);
		break;
	}
	case EGuidFormats::DigitsWithHyphens:
		AppendDigitsWithHyphens(Text, *this, false);
		break;
	case EGuidFormats::DigitsWithHyphensLower:
		AppendDigitsWithHyphens(Text, *this, true);
		break;
	case EGuidFormats::DigitsWithHyphensInBraces:
		Text.push_back(u'{');
		AppendDigitsWithHyphens(Text, *this, false);
		Text.push_back(u'}');
		break;
	case EGuidFormats::DigitsWithHyphensInParentheses:
		Text.push_back(u'(');
		AppendDigitsWithHyphens(Text, *this, false);
		Text.push_back(u')');
		break;
	case EGuidFormats::HexValuesInBraces:
	{
		AppendAscii(Text, "{0x");
		AppendHex(Text, A, 8, false);
		AppendAscii(Text, ",0x");
		AppendHex(Text, B >> 16, 4, false);
		AppendAscii(Text, ",0x");
		AppendHex(Text, B & 0xFFFF, 4, false);
		AppendAscii(Text, ",{");
		const uint32 Tail[2] = {C, D};
		for (int32 Index = 0; Index < 8; ++Index)
		{
			const uint32 Byte = (Tail[Index / 4] >> (24 - 8 * (Index % 4))) & 0xFF;
			AppendAscii(Text, Index == 0 ? "0x" : ",0x");
			AppendHex(Text, Byte, 2, false);
		}
		AppendAscii(Text, "}}");
		break;
	}
	case EGuidFormats::UniqueObjectGuid:
		AppendHex(Text, A, 8, false);
		Text.push_back(u'-');
		AppendHex(Text, B, 8, false);
		Text.push_back(u'-');
		AppendHex(Text, C, 8, false);
		Text.push_back(u'-');
		AppendHex(Text, D, 8, false);
		break;
	case EGuidFormats::Short:
		AppendShort(Text, *this);
		break;
	case EGuidFormats::Base36Encoded:
		AppendBase36(Text, *this);
		break;
	}
	Out += ToFString(Text);
}

FGuid FGuid::NewGuid()
{
	FGuid Result;
	do
	{
		uint32 Parts[4];
		FillRandom(Parts, sizeof(Parts));
		// RFC 4122 version 4 (random) and variant bits, where the hyphenated text shows them.
		Result = FGuid(Parts[0], (Parts[1] & 0xFFFF0FFFu) | 0x00004000u, (Parts[2] & 0x3FFFFFFFu) | 0x80000000u, Parts[3]);
	} while (!Result.IsValid());
	return Result;
}

bool FGuid::Parse(const FString& GuidString, FGuid& OutGuid)
{
	const TCHAR* Text = *GuidString;
	switch (GuidString.Len())
	{
	case 32: return ParseExact(GuidString, EGuidFormats::Digits, OutGuid);
	case 36: return ParseExact(GuidString, EGuidFormats::DigitsWithHyphens, OutGuid);
	case 38:
		return ParseExact(GuidString, Text[0] == u'(' ? EGuidFormats::DigitsWithHyphensInParentheses : EGuidFormats::DigitsWithHyphensInBraces, OutGuid);
	case 68: return ParseExact(GuidString, EGuidFormats::HexValuesInBraces, OutGuid);
	case 35: return ParseExact(GuidString, EGuidFormats::UniqueObjectGuid, OutGuid);
	case 22: return ParseExact(GuidString, EGuidFormats::Short, OutGuid);
	case 25: return ParseExact(GuidString, EGuidFormats::Base36Encoded, OutGuid);
	default: return false;
	}
}

bool FGuid::ParseExact(const FString& GuidString, EGuidFormats Format, FGuid& OutGuid)
{
	const TCHAR* Cursor = *GuidString;
	FGuid Result;
	bool bOk = false;
	switch (Format)
	{
	case EGuidFormats::Digits:
	case EGuidFormats::DigitsLower:
		bOk = ReadHex(Cursor, 8, Result.A) && ReadHex(Cursor, 8, Result.B) && ReadHex(Cursor, 8, Result.C) && ReadHex(Cursor, 8, Result.D);
		break;
	case EGuidFormats::DigitsWithHyphens:
	case EGuidFormats::DigitsWithHyphensLower:
		bOk = ReadDigitsWithHyphens(Cursor, Result);
		break;
	case EGuidFormats::DigitsWithHyphensInBraces:
		bOk = *Cursor++ == u'{' && ReadDigitsWithHyphens(Cursor, Result) && *Cursor++ == u'}';
		break;
	case EGuidFormats::DigitsWithHyphensInParentheses:
		bOk = *Cursor++ == u'(' && ReadDigitsWithHyphens(Cursor, Result) && *Cursor++ == u')';
		break;
	case EGuidFormats::HexValuesInBraces:
	{
		uint32 B0, B1;
		bOk = Expect(Cursor, "{0x") && ReadHex(Cursor, 8, Result.A) && Expect(Cursor, ",0x") && ReadHex(Cursor, 4, B0) && Expect(Cursor, ",0x") &&
			ReadHex(Cursor, 4, B1) && Expect(Cursor, ",{");
		uint32 Tail[2] = {0, 0};
		for (int32 Index = 0; bOk && Index < 8; ++Index)
		{
			uint32 Byte = 0;
			bOk = Expect(Cursor, Index == 0 ? "0x" : ",0x") && ReadHex(Cursor, 2, Byte);
			Tail[Index / 4] = (Tail[Index / 4] << 8) | Byte;
		}
		bOk = bOk && Expect(Cursor, "}}");
		Result.B = (B0 << 16) | B1;
		Result.C = Tail[0];
		Result.D = Tail[1];
		break;
	}
	case EGuidFormats::UniqueObjectGuid:
		bOk = ReadHex(Cursor, 8, Result.A) && *Cursor++ == u'-' && ReadHex(Cursor, 8, Result.B) && *Cursor++ == u'-' && ReadHex(Cursor, 8, Result.C) &&
			*Cursor++ == u'-' && ReadHex(Cursor, 8, Result.D);
		break;
	case EGuidFormats::Short:
		bOk = ReadShort(Cursor, Result);
		break;
	case EGuidFormats::Base36Encoded:
		bOk = ReadBase36(Cursor, Result);
		break;
	}
	// The whole text must be consumed: no trailing characters.
	if (!bOk || *Cursor != u'\0')
	{
		return false;
	}
	OutGuid = Result;
	return true;
}

bool FGuid::ExportTextItem(FString& ValueStr, FGuid const& DefaultValue, UObject* Parent, int32 PortFlags, UObject* ExportRootScope) const
{
	ValueStr += ToString(EGuidFormats::Digits);
	return true;
}

bool FGuid::ImportTextItem(const TCHAR*& Buffer, int32 PortFlags, UObject* Parent, FOutputDevice* ErrorText)
{
	constexpr int32 DigitCount = 32;
	if (FCString::Strlen(Buffer) < DigitCount || !ParseExact(FString(DigitCount, Buffer), EGuidFormats::Digits, *this))
	{
		return false;
	}
	Buffer += DigitCount;
	return true;
}
