#include "Dom/JsonValue.h"

#include "Dom/JsonObject.h"
#include "JsonGlobals.h"
#include "JsonNumberText.h"

#include <cmath>
#include <limits>

namespace
{
	// Range check first (on the unrounded value), then round half away from zero: the engine's rule.
	template <class IntType>
	bool DoubleToInteger(double Value, IntType& OutNumber)
	{
		constexpr double Lowest = static_cast<double>(std::numeric_limits<IntType>::lowest());
		if constexpr (sizeof(IntType) == 8)
		{
			// 2^63 and 2^64 are not representable in the target: the upper bound is exclusive here.
			constexpr double UpperExclusive = std::is_signed_v<IntType> ? 9223372036854775808.0 : 18446744073709551616.0;
			if (!(Value >= Lowest && Value < UpperExclusive))
			{
				return false;
			}
			const double Rounded = std::round(Value);
			if (!(Rounded < UpperExclusive))
			{
				return false;
			}
			OutNumber = static_cast<IntType>(Rounded);
			return true;
		}
		else
		{
			constexpr double Highest = static_cast<double>(std::numeric_limits<IntType>::max());
			if (!(Value >= Lowest && Value <= Highest))
			{
				return false;
			}
			OutNumber = static_cast<IntType>(std::round(Value));
			return true;
		}
	}

	template <class IntType>
	bool ValueToInteger(const FJsonValue& Value, IntType& OutNumber)
	{
		double Double = 0.0;
		return Value.TryGetNumber(Double) && DoubleToInteger(Double, OutNumber);
	}

	TSharedPtr<FJsonValue> DuplicateValue(const FJsonValue* Src)
	{
		if (Src == nullptr)
		{
			return nullptr;
		}
		switch (Src->Type)
		{
		case EJson::Null:
			return MakeShared<FJsonValueNull>();
		case EJson::String:
		{
			FString Text;
			Src->TryGetString(Text);
			return MakeShared<FJsonValueString>(MoveTemp(Text));
		}
		case EJson::Number:
		{
			if (dynamic_cast<const FJsonValueNumberString*>(Src) != nullptr)
			{
				FString Text;
				Src->TryGetString(Text);
				return MakeShared<FJsonValueNumberString>(MoveTemp(Text));
			}
			double Number = 0.0;
			Src->TryGetNumber(Number);
			return MakeShared<FJsonValueNumber>(Number);
		}
		case EJson::Boolean:
		{
			bool bValue = false;
			Src->TryGetBool(bValue);
			return MakeShared<FJsonValueBoolean>(bValue);
		}
		case EJson::Array:
		{
			TArray<TSharedPtr<FJsonValue>> Copy;
			const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
			if (Src->TryGetArray(Array))
			{
				Copy.Reserve(Array->Num());
				for (const TSharedPtr<FJsonValue>& Element : *Array)
				{
					Copy.Add(DuplicateValue(Element.Get()));
				}
			}
			return MakeShared<FJsonValueArray>(MoveTemp(Copy));
		}
		case EJson::Object:
		{
			const TSharedPtr<FJsonObject>* Object = nullptr;
			if (!Src->TryGetObject(Object) || !Object->IsValid())
			{
				return MakeShared<FJsonValueObject>(TSharedPtr<FJsonObject>());
			}
			TSharedPtr<FJsonObject> Copy = MakeShared<FJsonObject>();
			FJsonObject::Duplicate(*Object, Copy);
			return MakeShared<FJsonValueObject>(Copy);
		}
		case EJson::None:
		default:
			return nullptr;
		}
	}
}

double FJsonValue::AsNumber() const
{
	double Number = 0.0;
	if (!TryGetNumber(Number))
	{
		ErrorMessage(TEXT("Number"));
		Number = 0.0;
	}
	return Number;
}

FString FJsonValue::AsString() const
{
	FString String;
	if (!TryGetString(String))
	{
		ErrorMessage(TEXT("String"));
		String.Empty();
	}
	return String;
}

bool FJsonValue::AsBool() const
{
	bool bValue = false;
	if (!TryGetBool(bValue))
	{
		ErrorMessage(TEXT("Boolean"));
		bValue = false;
	}
	return bValue;
}

const TArray<TSharedPtr<FJsonValue>>& FJsonValue::AsArray() const
{
	static const TArray<TSharedPtr<FJsonValue>> EmptyArray;
	const TArray<TSharedPtr<FJsonValue>>* Array = &EmptyArray;
	if (!TryGetArray(Array))
	{
		ErrorMessage(TEXT("Array"));
		Array = &EmptyArray;
	}
	return *Array;
}

