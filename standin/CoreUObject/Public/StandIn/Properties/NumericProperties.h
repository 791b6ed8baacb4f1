// Part of the stand-in's UObject/UnrealType.h: the integer and floating-point kinds and FByteProperty.
#pragma once

#include "StandIn/Properties/Property.h"

// Base of the integer and floating-point kinds.
class COREUOBJECT_API FNumericProperty : public FProperty
{
	DECLARE_FIELD(FNumericProperty, FProperty)

public:
	// Size and alignment are passed in because this base knows no value type; TProperty supplies
	// sizeof and alignof of the C++ type.
	FNumericProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, int32 InElementSize, int32 InAlignment);

	virtual bool IsFloatingPoint() const = 0;
	virtual bool IsInteger() const = 0;
	// The enum of a byte property that stands for an enum, else null.
	virtual UEnum* GetIntPropertyEnum() const { return nullptr; }
	// Asks the virtual getter, so a byte property with a null Enum counts as a plain number.
	bool IsEnum() const { return GetIntPropertyEnum() != nullptr; }

	// Stores the value in the property's own width (wrapping, as a C++ cast does).
	virtual void SetIntPropertyValue(void* Data, uint64 Value) const = 0;
	// With both 64-bit overloads present, a call with a plain int is ambiguous; cast the argument
	// to int64 or uint64.
	virtual void SetIntPropertyValue(void* Data, int64 Value) const = 0;
	virtual void SetFloatingPointPropertyValue(void* Data, double Value) const = 0;
	virtual int64 GetSignedIntPropertyValue(const void* Data) const = 0;
	virtual uint64 GetUnsignedIntPropertyValue(const void* Data) const = 0;
	virtual double GetFloatingPointPropertyValue(const void* Data) const = 0;
	// Parses a number (clamped to the type's range); false when the text is not a number.
	virtual bool SetNumericPropertyValueFromString(void* Data, const TCHAR* Value) const = 0;
	virtual FString GetNumericPropertyValueToString(const void* Data) const = 0;
};

namespace StandIn::Reflection
{
	// Parses a number at Buffer; the end of the parsed text or null. Integers accept a sign and 0x hex.
	COREUOBJECT_API const TCHAR* ParseInteger(const TCHAR* Buffer, bool bSigned, int64& OutSigned, uint64& OutUnsigned);
	// Same contract as ParseInteger: use OutValue only when the returned pointer is not null.
	COREUOBJECT_API const TCHAR* ParseFloat(const TCHAR* Buffer, double& OutValue);
	// "%f", as the engine writes floats and doubles into text.
	COREUOBJECT_API FString FormatFloat(double Value);
}

// Implements the numeric interface once for every width. Data must point at a live value of
// exactly TCppType, since each accessor casts the pointer without checking it.
template <typename InTCppType>
class TProperty_Numeric : public TProperty<InTCppType, FNumericProperty>
{
	using Base = TProperty<InTCppType, FNumericProperty>;

public:
	using TCppType = InTCppType;

	// The added flags hold for all arithmetic types: they need no destructor, can be copied as
	// bytes, and zeroed memory is a valid value of 0.
	TProperty_Numeric(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset)
		: Base(InOwner, InName, (EPropertyFlags)(InFlags | CPF_IsPlainOldData | CPF_NoDestructor | CPF_ZeroConstructor | CPF_HasGetValueTypeHash), InOffset)
	{
	}

	bool IsFloatingPoint() const override { return std::is_floating_point_v<TCppType>; }
	bool IsInteger() const override { return std::is_integral_v<TCppType>; }

	// Keeps only the low bits for narrower integers: 300 stored in a uint8 becomes 44. Text import
	// clamps instead.
	void SetIntPropertyValue(void* Data, uint64 Value) const override { *static_cast<TCppType*>(Data) = (TCppType)Value; }
	void SetIntPropertyValue(void* Data, int64 Value) const override { *static_cast<TCppType*>(Data) = (TCppType)Value; }
	// Integer kinds drop the fraction, so 3.9 stores 3 and -3.9 stores -3. The truncated value
	// must fit TCppType, because C++ leaves other conversions undefined.
	void SetFloatingPointPropertyValue(void* Data, double Value) const override { *static_cast<TCppType*>(Data) = (TCppType)Value; }
	int64 GetSignedIntPropertyValue(const void* Data) const override { return (int64)*static_cast<const TCppType*>(Data); }
	// Negative values are sign-extended first: an int8 of -1 reads as 18446744073709551615.
	uint64 GetUnsignedIntPropertyValue(const void* Data) const override { return (uint64)*static_cast<const TCppType*>(Data); }
	// A double holds integers exactly only up to 2^53, so larger 64-bit values may be rounded:
	// 9007199254740993 reads as 9007199254740992.
	double GetFloatingPointPropertyValue(const void* Data) const override { return (double)*static_cast<const TCppType*>(Data); }

