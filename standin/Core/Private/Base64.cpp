#include "Misc/Base64.h"

#include "OsText.h"

#include <string>
#include <vector>

using namespace StandIn::Os;

namespace
{
	const char* Alphabet(EBase64Mode Mode)
	{
		return Mode == EBase64Mode::UrlSafe ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
											: "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	}

	int DigitValue(TCHAR C, EBase64Mode Mode)
	{
		if (C >= u'A' && C <= u'Z') return C - u'A';
		if (C >= u'a' && C <= u'z') return C - u'a' + 26;
		if (C >= u'0' && C <= u'9') return C - u'0' + 52;
		if (Mode == EBase64Mode::UrlSafe)
		{
			if (C == u'-') return 62;
			if (C == u'_') return 63;
		}
		else
		{
			if (C == u'+') return 62;
			if (C == u'/') return 63;
		}
		return -1;
	}

	// The number of data characters and of output bytes, or false when the text is malformed.
	bool Measure(std::u16string_view Text, EBase64Mode Mode, size_t& OutDataChars, size_t& OutBytes)
	{
		size_t Padding = 0;
		while (Padding < Text.size() && Padding < 2 && Text[Text.size() - 1 - Padding] == u'=')
		{
			++Padding;
		}
		const size_t DataChars = Text.size() - Padding;
		if (Padding > 0 && Text.size() % 4 != 0)
		{
			return false;
		}
		if (Mode == EBase64Mode::Standard && Text.size() % 4 != 0)
		{
			return false;
		}
		if (DataChars % 4 == 1)
		{
			return false;
		}
		for (size_t Index = 0; Index < DataChars; ++Index)
		{
			if (DigitValue(Text[Index], Mode) < 0)
			{
				return false;
			}
		}
		OutDataChars = DataChars;
		OutBytes = DataChars / 4 * 3 + (DataChars % 4 == 0 ? 0 : DataChars % 4 - 1);
		return true;
	}

	bool DecodeTo(std::u16string_view Text, EBase64Mode Mode, std::vector<uint8>& Out)
	{
		size_t DataChars = 0;
		size_t Bytes = 0;
		if (!Measure(Text, Mode, DataChars, Bytes))
		{
			return false;
		}
		Out.clear();
		Out.reserve(Bytes);
		uint32 Accumulator = 0;
		int Bits = 0;
		for (size_t Index = 0; Index < DataChars; ++Index)
		{
			Accumulator = (Accumulator << 6) | static_cast<uint32>(DigitValue(Text[Index], Mode));
			Bits += 6;
			if (Bits >= 8)
			{
				Bits -= 8;
				Out.push_back(static_cast<uint8>((Accumulator >> Bits) & 0xFF));
			}
		}
		return true;
	}
}

FString FBase64::Encode(const uint8* Source, uint32 Length, EBase64Mode Mode)
{
	const char* Digits = Alphabet(Mode);
	// Written straight into the result: a large payload is not built twice.
	FString Out;
	Out.Reserve(static_cast<int32>(GetEncodedDataSize(Length)));
	uint32 Index = 0;
	for (; Index + 2 < Length; Index += 3)
	{
		const uint32 Block = (Source[Index] << 16) | (Source[Index + 1] << 8) | Source[Index + 2];
		Out.AppendChar(static_cast<TCHAR>(Digits[(Block >> 18) & 63]));
		Out.AppendChar(static_cast<TCHAR>(Digits[(Block >> 12) & 63]));
		Out.AppendChar(static_cast<TCHAR>(Digits[(Block >> 6) & 63]));
		Out.AppendChar(static_cast<TCHAR>(Digits[Block & 63]));
	}
	const uint32 Left = Length - Index;
	if (Left > 0)
	{
		const uint32 Block = (Source[Index] << 16) | (Left == 2 ? (Source[Index + 1] << 8) : 0);
		Out.AppendChar(static_cast<TCHAR>(Digits[(Block >> 18) & 63]));
		Out.AppendChar(static_cast<TCHAR>(Digits[(Block >> 12) & 63]));
		Out.AppendChar(Left == 2 ? static_cast<TCHAR>(Digits[(Block >> 6) & 63]) : TEXT('='));
		Out.AppendChar(TEXT('='));
	}
	return Out;
}

FString FBase64::Encode(const TArray<uint8>& Source, EBase64Mode Mode)
{
	return Encode(Source.GetData(), static_cast<uint32>(Source.Num()), Mode);
}

FString FBase64::Encode(const FString& Source, EBase64Mode Mode)
{
	std::vector<uint8> Bytes;
	Bytes.reserve(static_cast<size_t>(Source.Len()));
	for (TCHAR C : View(Source))
	{
		Bytes.push_back(static_cast<uint8>(C & 0xFF));
	}
	return Encode(Bytes.data(), static_cast<uint32>(Bytes.size()), Mode);
}

bool FBase64::Decode(const FString& Source, FString& OutDest, EBase64Mode Mode)
{
	std::vector<uint8> Bytes;
	if (!DecodeTo(View(Source), Mode, Bytes))
	{
		return false;
	}
	std::u16string Text;
	Text.reserve(Bytes.size());
	for (uint8 Byte : Bytes)
	{
		Text.push_back(static_cast<char16_t>(Byte));
	}
	OutDest = ToFString(Text);
	return true;
}

bool FBase64::Decode(const FString& Source, TArray<uint8>& OutDest, EBase64Mode Mode)
{
	std::vector<uint8> Bytes;
	if (!DecodeTo(View(Source), Mode, Bytes))
	{
		return false;
	}
	OutDest.Empty(static_cast<int32>(Bytes.size()));
	OutDest.Append(Bytes.data(), static_cast<int32>(Bytes.size()));
	return true;
}

bool FBase64::Decode(const TCHAR* Source, uint32 Length, uint8* Dest, EBase64Mode Mode)
{
	std::vector<uint8> Bytes;
	if (!Source || !DecodeTo(std::u16string_view(Source, Length), Mode, Bytes) || (!Dest && !Bytes.empty()))
	{
		return false;
	}
	std::copy(Bytes.begin(), Bytes.end(), Dest);
	return true;
}

uint32 FBase64::GetDecodedDataSize(const FString& Source, EBase64Mode Mode)
{
	return GetDecodedDataSize(*Source, static_cast<uint32>(Source.Len()), Mode);
}

uint32 FBase64::GetDecodedDataSize(const TCHAR* Source, uint32 Length, EBase64Mode Mode)
{
	size_t DataChars = 0;
	size_t Bytes = 0;
	if (!Source || !Measure(std::u16string_view(Source, Length), Mode, DataChars, Bytes))
	{
		return 0;
	}
	return static_cast<uint32>(Bytes);
}