const TSharedPtr<FJsonObject>& FJsonValue::AsObject() const
{
	// As in the engine, the fallback is an empty object rather than null, so chained lookups do not crash.
	static const TSharedPtr<FJsonObject> EmptyObject = MakeShared<FJsonObject>();
	const TSharedPtr<FJsonObject>* Object = &EmptyObject;
	if (!TryGetObject(Object))
	{
		ErrorMessage(TEXT("Object"));
		Object = &EmptyObject;
	}
	return *Object;
}

bool FJsonValue::TryGetNumber(float& OutNumber) const
{
	double Double = 0.0;
	if (TryGetNumber(Double) && Double >= -static_cast<double>(std::numeric_limits<float>::max())
		&& Double <= static_cast<double>(std::numeric_limits<float>::max()))
	{
		OutNumber = static_cast<float>(Double);
		return true;
	}
	return false;
}

bool FJsonValue::TryGetNumber(int8& OutNumber) const { return ValueToInteger(*this, OutNumber); }
bool FJsonValue::TryGetNumber(int16& OutNumber) const { return ValueToInteger(*this, OutNumber); }
bool FJsonValue::TryGetNumber(int32& OutNumber) const { return ValueToInteger(*this, OutNumber); }
bool FJsonValue::TryGetNumber(int64& OutNumber) const { return ValueToInteger(*this, OutNumber); }
bool FJsonValue::TryGetNumber(uint8& OutNumber) const { return ValueToInteger(*this, OutNumber); }
bool FJsonValue::TryGetNumber(uint16& OutNumber) const { return ValueToInteger(*this, OutNumber); }
bool FJsonValue::TryGetNumber(uint32& OutNumber) const { return ValueToInteger(*this, OutNumber); }
bool FJsonValue::TryGetNumber(uint64& OutNumber) const { return ValueToInteger(*this, OutNumber); }

bool FJsonValue::CompareEqual(const FJsonValue& Lhs, const FJsonValue& Rhs)
{
	if (Lhs.Type != Rhs.Type)
	{
		return false;
	}

	switch (Lhs.Type)
	{
	case EJson::None:
	case EJson::Null:
		return true;
	case EJson::String:
		// FString equality, which ignores case.
		return Lhs.AsString() == Rhs.AsString();
	case EJson::Number:
		return Lhs.AsNumber() == Rhs.AsNumber();
	case EJson::Boolean:
		return Lhs.AsBool() == Rhs.AsBool();
	case EJson::Array:
	{
		const TArray<TSharedPtr<FJsonValue>>& LhsArray = Lhs.AsArray();
		const TArray<TSharedPtr<FJsonValue>>& RhsArray = Rhs.AsArray();
		if (LhsArray.Num() != RhsArray.Num())
		{
			return false;
		}
		for (int32 Index = 0; Index < LhsArray.Num(); ++Index)
		{
			const TSharedPtr<FJsonValue>& LhsElement = LhsArray[Index];
			const TSharedPtr<FJsonValue>& RhsElement = RhsArray[Index];
			if (LhsElement.IsValid() != RhsElement.IsValid())
			{
				return false;
			}
			if (LhsElement.IsValid() && !CompareEqual(*LhsElement, *RhsElement))
			{
				return false;
			}
		}
		return true;
	}
	case EJson::Object:
	{
		const TSharedPtr<FJsonObject>& LhsObject = Lhs.AsObject();
		const TSharedPtr<FJsonObject>& RhsObject = Rhs.AsObject();
		if (LhsObject.IsValid() != RhsObject.IsValid())
		{
			return false;
		}
		if (!LhsObject.IsValid())
		{
			return true;
		}
		if (LhsObject->Values.Num() != RhsObject->Values.Num())
		{
			return false;
		}
		// Member order does not matter; names are looked up as the object does (ignoring case).
		for (const auto& Pair : LhsObject->Values)
		{
			const TSharedPtr<FJsonValue>* RhsValue = RhsObject->Values.Find(Pair.Key);
			if (RhsValue == nullptr || Pair.Value.IsValid() != RhsValue->IsValid())
			{
				return false;
			}
			if (Pair.Value.IsValid() && !CompareEqual(*Pair.Value, **RhsValue))
			{
				return false;
			}
		}
		return true;
	}
	default:
		return false;
	}
}

TSharedPtr<FJsonValue> FJsonValue::Duplicate(const TSharedPtr<const FJsonValue>& Src)
{
	return DuplicateValue(Src.Get());
}

TSharedPtr<FJsonValue> FJsonValue::Duplicate(const TSharedPtr<FJsonValue>& Src)
{
	return DuplicateValue(Src.Get());
}