	bool SetNumericPropertyValueFromString(void* Data, const TCHAR* Value) const override
	{
		// Only null counts as failure; whether the parse reached the end of the text is not
		// checked.
		return ParseInto(Value, Data) != nullptr;
	}
	FString GetNumericPropertyValueToString(const void* Data) const override
	{
		const TCppType Value = *static_cast<const TCppType*>(Data);
		if constexpr (std::is_floating_point_v<TCppType>)
		{
			return StandIn::Reflection::FormatFloat((double)Value);
		}
		else if constexpr (std::is_signed_v<TCppType>)
		{
			// The cast widens small types to what the format expects, as variadic arguments must
			// match their specifier.
			return FString::Printf(TEXT("%lld"), (long long)Value);
		}
		else
		{
			return FString::Printf(TEXT("%llu"), (unsigned long long)Value);
		}
	}

	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override
	{
		// Appends to ValueStr rather than replacing it, and writes the value even when it equals
		// DefaultValue.
		ValueStr += GetNumericPropertyValueToString(PropertyValue);
	}

protected:
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override
	{
		return ParseInto(Buffer, Data);
	}

	// Shared by text import and SetNumericPropertyValueFromString. Data is written only after a
	// successful parse, so a null return leaves the old value in place.
	const TCHAR* ParseInto(const TCHAR* Buffer, void* Data) const
	{
		if constexpr (std::is_floating_point_v<TCppType>)
		{
			double Parsed = 0.0;
			const TCHAR* End = StandIn::Reflection::ParseFloat(Buffer, Parsed);
			if (End)
			{
				*static_cast<TCppType*>(Data) = (TCppType)Parsed;
			}
			return End;
		}
		else
		{
			int64 Signed = 0;
			uint64 Unsigned = 0;
			// The signedness of TCppType selects the parser mode and which of the two outputs is
			// read below.
			const TCHAR* End = StandIn::Reflection::ParseInteger(Buffer, std::is_signed_v<TCppType>, Signed, Unsigned);
			if (End)
			{
				if constexpr (std::is_signed_v<TCppType>)
				{
					// Clamping before the narrowing cast stops wraparound: for int8, 300 becomes
					// 127 and -200 becomes -128. For int64 it changes nothing.
					Signed = FMath::Clamp<int64>(Signed, (int64)TNumericLimits<TCppType>::Min(), (int64)TNumericLimits<TCppType>::Max());
					*static_cast<TCppType*>(Data) = (TCppType)Signed;
				}
				else
				{
					// Only the upper bound needs checking here: 300 for a uint8 becomes 255.
					Unsigned = FMath::Min<uint64>(Unsigned, (uint64)TNumericLimits<TCppType>::Max());
					*static_cast<TCppType*>(Data) = (TCppType)Unsigned;
				}
			}
			return End;
		}
	}
};

// Names FNumericProperty as the parent field class, although the C++ base is the template, which
// declares no field class of its own. The inherited constructors keep the four-argument form, and
// CppName must spell the same type as TCpp.
#define STANDIN_DECLARE_NUMERIC_PROPERTY(TClass, TCpp, CppName) \
	class COREUOBJECT_API TClass : public TProperty_Numeric<TCpp> \
	{ \
		DECLARE_FIELD(TClass, FNumericProperty) \
	public: \
		using TProperty_Numeric<TCpp>::TProperty_Numeric; \
		FFieldClass* GetClass() const override { return StaticClass(); } \
		FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override { return TEXT(CppName); } \
	};

// uint8 is absent from this list because FByteProperty below handles it and adds the enum.
STANDIN_DECLARE_NUMERIC_PROPERTY(FInt8Property, int8, "int8")
STANDIN_DECLARE_NUMERIC_PROPERTY(FInt16Property, int16, "int16")
STANDIN_DECLARE_NUMERIC_PROPERTY(FIntProperty, int32, "int32")
STANDIN_DECLARE_NUMERIC_PROPERTY(FInt64Property, int64, "int64")
STANDIN_DECLARE_NUMERIC_PROPERTY(FUInt16Property, uint16, "uint16")
STANDIN_DECLARE_NUMERIC_PROPERTY(FUInt32Property, uint32, "uint32")
STANDIN_DECLARE_NUMERIC_PROPERTY(FUInt64Property, uint64, "uint64")
STANDIN_DECLARE_NUMERIC_PROPERTY(FFloatProperty, float, "float")
STANDIN_DECLARE_NUMERIC_PROPERTY(FDoubleProperty, double, "double")

#undef STANDIN_DECLARE_NUMERIC_PROPERTY

// uint8, or an old-style enum stored as a byte (TEnumAsByte) when Enum is set.
class COREUOBJECT_API FByteProperty : public TProperty_Numeric<uint8>
{
	DECLARE_FIELD(FByteProperty, FNumericProperty)

public:
	// InFlags still gains the plain-data flags from the numeric base; leaving InEnum out gives an
	// ordinary uint8 property.
	FByteProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UEnum* InEnum = nullptr)
		: TProperty_Numeric<uint8>(InOwner, InName, InFlags, InOffset)
		, Enum(InEnum)
	{
	}

	UEnum* Enum = nullptr;

	FFieldClass* GetClass() const override { return StaticClass(); }
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	// This override is what makes IsEnum true once Enum is set.
	UEnum* GetIntPropertyEnum() const override { return Enum; }
	// The entry's short name when the byte holds an enum value, else the number.
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;

protected:
	// Replaces the number-only import of the base. SetNumericPropertyValueFromString and
	// GetNumericPropertyValueToString are not overridden, so they work with numbers even when Enum
	// is set.
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
};
