// Numeric writes that read the value back, number texts, whole-text imports and the asset path check for
// reference texts: shared by the property writer and the tree walker so both refuse the same values.
#pragma once

#include "CoreMinimal.h"
#include "Misc/PackageName.h"
#include "TessaronPropertyWriter.h"
#include "UObject/Class.h"
#include "UObject/UnrealType.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace Tessaron::Reflection
{
	// The signed 64-bit range as doubles: the upper bound itself is outside it.
	constexpr double Int64LowerBound = -9223372036854775808.0;
	constexpr double Int64UpperBound = 9223372036854775808.0;

	inline bool FitsInt64(double Value)
	{
		return Value >= Int64LowerBound && Value < Int64UpperBound;
	}

	// The raw bytes of a numeric value (at most 8), to put back after a failed read-back.
	struct FNumericSnapshot
	{
		uint8 Bytes[8] = {};
		int32 Size = 0;

		FNumericSnapshot(const FNumericProperty* Property, const void* ValuePtr)
			: Size(FMath::Min<int32>(Property->GetElementSize(), (int32)sizeof(Bytes)))
		{
			FMemory::Memcpy(Bytes, ValuePtr, Size);
		}
		void Restore(void* ValuePtr) const { FMemory::Memcpy(ValuePtr, Bytes, Size); }
	};

	// What an integer property does with a number that has a fraction.
	enum class EIntegerFraction
	{
		Truncate,
		Refuse,
	};

	// A number to write. A whole number written as digits (decimal, or 0x hex) is kept exactly as a sign and a
	// 64-bit magnitude, because a double holds whole numbers exactly only up to 2^53: 1234567890123456789 would
	// be stored as ...768. Anything else is kept as a double.
	struct FNumberText
	{
		double Number = 0.0;
		bool bWhole = false;
		bool bNegative = false;
		uint64 Magnitude = 0;
		// Whole, but more than 64 bits of magnitude.
		bool bBeyond64Bits = false;
		// A JSON number: its digits were lost to a double before it got here.
		bool bFromJson = false;
		// The text it was read from, trimmed; for messages.
		FString Text;

		static FNumberText FromJson(double Value)
		{
			FNumberText Out;
			Out.Number = Value;
			Out.bFromJson = true;
			return Out;
		}
	};

	// Above this a double no longer tells neighbouring whole numbers apart (2^53 + 1 reads as 2^53).
	constexpr double LargestExactWhole = 9007199254740991.0;

	// Writes Number into a numeric property and reads it back; a value the property cannot hold (out of its
	// range, a float that rounds, with Refuse a fraction, a whole number a double cannot give exactly) is put
	// back to what it was and reported.
	inline PropertyWriter::FWriteResult WriteVerifiedNumber(const FNumericProperty* Numeric, void* ValuePtr, const FNumberText& Value,
		int64* OutInteger = nullptr, EIntegerFraction Fraction = EIntegerFraction::Truncate)
	{
		using PropertyWriter::FWriteResult;
		const FNumericSnapshot Old(Numeric, ValuePtr);
		const double Number = Value.Number;
		if (Numeric->IsFloatingPoint())
		{
			if (!std::isfinite(Number))
			{
				return FWriteResult::Fail(FString::Printf(TEXT("number %f is not finite"), Number));
			}
			// A float field holds the float nearest to the number (5000.3 is 5000.2998046875): that is the value
			// the read-back must give. Anything else, or a number beyond the type's range (read back as
			// infinity), is refused.
			const double Expected = Numeric->IsA<FFloatProperty>() ? (double)static_cast<float>(Number) : Number;
			Numeric->SetFloatingPointPropertyValue(ValuePtr, Number);
			const double Read = Numeric->GetFloatingPointPropertyValue(ValuePtr);
			if (!std::isfinite(Read) || Read != Expected)
			{
				Old.Restore(ValuePtr);
				return FWriteResult::Fail(FString::Printf(TEXT("write-verify float failed: wrote %f read %f"), Number, Read));
			}
			return FWriteResult::Ok(TEXT("fast_path:Numeric(float)"), FString::SanitizeFloat(Read, 1));
		}
		const bool bUnsigned64 = Numeric->IsA<FUInt64Property>();
		if (Value.bWhole)
		{
			if (Value.bNegative && Value.Magnitude != 0 && bUnsigned64)
			{
				return FWriteResult::Fail(FString::Printf(TEXT("number %s is negative; the field holds unsigned numbers"), *Value.Text));
			}
			constexpr uint64 SignedLimit = 9223372036854775808ull;
			const bool bFitsSigned = Value.bNegative ? Value.Magnitude <= SignedLimit : Value.Magnitude < SignedLimit;
			if (Value.bBeyond64Bits || (!bUnsigned64 && !bFitsSigned))
			{
				return FWriteResult::Fail(FString::Printf(TEXT("number %s is outside the %s 64-bit range"), *Value.Text,
					bUnsigned64 ? TEXT("unsigned") : TEXT("signed")));
			}
			if (bUnsigned64 && !bFitsSigned)
			{
				// 2^63 and above: only the unsigned field holds them, and only its unsigned read-back shows them.
				Numeric->SetIntPropertyValue(ValuePtr, Value.Magnitude);
				const uint64 Read = Numeric->GetUnsignedIntPropertyValue(ValuePtr);
				if (Read != Value.Magnitude)
				{
					Old.Restore(ValuePtr);
					return FWriteResult::Fail(FString::Printf(TEXT("write-verify int failed: wrote %llu read %llu"), (unsigned long long)Value.Magnitude,
						(unsigned long long)Read));
				}
				if (OutInteger)
				{
					*OutInteger = (int64)Value.Magnitude;
				}
				return FWriteResult::Ok(TEXT("fast_path:Numeric(int)"), FString::Printf(TEXT("%llu"), (unsigned long long)Value.Magnitude));
			}
		}
		int64 Integer = 0;
		if (Value.bWhole)
		{
			Integer = Value.bNegative ? (int64)(0 - Value.Magnitude) : (int64)Value.Magnitude;
		}
		else
		{
			if (!FitsInt64(Number) && (!bUnsigned64 || !std::isfinite(Number)))
			{
				return FWriteResult::Fail(FString::Printf(TEXT("number %s is outside the signed 64-bit range"), *FString::SanitizeFloat(Number, 1)));
			}
			// Past 2^53 the double may already be another number than the one sent; storing it would report
			// a value nobody asked for.
			if (FMath::Abs(Number) > LargestExactWhole)
			{
				return FWriteResult::Fail(Value.bFromJson
						? FString::Printf(TEXT("number %s is beyond 2^53, where a JSON number is not exact; send it as a string of digits"),
							*FString::SanitizeFloat(Number, 1))
						: FString::Printf(TEXT("number %s is beyond 2^53 and not written as whole digits, so it cannot be read exactly"),
							*FString::SanitizeFloat(Number, 1)));
			}
			Integer = (int64)Number;
			if (Fraction == EIntegerFraction::Refuse && (double)Integer != Number)
			{
				return FWriteResult::Fail(FString::Printf(TEXT("number %s has a fraction; the field holds whole numbers"),
					*FString::SanitizeFloat(Number, 1)));
			}
		}
		// A negative number into the widest unsigned field reads back as the same 64 bits: refuse it before.
		if (Integer < 0 && bUnsigned64)
		{
			return FWriteResult::Fail(FString::Printf(TEXT("number %lld is negative; the field holds unsigned numbers"), (long long)Integer));
		}
		Numeric->SetIntPropertyValue(ValuePtr, Integer);
		const int64 Read = Numeric->GetSignedIntPropertyValue(ValuePtr);
		if (Read != Integer)
		{
			Old.Restore(ValuePtr);
			return FWriteResult::Fail(FString::Printf(TEXT("write-verify int failed: wrote %lld read %lld"), (long long)Integer, (long long)Read));
		}
		if (OutInteger)
		{
			*OutInteger = Integer;
		}
		return FWriteResult::Ok(TEXT("fast_path:Numeric(int)"), FString::Printf(TEXT("%lld"), (long long)Integer));
	}

	// Reads a whole text as a number: decimal digits with an optional point, fraction and exponent ("1e39",
	// "-.5"), "0x" hex for integer fields, a trailing "f" for floating-point ones; blanks around it are
	// allowed. Digits with no exponent and nothing but zeros after the point, and hex, are whole numbers kept
	// exactly. False for anything else, which is left to the text import.
	inline bool ReadNumberText(const FString& Text, bool bFloatingPoint, FNumberText& Out)
	{
		const FString Trimmed = Text.TrimStartAndEnd();
		std::string Narrow;
		for (const TCHAR Char : Trimmed)
		{
			if (Char > 127)
			{
				return false;
			}
			Narrow.push_back(static_cast<char>(Char));
		}
		FNumberText Read;
		Read.Text = Trimmed;
		size_t At = 0;
		Read.bNegative = At < Narrow.size() && Narrow[At] == '-';
		if (At < Narrow.size() && (Narrow[At] == '-' || Narrow[At] == '+'))
		{
			++At;
		}
		const auto IsDigit = [](char Char) { return Char >= '0' && Char <= '9'; };
		// Adds one digit to the exact magnitude, noting when it no longer fits 64 bits.
		const auto AddDigit = [&Read](uint64 Base, uint64 Digit) {
			if (Read.Magnitude > (~0ull - Digit) / Base)
			{
				Read.bBeyond64Bits = true;
			}
			else
			{
				Read.Magnitude = Read.Magnitude * Base + Digit;
			}
		};
		if (!bFloatingPoint && Narrow.size() > At + 2 && Narrow[At] == '0' && (Narrow[At + 1] == 'x' || Narrow[At + 1] == 'X'))
		{
			double Magnitude = 0.0;
			for (size_t Hex = At + 2; Hex < Narrow.size(); ++Hex)
			{
				const char Char = static_cast<char>(std::tolower(static_cast<unsigned char>(Narrow[Hex])));
				const int Digit = IsDigit(Char) ? Char - '0' : (Char >= 'a' && Char <= 'f') ? Char - 'a' + 10 : -1;
				if (Digit < 0)
				{
					return false;
				}
				Magnitude = Magnitude * 16.0 + Digit;
				AddDigit(16, (uint64)Digit);
			}
			Read.Number = Read.bNegative ? -Magnitude : Magnitude;
			Read.bWhole = true;
			Out = Read;
			return true;
		}
		const size_t NumberStart = At;
		size_t Digits = 0;
		while (At < Narrow.size() && IsDigit(Narrow[At]))
		{
			AddDigit(10, (uint64)(Narrow[At] - '0'));
			++At;
			++Digits;
		}
		const bool bIntegerDigits = Digits > 0;
		bool bZeroFraction = true;
		if (At < Narrow.size() && Narrow[At] == '.')
		{
			++At;
			while (At < Narrow.size() && IsDigit(Narrow[At]))
			{
				bZeroFraction = bZeroFraction && Narrow[At] == '0';
				++At;
				++Digits;
			}
		}
		if (Digits == 0)
		{
			return false;
		}
		bool bExponent = false;
		if (At < Narrow.size() && (Narrow[At] == 'e' || Narrow[At] == 'E'))
		{
			bExponent = true;
			++At;
			if (At < Narrow.size() && (Narrow[At] == '-' || Narrow[At] == '+'))
			{
				++At;
			}
			const size_t ExponentStart = At;
			while (At < Narrow.size() && IsDigit(Narrow[At]))
			{
				++At;
			}
			if (At == ExponentStart)
			{
				return false;
			}
		}
		const size_t NumberEnd = At;
		if (bFloatingPoint && At < Narrow.size() && (Narrow[At] == 'f' || Narrow[At] == 'F'))
		{
			++At;
		}
		if (At != Narrow.size())
		{
			return false;
		}
		const std::string Number = Narrow.substr(NumberStart, NumberEnd - NumberStart);
		const double Magnitude = std::strtod(Number.c_str(), nullptr);
		Read.Number = Read.bNegative ? -Magnitude : Magnitude;
		Read.bWhole = bIntegerDigits && bZeroFraction && !bExponent;
		Out = Read;
		return true;
	}

	// A text import stores a number its floating-point field cannot hold ("(X=1e39)" into a float vector,
	// "1e400" into a double) as infinity and says nothing. True when a floating-point field of Imported, the
	// value itself or a member of a struct at any depth, is not finite where the same field of Before was;
	// OutMember then names the member ("X", "Translation.X"; empty for the value itself). A field that already
	// held infinity is no refusal of a text that leaves it so.
	inline bool BecameNonFinite(const FProperty* Property, const void* Imported, const void* Before, FString& OutMember)
	{
		if (const FNumericProperty* Numeric = CastField<FNumericProperty>(Property))
		{
			OutMember.Reset();
			return Numeric->IsFloatingPoint() && !std::isfinite(Numeric->GetFloatingPointPropertyValue(Imported))
				&& std::isfinite(Numeric->GetFloatingPointPropertyValue(Before));
		}
		const FStructProperty* StructProperty = CastField<FStructProperty>(Property);
		if (!StructProperty || !StructProperty->Struct)
		{
			return false;
		}
		for (TFieldIterator<FProperty> It(StructProperty->Struct); It; ++It)
		{
			for (int32 Index = 0; Index < It->ArrayDim; ++Index)
			{
				FString Inner;
				if (BecameNonFinite(*It, It->ContainerPtrToValuePtr<void>(Imported, Index), It->ContainerPtrToValuePtr<void>(Before, Index), Inner))
				{
					OutMember = It->GetName() + (It->ArrayDim > 1 ? FString::Printf(TEXT("[%d]"), Index) : FString())
						+ (Inner.IsEmpty() ? FString() : TEXT(".") + Inner);
					return true;
				}
			}
		}
		return false;
	}

	// What an import left unread after its value (blanks aside): empty when it read the whole text.
	inline FString UnreadAfterImport(const TCHAR* End)
	{
		return End ? FString(End).TrimStartAndEnd() : FString();
	}

	// The import of a number key clamps what its type cannot hold ("99999999999" becomes the int32 2147483647),
	// and two such keys then collide: a number text is first tried on a scratch value of the key's type, and
	// refused when that type cannot hold it. Other texts are left to the import.
	inline bool CheckNumberKeyText(const FProperty* KeyProp, const FString& Text, FString& OutError)
	{
		const FNumericProperty* Numeric = CastField<FNumericProperty>(KeyProp);
		FNumberText Number;
		if (!Numeric || Numeric->IsEnum() || !ReadNumberText(Text, Numeric->IsFloatingPoint(), Number))
		{
			return true;
		}
		alignas(8) uint8 Scratch[8] = {};
		check(Numeric->GetElementSize() <= (int32)sizeof(Scratch));
		const PropertyWriter::FWriteResult Tried = WriteVerifiedNumber(Numeric, Scratch, Number, nullptr, EIntegerFraction::Refuse);
		if (!Tried.bSuccess)
		{
			OutError = Tried.Error;
			return false;
		}
		return true;
	}

	// Text that names a reference goes through the asset path check before the engine's import loads it.
	inline bool CheckReferenceString(const FProperty* Prop, const FString& Text, FString& OutError)
	{
		if (!(Prop->IsA<FObjectPropertyBase>() || Prop->IsA<FInterfaceProperty>()))
		{
			return true;
		}
		return PropertyWriter::CheckAssetPathText(FPackageName::ExportTextPathToObjectPath(Text), OutError);
	}
}