void FJsonValue::ErrorMessage(const FString& InType) const
{
	UE_LOG(LogJson, Error, TEXT("Json Value of type '%s' used as a '%s'."), *GetType(), *InType);
}

// FJsonValueString

bool FJsonValueString::TryGetString(FString& OutString) const
{
	OutString = Value;
	return true;
}

bool FJsonValueString::TryGetNumber(double& OutNumber) const
{
	// Only plain decimal text counts: optional sign, digits, at most one '.'; no exponent, no blanks.
	if (!UE::Json::Private::IsPlainDecimal(Value))
	{
		return false;
	}
	OutNumber = UE::Json::Private::ParseDouble(Value);
	return true;
}

bool FJsonValueString::TryGetNumber(int32& OutNumber) const { return UE::Json::Private::ParsePlainDecimalInteger(Value, OutNumber); }
bool FJsonValueString::TryGetNumber(uint32& OutNumber) const { return UE::Json::Private::ParsePlainDecimalInteger(Value, OutNumber); }
bool FJsonValueString::TryGetNumber(int64& OutNumber) const { return UE::Json::Private::ParsePlainDecimalInteger(Value, OutNumber); }
bool FJsonValueString::TryGetNumber(uint64& OutNumber) const { return UE::Json::Private::ParsePlainDecimalInteger(Value, OutNumber); }

bool FJsonValueString::TryGetBool(bool& OutBool) const
{
	OutBool = UE::Json::Private::StringToBool(Value);
	return true;
}

// FJsonValueNumber

bool FJsonValueNumber::TryGetNumber(double& OutNumber) const
{
	OutNumber = Value;
	return true;
}

bool FJsonValueNumber::TryGetBool(bool& OutBool) const
{
	OutBool = Value != 0.0;
	return true;
}

bool FJsonValueNumber::TryGetString(FString& OutString) const
{
	OutString = UE::Json::Private::SanitizeNumber(Value);
	return true;
}

// FJsonValueNumberString

bool FJsonValueNumberString::TryGetString(FString& OutString) const
{
	OutString = Value;
	return true;
}

bool FJsonValueNumberString::TryGetNumber(double& OutNumber) const
{
	return UE::Json::Private::TryParseNumberText(Value, OutNumber);
}

bool FJsonValueNumberString::TryGetNumber(float& OutNumber) const { return FJsonValue::TryGetNumber(OutNumber); }

namespace
{
	// Whole numbers are read exactly from the text (no trip through double); anything else by the double rules.
	template <class IntType>
	bool NumberTextToInteger(const FJsonValue& Self, const FString& Text, IntType& OutNumber)
	{
		bool bIsInteger = false;
		if (UE::Json::Private::ParseExactInteger(Text, OutNumber, bIsInteger))
		{
			return true;
		}
		return !bIsInteger && ValueToInteger(Self, OutNumber);
	}
}

bool FJsonValueNumberString::TryGetNumber(int8& OutNumber) const { return NumberTextToInteger(*this, Value, OutNumber); }
bool FJsonValueNumberString::TryGetNumber(int16& OutNumber) const { return NumberTextToInteger(*this, Value, OutNumber); }
bool FJsonValueNumberString::TryGetNumber(int32& OutNumber) const { return NumberTextToInteger(*this, Value, OutNumber); }
bool FJsonValueNumberString::TryGetNumber(int64& OutNumber) const { return NumberTextToInteger(*this, Value, OutNumber); }
bool FJsonValueNumberString::TryGetNumber(uint8& OutNumber) const { return NumberTextToInteger(*this, Value, OutNumber); }
bool FJsonValueNumberString::TryGetNumber(uint16& OutNumber) const { return NumberTextToInteger(*this, Value, OutNumber); }
bool FJsonValueNumberString::TryGetNumber(uint32& OutNumber) const { return NumberTextToInteger(*this, Value, OutNumber); }
bool FJsonValueNumberString::TryGetNumber(uint64& OutNumber) const { return NumberTextToInteger(*this, Value, OutNumber); }

bool FJsonValueNumberString::TryGetBool(bool& OutBool) const
{
	OutBool = UE::Json::Private::StringToBool(Value);
	return true;
}

// FJsonValueBoolean

bool FJsonValueBoolean::TryGetNumber(double& OutNumber) const
{
	OutNumber = Value ? 1.0 : 0.0;
	return true;
}

bool FJsonValueBoolean::TryGetBool(bool& OutBool) const
{
	OutBool = Value;
	return true;
}

bool FJsonValueBoolean::TryGetString(FString& OutString) const
{
	OutString = Value ? TEXT("true") : TEXT("false");
	return true;
}
