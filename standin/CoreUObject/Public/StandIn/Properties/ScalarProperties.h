// Part of the stand-in's UObject/UnrealType.h: the bool, string, name, text and enum kinds.
#pragma once

#include "StandIn/Properties/NumericProperties.h"

// A native bool, or one bit of a bit-field (uint8 bEnabled : 1). The value address is the byte that holds
// the bit; reads and writes touch only the bit's mask.
class COREUOBJECT_API FBoolProperty : public FProperty
{
	DECLARE_FIELD(FBoolProperty, FProperty)

public:
	// A native bool.
	FBoolProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset);
	// A bit-field: InOffset is the byte that holds the bit, InBitMask the bit within it, InFieldSize the
	// size of the declared storage type.
	FBoolProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, uint8 InBitMask, int32 InFieldSize);

	FFieldClass* GetClass() const override { return StaticClass(); }
	// "bool" for native bools; a bit-field reports its storage type ("uint8", "uint32").
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;

	bool IsNativeBool() const { return FieldMask == 0xff; }
	uint8 GetFieldSize() const { return FieldSize; }
	uint8 GetByteOffset() const { return ByteOffset; }
	uint8 GetByteMask() const { return ByteMask; }
	uint8 GetFieldMask() const { return FieldMask; }
	void SetBoolSize(int32 InSize, bool bIsNativeBool = false, uint32 InBitMask = 0);

	bool GetPropertyValue(const void* A) const { return (*(static_cast<const uint8*>(A) + ByteOffset) & FieldMask) != 0; }
	void SetPropertyValue(void* A, bool Value) const
	{
		uint8* Byte = static_cast<uint8*>(A) + ByteOffset;
		*Byte = (uint8)((*Byte & ~FieldMask) | (Value ? ByteMask : 0));
	}
	bool GetPropertyValue_InContainer(const void* Container, int32 ArrayIndex = 0) const
	{
		return GetPropertyValue(ContainerPtrToValuePtr<void>(Container, ArrayIndex));
	}
	void SetPropertyValue_InContainer(void* Container, bool Value, int32 ArrayIndex = 0) const
	{
		SetPropertyValue(ContainerPtrToValuePtr<void>(Container, ArrayIndex), Value);
	}
	static bool GetDefaultPropertyValue() { return false; }

	// "True" or "False".
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;
	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override;

protected:
	// Accepts True/False, Yes/No and 1/0 in any letter case.
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
	void InitializeElement(void* Dest) const override { SetPropertyValue(Dest, false); }
	void DestroyElement(void* Dest) const override {}
	void CopyElement(void* Dest, const void* Src) const override { SetPropertyValue(Dest, GetPropertyValue(Src)); }

private:
	uint8 FieldSize = 1;
	uint8 ByteOffset = 0;
	uint8 ByteMask = 1;
	uint8 FieldMask = 0xff;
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
	void SetEnum(UEnum* InEnum) { Enum = InEnum; }
	FNumericProperty* GetUnderlyingProperty() const { return UnderlyingProp; }

	// The enum's C++ type name.
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	// The entry's short name; a number that names no entry stays a number.
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;
	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override;

protected:
	// Accepts the short or full entry name, or a number.
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
	void InitializeElement(void* Dest) const override;
	void DestroyElement(void* Dest) const override {}
	void CopyElement(void* Dest, const void* Src) const override;

private:
	UEnum* Enum;
	FNumericProperty* UnderlyingProp;
};

class COREUOBJECT_API FStrProperty : public TProperty<FString, FProperty>
{
	DECLARE_FIELD(FStrProperty, FProperty)

public:
	// Not zero-constructible, unlike the engine's: the stand-in's FString keeps its characters in a std::u16string.
	FStrProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset)
		: TProperty<FString, FProperty>(InOwner, InName, (EPropertyFlags)(InFlags | CPF_HasGetValueTypeHash), InOffset)
	{
	}

	FFieldClass* GetClass() const override { return StaticClass(); }
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override { return TEXT("FString"); }
	// Case counts, so an edit that only changes letter case is a change.
	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override
	{
		return GetPropertyValue(A).Equals(B ? GetPropertyValue(B) : FString(), ESearchCase::CaseSensitive);
	}
	// Quoted and escaped with PPF_Delimited.
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;

protected:
	// Without PPF_Delimited the whole text is the value; with it, one quoted (or bare) value.
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
};

class COREUOBJECT_API FNameProperty : public TProperty<FName, FProperty>
{
	DECLARE_FIELD(FNameProperty, FProperty)

public:
	FNameProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset)
		: TProperty<FName, FProperty>(InOwner, InName,
			(EPropertyFlags)(InFlags | CPF_ZeroConstructor | CPF_IsPlainOldData | CPF_NoDestructor | CPF_HasGetValueTypeHash), InOffset)
	{
	}

	FFieldClass* GetClass() const override { return StaticClass(); }
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override { return TEXT("FName"); }
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;

protected:
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
};

// Exports INVTEXT("...") for culture-invariant texts and NSLOCTEXT("ns", "key", "source") otherwise;
// imports those forms, LOCTEXT("key", "source") and plain text.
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
