// Stand-in for the engine's UObject/UnrealType.h: the property kinds (FProperty and its subclasses), container helpers, field iteration and the edit-change event.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"
#include "UObject/Field.h"
#include "UObject/Class.h"

#include <new>
#include <type_traits>

class FOutputDevice;

// One reflected member of a class, struct or function parameter block. Values live at Offset inside a
// container (an object, a struct value or a parameter block); ArrayDim is always 1 here (no C arrays).
class COREUOBJECT_API FProperty : public FField
{
	DECLARE_FIELD(FProperty, FField)

public:
	FProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, int32 InElementSize, int32 InAlignment);

	int32 ArrayDim = 1;
	int32 ElementSize = 0;
	EPropertyFlags PropertyFlags = CPF_None;
	int32 Offset_Internal = 0;
	int32 MinAlignment = 1;
	// Next property of the owning struct, in link order (the struct's own, then its super's).
	FProperty* PropertyLinkNext = nullptr;

	EPropertyFlags GetPropertyFlags() const { return PropertyFlags; }
	bool HasAnyPropertyFlags(uint64 Flags) const { return (PropertyFlags & Flags) != 0; }
	bool HasAllPropertyFlags(uint64 Flags) const { return (PropertyFlags & Flags) == Flags; }
	void SetPropertyFlags(EPropertyFlags Flags) { PropertyFlags |= Flags; }
	void ClearPropertyFlags(EPropertyFlags Flags) { PropertyFlags = (EPropertyFlags)(PropertyFlags & ~Flags); }

	int32 GetOffset_ForInternal() const { return Offset_Internal; }
	int32 GetOffset_ForUFunction() const { return Offset_Internal; }
	int32 GetOffset_ForDebug() const { return Offset_Internal; }
	int32 GetSize() const { return ElementSize * ArrayDim; }
	int32 GetElementSize() const { return ElementSize; }
	int32 GetMinAlignment() const { return MinAlignment; }

	template <typename ValueType = void>
	ValueType* ContainerPtrToValuePtr(void* Container, int32 ArrayIndex = 0) const
	{
		return reinterpret_cast<ValueType*>(static_cast<uint8*>(Container) + Offset_Internal + ElementSize * ArrayIndex);
	}
	template <typename ValueType = void>
	const ValueType* ContainerPtrToValuePtr(const void* Container, int32 ArrayIndex = 0) const
	{
		return reinterpret_cast<const ValueType*>(static_cast<const uint8*>(Container) + Offset_Internal + ElementSize * ArrayIndex);
	}

	// The C++ type as written in code ("int32", "FString", "TArray", "ETessaronToolPreset" ...).
	virtual FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const = 0;

	// Text form of one value. DefaultValue (may be null) is the value to compare against (unused by most
	// kinds); PPF_Delimited quotes strings and names.
	virtual void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const = 0;
	void ExportTextItem_InContainer(FString& ValueStr, const void* Container, const void* DefaultContainer, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const;
	bool ExportText_Direct(FString& ValueStr, const void* Data, const void* Delta, UObject* Parent, int32 PortFlags,
		UObject* ExportRootScope = nullptr) const;
	bool ExportText_InContainer(int32 Index, FString& ValueStr, const void* Container, const void* DefaultContainer, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const;

	// Parses one value from Buffer into PropertyPtr. Returns the position after the parsed text, or null
	// when the text is not a valid value (the value is then left unchanged).
	const TCHAR* ImportText_Direct(const TCHAR* Buffer, void* PropertyPtr, UObject* OwnerObject, int32 PortFlags,
		FOutputDevice* ErrorText = nullptr) const;
	const TCHAR* ImportText_InContainer(const TCHAR* Buffer, void* Container, UObject* OwnerObject, int32 PortFlags,
		FOutputDevice* ErrorText = nullptr) const;

	virtual bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const = 0;
	bool Identical_InContainer(const void* A, const void* B, int32 ArrayIndex = 0, uint32 PortFlags = 0) const;

	virtual void CopySingleValue(void* Dest, const void* Src) const = 0;
	void CopyCompleteValue(void* Dest, const void* Src) const;
	void CopyCompleteValue_InContainer(void* Dest, const void* Src) const;
	void CopySingleValueToScriptVM(void* Dest, const void* Src) const { CopySingleValue(Dest, Src); }

	// Constructs a default value in raw memory, destroys one, resets one to the default.
	virtual void InitializeValue(void* Dest) const = 0;
	virtual void DestroyValue(void* Dest) const = 0;
	virtual void ClearValue(void* Data) const;
	void InitializeValue_InContainer(void* Container) const { InitializeValue(ContainerPtrToValuePtr<void>(Container)); }
	void DestroyValue_InContainer(void* Container) const { DestroyValue(ContainerPtrToValuePtr<void>(Container)); }
	void ClearValue_InContainer(void* Container) const { ClearValue(ContainerPtrToValuePtr<void>(Container)); }

	// Whether this property is a parameter (of a function's parameter block).
	bool IsParm() const { return HasAnyPropertyFlags(CPF_Parm); }

protected:
	// Kinds implement the parsing here; ImportText_Direct adds the error report.
	virtual const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const = 0;
};

// A property whose value is the C++ type T.
template <typename InTCppType, typename TInPropertyBaseClass>
class TProperty : public TInPropertyBaseClass
{
public:
	using TCppType = InTCppType;

	TProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset)
		: TInPropertyBaseClass(InOwner, InName, InFlags, InOffset, (int32)sizeof(TCppType), (int32)alignof(TCppType))
	{
	}

	static const TCppType& GetPropertyValue(const void* A) { return *static_cast<const TCppType*>(A); }
	static TCppType& GetPropertyValue(void* A) { return *static_cast<TCppType*>(A); }
	static const TCppType* GetPropertyValuePtr(const void* A) { return static_cast<const TCppType*>(A); }
	static TCppType* GetPropertyValuePtr(void* A) { return static_cast<TCppType*>(A); }
	static void SetPropertyValue(void* A, const TCppType& Value) { *static_cast<TCppType*>(A) = Value; }

	TCppType GetPropertyValue_InContainer(const void* Container, int32 ArrayIndex = 0) const
	{
		return GetPropertyValue(this->template ContainerPtrToValuePtr<void>(Container, ArrayIndex));
	}
	TCppType* GetPropertyValuePtr_InContainer(void* Container, int32 ArrayIndex = 0) const
	{
		return GetPropertyValuePtr(this->template ContainerPtrToValuePtr<void>(Container, ArrayIndex));
	}
	void SetPropertyValue_InContainer(void* Container, const TCppType& Value, int32 ArrayIndex = 0) const
	{
		SetPropertyValue(this->template ContainerPtrToValuePtr<void>(Container, ArrayIndex), Value);
	}

	void InitializeValue(void* Dest) const override { new (Dest) TCppType(); }
	void DestroyValue(void* Dest) const override { static_cast<TCppType*>(Dest)->~TCppType(); }
	void CopySingleValue(void* Dest, const void* Src) const override
	{
		if (Dest != Src)
		{
			*static_cast<TCppType*>(Dest) = *static_cast<const TCppType*>(Src);
		}
	}
	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override
	{
		if constexpr (requires(const TCppType& X, const TCppType& Y) { { X == Y } -> std::convertible_to<bool>; })
		{
			const TCppType DefaultValue{};
			return GetPropertyValue(A) == (B ? GetPropertyValue(B) : DefaultValue);
		}
		else
		{
			return false;
		}
	}
};

