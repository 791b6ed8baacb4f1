#include "JsonNumberText.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace
{
	locale_t CLocale()
	{
		static const locale_t Locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
		return Locale;
	}

	// The text narrowed to ASCII; false when it holds anything else (no number does).
	bool ToAscii(const FString& Text, std::string& Out)
	{
		const int32 Length = Text.Len();
		Out.clear();
		Out.reserve(static_cast<size_t>(Length));
		for (int32 Index = 0; Index < Length; ++Index)
		{
			const TCHAR Char = Text[Index];
			if (Char == 0 || Char > 0x7F)
			{
				return false;
			}
			Out.push_back(static_cast<char>(Char));
		}
		return true;
	}

	bool IsAsciiWhiteSpace(TCHAR Char)
	{
		return Char == TCHAR(' ') || Char == TCHAR('\t') || Char == TCHAR('\n') || Char == TCHAR('\r') || Char == TCHAR('\v') || Char == TCHAR('\f');
	}

	TCHAR ToLowerAscii(TCHAR Char)
	{
		return (Char >= TCHAR('A') && Char <= TCHAR('Z')) ? static_cast<TCHAR>(Char - TCHAR('A') + TCHAR('a')) : Char;
	}

	bool EqualsIgnoreCaseAscii(const FString& Text, const char* Word)
	{
		const int32 Length = Text.Len();
		int32 Index = 0;
		for (; Word[Index] != 0; ++Index)
		{
			if (Index >= Length || ToLowerAscii(Text[Index]) != static_cast<TCHAR>(Word[Index]))
			{
				return false;
			}
		}
		return Index == Length;
	}
}

namespace UE::Json::Private
{
	bool IsPlainDecimal(const FString& Text)
	{
		const int32 Length = Text.Len();
		if (Length == 0)
		{
			return false;
		}
		int32 Index = (Text[0] == TCHAR('-') || Text[0] == TCHAR('+')) ? 1 : 0;
		bool bHasDot = false;
		for (; Index < Length; ++Index)
		{
			const TCHAR Char = Text[Index];
			if (Char == TCHAR('.'))
			{
				if (bHasDot)
				{
					return false;
				}
				bHasDot = true;
			}
			else if (Char < TCHAR('0') || Char > TCHAR('9'))
			{
				return false;
			}
		}
		return true;
	}

	double ParseDouble(const FString& Text)
	{
		std::string Ascii;
		if (!ToAscii(Text, Ascii))
		{
			return 0.0;
		}
		return strtod_l(Ascii.c_str(), nullptr, CLocale());
	}

	bool TryParseNumberText(const FString& Text, double& OutNumber)
	{
		if (!IsJsonNumberText(Text) && !IsPlainDecimal(Text))
		{
			return false;
		}
		const double Number = ParseDouble(Text);
		if (!std::isfinite(Number))
		{
			return false;
		}
		OutNumber = Number;
		return true;
	}

	bool ReadIntegerPart(const FString& Text, bool& bOutNegative, uint64& OutMagnitude)
	{
		const int32 Length = Text.Len();
		int32 Index = 0;
		bOutNegative = false;
		if (Index < Length && (Text[Index] == TCHAR('-') || Text[Index] == TCHAR('+')))
		{
			bOutNegative = Text[Index] == TCHAR('-');
			++Index;
		}
		uint64 Magnitude = 0;
		for (; Index < Length && Text[Index] >= TCHAR('0') && Text[Index] <= TCHAR('9'); ++Index)
		{
			const uint64 Digit = static_cast<uint64>(Text[Index] - TCHAR('0'));
			if (Magnitude > (std::numeric_limits<uint64>::max() - Digit) / 10)
			{
				return false;
			}
			Magnitude = Magnitude * 10 + Digit;
		}
		OutMagnitude = Magnitude;
		return true;
	}

	bool StringToBool(const FString& Text)
	{
		if (EqualsIgnoreCaseAscii(Text, "true") || EqualsIgnoreCaseAscii(Text, "yes") || EqualsIgnoreCaseAscii(Text, "on"))
		{
			return true;
		}
		if (EqualsIgnoreCaseAscii(Text, "false") || EqualsIgnoreCaseAscii(Text, "no") || EqualsIgnoreCaseAscii(Text, "off"))
		{
			return false;
		}
		// Atoi: leading blanks, a sign, then digits; the number is non-zero when any digit is.
		const int32 Length = Text.Len();
		int32 Index = 0;
		while (Index < Length && IsAsciiWhiteSpace(Text[Index]))
		{
			++Index;
		}
		if (Index < Length && (Text[Index] == TCHAR('-') || Text[Index] == TCHAR('+')))
		{
			++Index;
		}
		for (; Index < Length && Text[Index] >= TCHAR('0') && Text[Index] <= TCHAR('9'); ++Index)
		{
			if (Text[Index] != TCHAR('0'))
			{
				return true;
			}
		}
		return false;
	}

	FString SanitizeNumber(double Value)
	{
		if (Value == 0.0)
		{
			Value = 0.0;
		}
		char Buffer[512];
		const std::to_chars_result Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value, std::chars_format::fixed, 6);
		std::string Text(Buffer, Result.ptr);
		if (std::isfinite(Value))
		{
			const size_t Dot = Text.find('.');
			if (Dot != std::string::npos)
			{
				size_t End = Text.size();
				while (End > Dot + 1 && Text[End - 1] == '0')
				{
					--End;
				}
				if (End == Dot + 1)
				{
					End = Dot;
				}
				Text.resize(End);
			}
		}
		FString Out;
		Out.Reserve(static_cast<int32>(Text.size()));
		for (char Char : Text)
		{
			Out.AppendChar(static_cast<TCHAR>(Char));
		}
		return Out;
	}

	bool IsJsonNumberText(const FString& Text)
	{
		const int32 Length = Text.Len();
		int32 Index = 0;
		auto IsDigit = [&Text, Length](int32 At) { return At < Length && Text[At] >= TCHAR('0') && Text[At] <= TCHAR('9'); };
		if (Index < Length && Text[Index] == TCHAR('-'))
		{
			++Index;
		}
		if (!IsDigit(Index))
		{
			return false;
		}
		if (Text[Index] == TCHAR('0'))
		{
			++Index;
		}
		else
		{
			while (IsDigit(Index))
			{
				++Index;
			}
		}
		if (Index < Length && Text[Index] == TCHAR('.'))
		{
			++Index;
			if (!IsDigit(Index))
			{
				return false;
			}
			while (IsDigit(Index))
			{
				++Index;
			}
		}
		if (Index < Length && (Text[Index] == TCHAR('e') || Text[Index] == TCHAR('E')))
		{
			++Index;
			if (Index < Length && (Text[Index] == TCHAR('+') || Text[Index] == TCHAR('-')))
			{
				++Index;
			}
			if (!IsDigit(Index))
			{
				return false;
			}
			while (IsDigit(Index))
			{
				++Index;
			}
		}
		return Index == Length;
	}
}
