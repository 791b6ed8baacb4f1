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

	// Writes Number into a numeric property and reads it back; a value the property cannot hold (out of its
	// range, a float that rounds, with Refuse a fraction) is put back to what it was and reported.
	inline PropertyWriter::FWriteResult WriteVerifiedNumber(const FNumericProperty* Numeric, void* ValuePtr, double Number,
		int64* OutInteger = nullptr, EIntegerFraction Fraction = EIntegerFraction::Truncate)
	{
		using PropertyWriter::FWriteResult;
		const FNumericSnapshot Old(Numeric, ValuePtr);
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
		if (!FitsInt64(Number))
		{
			return FWriteResult::Fail(FString::Printf(TEXT("number %s is outside the signed 64-bit range"), *FString::SanitizeFloat(Number, 1)));
		}
		const int64 Integer = (int64)Number;
		if (Fraction == EIntegerFraction::Refuse && (double)Integer != Number)
		{
			return FWriteResult::Fail(FString::Printf(TEXT("number %s has a fraction; the field holds whole numbers"),
				*FString::SanitizeFloat(Number, 1)));
		}
		// A negative number into the widest unsigned field reads back as the same 64 bits: refuse it before.
		if (Integer < 0 && Numeric->IsA<FUInt64Property>())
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
	// allowed. False for anything else, which is left to the text import.
	inline bool ReadNumberText(const FString& Text, bool bFloatingPoint, double& OutNumber)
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
		size_t At = 0;
		const bool bNegative = At < Narrow.size() && Narrow[At] == '-';
		if (At < Narrow.size() && (Narrow[At] == '-' || Narrow[At] == '+'))
		{
			++At;
		}
		const auto IsDigit = [](char Char) { return Char >= '0' && Char <= '9'; };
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
			}
			OutNumber = bNegative ? -Magnitude : Magnitude;
			return true;
		}
		const size_t NumberStart = At;
		size_t Digits = 0;
		while (At < Narrow.size() && IsDigit(Narrow[At]))
		{
			++At;
			++Digits;
		}
		if (At < Narrow.size() && Narrow[At] == '.')
		{
			++At;
			while (At < Narrow.size() && IsDigit(Narrow[At]))
			{
				++At;
				++Digits;
			}
		}
		if (Digits == 0)
		{
			return false;
		}
		if (At < Narrow.size() && (Narrow[At] == 'e' || Narrow[At] == 'E'))
		{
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
		OutNumber = bNegative ? -Magnitude : Magnitude;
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
		double Number = 0.0;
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