// Base of the integer and floating-point kinds.
class COREUOBJECT_API FNumericProperty : public FProperty
{
	DECLARE_FIELD(FNumericProperty, FProperty)

public:
	using FProperty::FProperty;

	virtual bool IsFloatingPoint() const = 0;
	virtual bool IsInteger() const = 0;
	// The enum of a byte property that stands for an enum, else null.
	virtual UEnum* GetIntPropertyEnum() const { return nullptr; }
	bool IsEnum() const { return GetIntPropertyEnum() != nullptr; }

	virtual void SetIntPropertyValue(void* Data, uint64 Value) const = 0;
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
	COREUOBJECT_API const TCHAR* ParseFloat(const TCHAR* Buffer, double& OutValue);
	COREUOBJECT_API FString FormatFloat(double Value);
}

template <typename InTCppType>
class TProperty_Numeric : public TProperty<InTCppType, FNumericProperty>
{
	using Base = TProperty<InTCppType, FNumericProperty>;

public:
	using TCppType = InTCppType;
	using Base::Base;

	bool IsFloatingPoint() const override { return std::is_floating_point_v<TCppType>; }
	bool IsInteger() const override { return std::is_integral_v<TCppType>; }

	void SetIntPropertyValue(void* Data, uint64 Value) const override { *static_cast<TCppType*>(Data) = (TCppType)Value; }
	void SetIntPropertyValue(void* Data, int64 Value) const override { *static_cast<TCppType*>(Data) = (TCppType)Value; }
	void SetFloatingPointPropertyValue(void* Data, double Value) const override { *static_cast<TCppType*>(Data) = (TCppType)Value; }
	int64 GetSignedIntPropertyValue(const void* Data) const override { return (int64)*static_cast<const TCppType*>(Data); }
	uint64 GetUnsignedIntPropertyValue(const void* Data) const override { return (uint64)*static_cast<const TCppType*>(Data); }
	double GetFloatingPointPropertyValue(const void* Data) const override { return (double)*static_cast<const TCppType*>(Data); }

