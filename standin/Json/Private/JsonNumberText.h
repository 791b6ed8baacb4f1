// Number and boolean text rules shared by the JSON values, reader and serializer.
#pragma once

#include "CoreMinimal.h"
#include "Serialization/JsonSerializer.h"

#include <limits>
#include <type_traits>

namespace UE::Json::Private
{
	// The engine's "numeric" test: optional sign, digits and at most one '.', nothing else, not empty.
	bool IsPlainDecimal(const FString& Text);

	// strtod of the text in the C locale; 0 when nothing converts.
	double ParseDouble(const FString& Text);

	// The whole text as a finite number (JSON number grammar, or the plain decimal form); false otherwise.
	bool TryParseNumberText(const FString& Text, double& OutNumber);

	// Sign and the digits before any '.', as an unsigned magnitude; false when it does not fit in 64 bits.
	bool ReadIntegerPart(const FString& Text, bool& bOutNegative, uint64& OutMagnitude);

	// FString::ToBool: "true"/"yes"/"on" and "false"/"no"/"off" ignoring case, else whether Atoi gives non-zero.
	bool StringToBool(const FString& Text);

	// FString::SanitizeFloat(Value, 0): "%f" with the trailing zeros and a bare '.' removed; -0 is 0.
	FString SanitizeNumber(double Value);

	template <class IntType>
	bool MagnitudeToInteger(bool bNegative, uint64 Magnitude, IntType& OutNumber)
	{
		if (bNegative)
		{
			if (Magnitude == 0)
			{
				OutNumber = 0;
				return true;
			}
			if constexpr (std::is_unsigned_v<IntType>)
			{
				return false;
			}
			else
			{
				const uint64 Limit = static_cast<uint64>(-(std::numeric_limits<IntType>::min() + 1)) + 1;
				if (Magnitude > Limit)
				{
					return false;
				}
				OutNumber = static_cast<IntType>(-static_cast<int64>(Magnitude - 1) - 1);
				return true;
			}
		}
		if (Magnitude > static_cast<uint64>(std::numeric_limits<IntType>::max()))
		{
			return false;
		}
		OutNumber = static_cast<IntType>(Magnitude);
		return true;
	}

	// A plain decimal string read as an integer: the fraction is cut off (as Atoi does); out of range fails.
	template <class IntType>
	bool ParsePlainDecimalInteger(const FString& Text, IntType& OutNumber)
	{
		bool bNegative = false;
		uint64 Magnitude = 0;
		return IsPlainDecimal(Text) && ReadIntegerPart(Text, bNegative, Magnitude) && MagnitudeToInteger(bNegative, Magnitude, OutNumber);
	}

	// For number text of the form -?digits: exact conversion. bOutIsInteger tells whether the text had that form.
	template <class IntType>
	bool ParseExactInteger(const FString& Text, IntType& OutNumber, bool& bOutIsInteger)
	{
		const int32 Length = Text.Len();
		int32 Index = (Length > 0 && Text[0] == TCHAR('-')) ? 1 : 0;
		bOutIsInteger = Index < Length;
		for (; Index < Length; ++Index)
		{
			if (Text[Index] < TCHAR('0') || Text[Index] > TCHAR('9'))
			{
				bOutIsInteger = false;
				break;
			}
		}
		if (!bOutIsInteger)
		{
			return false;
		}
		bool bNegative = false;
		uint64 Magnitude = 0;
		return ReadIntegerPart(Text, bNegative, Magnitude) && MagnitudeToInteger(bNegative, Magnitude, OutNumber);
	}
}
