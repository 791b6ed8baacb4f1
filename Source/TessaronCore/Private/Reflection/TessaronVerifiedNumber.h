// Numeric writes that read the value back, and the asset path check for reference texts: shared by the
// property writer and the tree walker so both refuse the same values.
#pragma once

#include "CoreMinimal.h"
#include "Misc/PackageName.h"
#include "TessaronPropertyWriter.h"
#include "UObject/UnrealType.h"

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
			Numeric->SetFloatingPointPropertyValue(ValuePtr, Number);
			const double Read = Numeric->GetFloatingPointPropertyValue(ValuePtr);
			if (FMath::Abs(Read - Number) > 0.0001)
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