	bool SetNumericPropertyValueFromString(void* Data, const TCHAR* Value) const override
	{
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
		ValueStr += GetNumericPropertyValueToString(PropertyValue);
	}

protected:
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override
	{
		return ParseInto(Buffer, Data);
	}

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
			const TCHAR* End = StandIn::Reflection::ParseInteger(Buffer, std::is_signed_v<TCppType>, Signed, Unsigned);
			if (End)
			{
				if constexpr (std::is_signed_v<TCppType>)
				{
					Signed = FMath::Clamp<int64>(Signed, (int64)TNumericLimits<TCppType>::Min(), (int64)TNumericLimits<TCppType>::Max());
					*static_cast<TCppType*>(Data) = (TCppType)Signed;
				}
				else
				{
					Unsigned = FMath::Min<uint64>(Unsigned, (uint64)TNumericLimits<TCppType>::Max());
					*static_cast<TCppType*>(Data) = (TCppType)Unsigned;
				}
			}
			return End;
		}
	}
};

#define STANDIN_DECLARE_NUMERIC_PROPERTY(TClass, TCpp, CppName) \
	class COREUOBJECT_API TClass : public TProperty_Numeric<TCpp> \
	{ \
		DECLARE_FIELD(TClass, FNumericProperty) \
	public: \
		using TProperty_Numeric<TCpp>::TProperty_Numeric; \
		FFieldClass* GetClass() const override { return StaticClass(); } \
		FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override { return TEXT(CppName); } \
	};

STANDIN_DECLARE_NUMERIC_PROPERTY(FInt8Property, int8, "int8")
STANDIN_DECLARE_NUMERIC_PROPERTY(FInt16Property, int16, "int16")
STANDIN_DECLARE_NUMERIC_PROPERTY(FIntProperty, int32, "int32")
STANDIN_DECLARE_NUMERIC_PROPERTY(FInt64Property, int64, "int64")
STANDIN_DECLARE_NUMERIC_PROPERTY(FUInt16Property, uint16, "uint16")
STANDIN_DECLARE_NUMERIC_PROPERTY(FUInt32Property, uint32, "uint32")
STANDIN_DECLARE_NUMERIC_PROPERTY(FUInt64Property, uint64, "uint64")
STANDIN_DECLARE_NUMERIC_PROPERTY(FFloatProperty, float, "float")
STANDIN_DECLARE_NUMERIC_PROPERTY(FDoubleProperty, double, "double")

// uint8, or an old-style enum stored as a byte when Enum is set.
class COREUOBJECT_API FByteProperty : public TProperty_Numeric<uint8>
{
	DECLARE_FIELD(FByteProperty, FNumericProperty)

public:
	using TProperty_Numeric<uint8>::TProperty_Numeric;

	UEnum* Enum = nullptr;

	FFieldClass* GetClass() const override { return StaticClass(); }
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	UEnum* GetIntPropertyEnum() const override { return Enum; }
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;

protected:
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
};

// A native bool (bit-field bools are not supported by the stand-in).
class COREUOBJECT_API FBoolProperty : public TProperty<bool, FProperty>
{
	DECLARE_FIELD(FBoolProperty, FProperty)

public:
	using TProperty<bool, FProperty>::TProperty;

	FFieldClass* GetClass() const override { return StaticClass(); }
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override { return TEXT("bool"); }
	bool IsNativeBool() const { return true; }
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;

protected:
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
};

// An enum class (or any reflected enum) stored in its underlying numeric property.
class COREUOBJECT_API FEnumProperty : public FProperty
{
	DECLARE_FIELD(FEnumProperty, FProperty)

public:
	FEnumProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UEnum* InEnum,
		FNumericProperty* InUnderlyingProp);
	~FEnumProperty() override;

	FFieldClass* GetClass() const override { return StaticClass(); }
	UEnum* GetEnum() const { return Enum; }
	FNumericProperty* GetUnderlyingProperty() const { return UnderlyingProp; }

	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;
	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override;
	void CopySingleValue(void* Dest, const void* Src) const override;
	void InitializeValue(void* Dest) const override;
	void DestroyValue(void* Dest) const override {}

protected:
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;

private:
	UEnum* Enum;
	FNumericProperty* UnderlyingProp;
};

class COREUOBJECT_API FStrProperty : public TProperty<FString, FProperty>
{
	DECLARE_FIELD(FStrProperty, FProperty)

public:
	using TProperty<FString, FProperty>::TProperty;

	FFieldClass* GetClass() const override { return StaticClass(); }
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override { return TEXT("FString"); }
	// Case counts, so an edit that only changes letter case is a change.
	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override
	{
		return GetPropertyValue(A).Equals(B ? GetPropertyValue(B) : FString(), ESearchCase::CaseSensitive);
	}
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;

protected:
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
};

class COREUOBJECT_API FNameProperty : public TProperty<FName, FProperty>
{
	DECLARE_FIELD(FNameProperty, FProperty)

public:
	using TProperty<FName, FProperty>::TProperty;

	FFieldClass* GetClass() const override { return StaticClass(); }
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override { return TEXT("FName"); }
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;

protected:
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
};

// Exports INVTEXT("...") for culture-invariant texts and NSLOCTEXT("ns", "key", "source") otherwise;
// imports those forms, LOCTEXT-free quoted text and plain text.
class COREUOBJECT_API FTextProperty : public TProperty<FText, FProperty>
{
	DECLARE_FIELD(FTextProperty, FProperty)

public:
	using TProperty<FText, FProperty>::TProperty;

	FFieldClass* GetClass() const override { return StaticClass(); }
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override { return TEXT("FText"); }
	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override;
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;

protected:
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
};

// A raw UObject pointer member; exported as the object's path, imported by finding the object.
class COREUOBJECT_API FObjectPropertyBase : public TProperty<UObject*, FProperty>
{
	DECLARE_FIELD(FObjectPropertyBase, FProperty)

public:
	FObjectPropertyBase(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UClass* InPropertyClass)
		: TProperty<UObject*, FProperty>(InOwner, InName, InFlags, InOffset)
		, PropertyClass(InPropertyClass)
	{
	}

	UClass* PropertyClass;

	UObject* GetObjectPropertyValue(const void* PropertyValueAddress) const { return GetPropertyValue(PropertyValueAddress); }
	void SetObjectPropertyValue(void* PropertyValueAddress, UObject* Value) const { SetPropertyValue(PropertyValueAddress, Value); }
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;

protected:
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
};

class COREUOBJECT_API FObjectProperty : public FObjectPropertyBase
{
	DECLARE_FIELD(FObjectProperty, FObjectPropertyBase)

public:
	using FObjectPropertyBase::FObjectPropertyBase;

	FFieldClass* GetClass() const override { return StaticClass(); }
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
};

// Value operations of a reflected struct type (construct, destroy, copy, compare), captured from the C++
// type when the struct is registered.
class COREUOBJECT_API FStructProperty : public FProperty
{
	DECLARE_FIELD(FStructProperty, FProperty)

public:
	FStructProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UScriptStruct* InStruct);

	UScriptStruct* Struct;

	FFieldClass* GetClass() const override { return StaticClass(); }
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	// "(Member=Value,Other=\"Text\")": every member, strings and names quoted.
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;
	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override;
	void CopySingleValue(void* Dest, const void* Src) const override;
	void InitializeValue(void* Dest) const override;
	void DestroyValue(void* Dest) const override;

protected:
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
};

namespace StandIn::Reflection
{
	// Type-erased operations on one TArray<T> instantiation.
	struct FArrayOps
	{
		int32 (*Num)(const void* Array);
		uint8* (*GetData)(void* Array);
		// Inserts Count default-constructed elements at Index.
		void (*InsertDefaulted)(void* Array, int32 Index, int32 Count);
		void (*RemoveAt)(void* Array, int32 Index, int32 Count);
		void (*Empty)(void* Array, int32 Slack);
		void (*Construct)(void* Dest);
		void (*Destruct)(void* Dest);
		void (*Copy)(void* Dest, const void* Src);
	};

	template <typename T>
	const FArrayOps& GetArrayOps()
	{
		static const FArrayOps Ops = {
			[](const void* A) { return static_cast<const TArray<T>*>(A)->Num(); },
			[](void* A) { return reinterpret_cast<uint8*>(static_cast<TArray<T>*>(A)->GetData()); },
			[](void* A, int32 Index, int32 Count) { static_cast<TArray<T>*>(A)->InsertDefaulted(Index, Count); },
			[](void* A, int32 Index, int32 Count) { static_cast<TArray<T>*>(A)->RemoveAt(Index, Count); },
			[](void* A, int32 Slack) { static_cast<TArray<T>*>(A)->Empty(Slack); },
			[](void* D) { new (D) TArray<T>(); },
			[](void* D) { static_cast<TArray<T>*>(D)->~TArray<T>(); },
			[](void* D, const void* S) { *static_cast<TArray<T>*>(D) = *static_cast<const TArray<T>*>(S); },
		};
		return Ops;
	}

	// Type-erased operations on one TMap<K, V> instantiation. Indexes run 0..Num-1 in iteration order.
	struct FMapOps
	{
		int32 (*Num)(const void* Map);
		void* (*KeyAt)(void* Map, int32 Index);
		void* (*ValueAt)(void* Map, int32 Index);
		void* (*Find)(void* Map, const void* Key);
		void* (*FindOrAdd)(void* Map, const void* Key);
		int32 (*Remove)(void* Map, const void* Key);
		void (*Empty)(void* Map);
		void (*Construct)(void* Dest);
		void (*Destruct)(void* Dest);
		void (*Copy)(void* Dest, const void* Src);
	};

	template <typename K, typename V>
	const FMapOps& GetMapOps()
	{
		using MapType = TMap<K, V>;
		static const FMapOps Ops = {
			[](const void* M) { return static_cast<const MapType*>(M)->Num(); },
			[](void* M, int32 Index) -> void* {
				int32 At = 0;
				for (auto& Pair : *static_cast<MapType*>(M))
				{
					if (At++ == Index)
					{
						return (void*)&Pair.Key;
					}
				}
				return nullptr;
			},
			[](void* M, int32 Index) -> void* {
				int32 At = 0;
				for (auto& Pair : *static_cast<MapType*>(M))
				{
					if (At++ == Index)
					{
						return (void*)&Pair.Value;
					}
				}
				return nullptr;
			},
			[](void* M, const void* Key) -> void* { return (void*)static_cast<MapType*>(M)->Find(*static_cast<const K*>(Key)); },
			[](void* M, const void* Key) -> void* { return (void*)&static_cast<MapType*>(M)->FindOrAdd(*static_cast<const K*>(Key)); },
			[](void* M, const void* Key) { return static_cast<MapType*>(M)->Remove(*static_cast<const K*>(Key)); },
			[](void* M) { static_cast<MapType*>(M)->Empty(); },
			[](void* D) { new (D) MapType(); },
			[](void* D) { static_cast<MapType*>(D)->~MapType(); },
			[](void* D, const void* S) { *static_cast<MapType*>(D) = *static_cast<const MapType*>(S); },
		};
		return Ops;
	}
}

// TArray<Inner>. Inner is owned by the array property and sits at offset 0 of each element.
class COREUOBJECT_API FArrayProperty : public FProperty
{
	DECLARE_FIELD(FArrayProperty, FProperty)

public:
	FArrayProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, int32 InSize, int32 InAlignment,
		const StandIn::Reflection::FArrayOps& InOps);
	~FArrayProperty() override;

	FProperty* Inner = nullptr;
	const StandIn::Reflection::FArrayOps& Ops;

	FFieldClass* GetClass() const override { return StaticClass(); }
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	// "(A,B,C)" with delimited elements.
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;
	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override;
	void CopySingleValue(void* Dest, const void* Src) const override { Ops.Copy(Dest, Src); }
	void InitializeValue(void* Dest) const override { Ops.Construct(Dest); }
	void DestroyValue(void* Dest) const override { Ops.Destruct(Dest); }
	void ClearValue(void* Data) const override { Ops.Empty(Data, 0); }

protected:
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
};

// TMap<Key, Value>; KeyProp and ValueProp are owned and sit at offset 0 of their key and value.
class COREUOBJECT_API FMapProperty : public FProperty
{
	DECLARE_FIELD(FMapProperty, FProperty)

public:
	FMapProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, int32 InSize, int32 InAlignment,
		const StandIn::Reflection::FMapOps& InOps);
	~FMapProperty() override;

	FProperty* KeyProp = nullptr;
	FProperty* ValueProp = nullptr;
	const StandIn::Reflection::FMapOps& Ops;

	FFieldClass* GetClass() const override { return StaticClass(); }
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	// "((Key,Value),(Key,Value))" with delimited keys and values.
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;
	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override;
	void CopySingleValue(void* Dest, const void* Src) const override { Ops.Copy(Dest, Src); }
	void InitializeValue(void* Dest) const override { Ops.Construct(Dest); }
	void DestroyValue(void* Dest) const override { Ops.Destruct(Dest); }
	void ClearValue(void* Data) const override { Ops.Empty(Data); }

protected:
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
};

// Element access to an array value through its property.
class COREUOBJECT_API FScriptArrayHelper
{
public:
	FScriptArrayHelper(const FArrayProperty* InProperty, const void* InArray)
		: Property(InProperty)
		, Array(const_cast<void*>(InArray))
	{
	}

	int32 Num() const { return Property->Ops.Num(Array); }
	bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < Num(); }
	uint8* GetRawPtr(int32 Index = 0) const;
	int32 AddValue() { return AddValues(1); }
	int32 AddValues(int32 Count);
	void InsertValues(int32 Index, int32 Count = 1) { Property->Ops.InsertDefaulted(Array, Index, Count); }
	void RemoveValues(int32 Index, int32 Count = 1) { Property->Ops.RemoveAt(Array, Index, Count); }
	void EmptyValues(int32 Slack = 0) { Property->Ops.Empty(Array, Slack); }
	void EmptyAndAddValues(int32 Count);
	void Resize(int32 NewNum);

private:
	const FArrayProperty* Property;
	void* Array;
};

class FScriptArrayHelper_InContainer : public FScriptArrayHelper
{
public:
	FScriptArrayHelper_InContainer(const FArrayProperty* InProperty, const void* InContainer, int32 FixedArrayIndex = 0)
		: FScriptArrayHelper(InProperty, InProperty->ContainerPtrToValuePtr<void>(InContainer, FixedArrayIndex))
	{
	}
};

// Pair access to a map value through its property. Indexes are dense (0..Num-1) here.
class COREUOBJECT_API FScriptMapHelper
{
public:
	FScriptMapHelper(const FMapProperty* InProperty, const void* InMap)
		: Property(InProperty)
		, Map(const_cast<void*>(InMap))
	{
	}

	int32 Num() const { return Property->Ops.Num(Map); }
	int32 GetMaxIndex() const { return Num(); }
	bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < Num(); }
	uint8* GetKeyPtr(int32 Index) const { return static_cast<uint8*>(Property->Ops.KeyAt(Map, Index)); }
	uint8* GetValuePtr(int32 Index) const { return static_cast<uint8*>(Property->Ops.ValueAt(Map, Index)); }
	uint8* FindValueFromHash(const void* KeyPtr) const { return static_cast<uint8*>(Property->Ops.Find(Map, KeyPtr)); }
	// The value of the key, added default-constructed when missing.
	uint8* FindOrAdd(const void* KeyPtr) const { return static_cast<uint8*>(Property->Ops.FindOrAdd(Map, KeyPtr)); }
	void AddPair(const void* KeyPtr, const void* ValuePtr) const;
	bool RemovePair(const void* KeyPtr) const { return Property->Ops.Remove(Map, KeyPtr) > 0; }
	void EmptyValues() const { Property->Ops.Empty(Map); }

private:
	const FMapProperty* Property;
	void* Map;
};

class FScriptMapHelper_InContainer : public FScriptMapHelper
{
public:
	FScriptMapHelper_InContainer(const FMapProperty* InProperty, const void* InContainer, int32 FixedArrayIndex = 0)
		: FScriptMapHelper(InProperty, InProperty->ContainerPtrToValuePtr<void>(InContainer, FixedArrayIndex))
	{
	}
};

// What happened to a property in an edit (details panel, undo, code).
namespace EPropertyChangeType
{
	typedef uint32 Type;
	inline constexpr Type Unspecified = 1 << 0;
	inline constexpr Type ArrayAdd = 1 << 1;
	inline constexpr Type ArrayRemove = 1 << 2;
	inline constexpr Type ArrayClear = 1 << 3;
	inline constexpr Type ValueSet = 1 << 4;
	inline constexpr Type Duplicate = 1 << 5;
	inline constexpr Type Interactive = 1 << 6;
	inline constexpr Type Redirected = 1 << 7;
	inline constexpr Type ArrayMove = 1 << 8;
	inline constexpr Type ToggleEditable = 1 << 9;
}

struct COREUOBJECT_API FPropertyChangedEvent
{
	explicit FPropertyChangedEvent(FProperty* InProperty, EPropertyChangeType::Type InChangeType = EPropertyChangeType::Unspecified,
		TArrayView<const UObject* const> InTopLevelObjects = {});

	void SetActiveMemberProperty(FProperty* InActiveMemberProperty) { MemberProperty = InActiveMemberProperty; }

	// The changed property's name, or NAME_None when the event names none.
	FName GetPropertyName() const;
	FName GetMemberPropertyName() const;
	int32 GetNumObjectsBeingEdited() const { return TopLevelObjects.Num(); }
	const UObject* GetObjectBeingEdited(int32 Index) const { return TopLevelObjects.IsValidIndex(Index) ? TopLevelObjects[Index] : nullptr; }

	// The property that changed (an inner one for containers and structs).
	FProperty* Property;
	// The outermost property of the object that contains Property.
	FProperty* MemberProperty;
	EPropertyChangeType::Type ChangeType;
	int32 ObjectIteratorIndex = 0;

private:
	TArray<const UObject*> TopLevelObjects;
};

namespace EFieldIteratorFlags
{
	enum SuperClassFlags
	{
		ExcludeSuper = 0,
		IncludeSuper,
	};
	enum DeprecatedPropertyFlags
	{
		ExcludeDeprecated = 0,
		IncludeDeprecated,
	};
	enum InterfaceClassFlags
	{
		ExcludeInterfaces = 0,
		IncludeInterfaces,
	};
}

// Iterates the properties (T derived from FField) or the functions (T = UFunction) of a struct: its own
// first, then its super's when IncludeSuper.
template <typename T>
class TFieldIterator
{
public:
	explicit TFieldIterator(const UStruct* InStruct,
		EFieldIteratorFlags::SuperClassFlags InSuperClassFlags = EFieldIteratorFlags::IncludeSuper,
		EFieldIteratorFlags::DeprecatedPropertyFlags InDeprecatedFieldFlags = EFieldIteratorFlags::IncludeDeprecated,
		EFieldIteratorFlags::InterfaceClassFlags InInterfaceFieldFlags = EFieldIteratorFlags::ExcludeInterfaces)
		: Struct(InStruct)
		, bIncludeSuper(InSuperClassFlags == EFieldIteratorFlags::IncludeSuper)
		, bIncludeDeprecated(InDeprecatedFieldFlags == EFieldIteratorFlags::IncludeDeprecated)
	{
		Current = Struct ? First(Struct) : nullptr;
		Settle();
	}

	explicit operator bool() const { return Current != nullptr; }
	bool operator!() const { return Current == nullptr; }

	TFieldIterator& operator++()
	{
		Current = NextOf(Current);
		Settle();
		return *this;
	}

	T* operator*() const { return static_cast<T*>(Current); }
	T* operator->() const { return static_cast<T*>(Current); }
	const UStruct* GetStruct() const { return Struct; }

private:
	static constexpr bool bIsProperty = std::is_base_of_v<FField, T>;
	using NodeType = std::conditional_t<bIsProperty, FField, UField>;

	static NodeType* First(const UStruct* S)
	{
		if constexpr (bIsProperty)
		{
			return S->ChildProperties;
		}
		else
		{
			return S->Children;
		}
	}
	static NodeType* NextOf(NodeType* Node)
	{
		return Node->Next;
	}
	bool Matches(NodeType* Node) const
	{
		if constexpr (bIsProperty)
		{
			if (!Node->IsA(T::StaticClass()))
			{
				return false;
			}
			if (!bIncludeDeprecated)
			{
				if (const FProperty* Prop = CastField<FProperty>(static_cast<FField*>(Node)))
				{
					return !Prop->HasAnyPropertyFlags(CPF_Deprecated);
				}
			}
			return true;
		}
		else
		{
			return Node->IsA(T::StaticClass());
		}
	}
	// Moves to the next matching field, walking into the super struct when this one is done.
	void Settle()
	{
		for (;;)
		{
			while (Current && !Matches(Current))
			{
				Current = NextOf(Current);
			}
			if (Current || !bIncludeSuper || !Struct)
			{
				return;
			}
			Struct = Struct->GetSuperStruct();
			if (!Struct)
			{
				return;
			}
			Current = First(Struct);
		}
	}

	const UStruct* Struct;
	NodeType* Current = nullptr;
	bool bIncludeSuper;
	bool bIncludeDeprecated;
};

// Range form: for (FProperty* Property : TFieldRange<FProperty>(Struct)).
template <typename T>
class TFieldRange
{
public:
	explicit TFieldRange(const UStruct* InStruct, EFieldIteratorFlags::SuperClassFlags InSuperClassFlags = EFieldIteratorFlags::IncludeSuper)
		: Start(InStruct, InSuperClassFlags)
	{
	}

	struct FEnd
	{
	};
	struct FIterator
	{
		TFieldIterator<T> It;
		T* operator*() const { return *It; }
		FIterator& operator++()
		{
			++It;
			return *this;
		}
		bool operator!=(const FEnd&) const { return (bool)It; }
	};

	FIterator begin() const { return FIterator{Start}; }
	FEnd end() const { return FEnd{}; }

private:
	TFieldIterator<T> Start;
};

// The property of that name in the struct or its supers, of kind T, else null.
template <typename T = FProperty>
T* FindFProperty(const UStruct* Owner, FName FieldName)
{
	for (TFieldIterator<FField> It(Owner); It; ++It)
	{
		if (It->GetFName() == FieldName)
		{
			return CastField<T>(*It);
		}
	}
	return nullptr;
}

template <typename T = FProperty>
T* FindFProperty(const UStruct* Owner, const TCHAR* FieldName)
{
	return FindFProperty<T>(Owner, FName(FieldName, FNAME_Find));
}
