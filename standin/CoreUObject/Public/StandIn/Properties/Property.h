// Part of the stand-in's UObject/UnrealType.h: FProperty, the base of every property kind, and TProperty.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Class.h"
#include "UObject/Field.h"
#include "UObject/ObjectMacros.h"

#include <concepts>
#include <new>
#include <type_traits>

class FOutputDevice;

// One reflected member of a class, struct or function parameter block. Values live at Offset inside a
// container (an object, a struct value or a parameter block); a C array member has ArrayDim elements.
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

	// The member's name as written in C++.
	FString GetNameCPP() const { return GetName(); }

	int32 GetOffset_ForInternal() const { return Offset_Internal; }
	int32 GetOffset_ForUFunction() const { return Offset_Internal; }
	int32 GetOffset_ForDebug() const { return Offset_Internal; }
	int32 GetOffset_ForGC() const { return Offset_Internal; }
	int32 GetArrayDim() const { return ArrayDim; }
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
	// As above, but a null container (no defaults) gives null.
	template <typename ValueType = void>
	const ValueType* ContainerPtrToValuePtrForDefaults(const UStruct* ContainerClass, const void* Container, int32 ArrayIndex = 0) const
	{
		return Container ? ContainerPtrToValuePtr<ValueType>(Container, ArrayIndex) : nullptr;
	}

	// The C++ type as written in code ("int32", "FString", "TArray", "ETessaronToolPreset" ...); containers
	// put their template arguments ("<FString>") into ExtendedTypeText.
	virtual FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const = 0;

	// Text form of one value, always written. DefaultValue (may be null) is what structs and containers
	// compare their members against: members equal to it are left out.
	virtual void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const = 0;
	void ExportTextItem_InContainer(FString& ValueStr, const void* Container, const void* DefaultContainer, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const;
	// Writes the value only when Data is Delta or differs from Delta (a null Delta stands for the type's
	// default); returns whether it wrote. Pass the value as its own Delta to always get its text.
	bool ExportText_Direct(FString& ValueStr, const void* Data, const void* Delta, UObject* Parent, int32 PortFlags,
		UObject* ExportRootScope = nullptr) const;
	bool ExportText_InContainer(int32 Index, FString& ValueStr, const void* Container, const void* DefaultContainer, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const;
	// Whether the property takes part in text export and import with these flags (deprecated ones do not).
	bool ShouldPort(uint32 PortFlags = 0) const;

	// Parses one value from Buffer into PropertyPtr. Returns the position after the parsed text, or null
	// when the text is not a valid value; complaints go to ErrorText when given.
	const TCHAR* ImportText_Direct(const TCHAR* Buffer, void* PropertyPtr, UObject* OwnerObject, int32 PortFlags,
		FOutputDevice* ErrorText = nullptr) const;
	const TCHAR* ImportText_InContainer(const TCHAR* Buffer, void* Container, UObject* OwnerObject, int32 PortFlags,
		FOutputDevice* ErrorText = nullptr) const;

	// One element each; a null B stands for the type's default value.
	virtual bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const = 0;
	bool Identical_InContainer(const void* A, const void* B, int32 ArrayIndex = 0, uint32 PortFlags = 0) const;

	// Constructs all ArrayDim elements in raw memory (zero-fills zero-constructible kinds).
	void InitializeValue(void* Dest) const;
	void InitializeValue_InContainer(void* Container) const { InitializeValue(ContainerPtrToValuePtr<void>(Container)); }
	// Destroys all ArrayDim elements (nothing for kinds without a destructor).
	void DestroyValue(void* Dest) const;
	void DestroyValue_InContainer(void* Container) const { DestroyValue(ContainerPtrToValuePtr<void>(Container)); }
	// Resets one element to the default value.
	void ClearValue(void* Data) const;
	void ClearValue_InContainer(void* Container, int32 ArrayIndex = 0) const { ClearValue(ContainerPtrToValuePtr<void>(Container, ArrayIndex)); }
	void CopySingleValue(void* Dest, const void* Src) const;
	void CopyCompleteValue(void* Dest, const void* Src) const;
	void CopyCompleteValue_InContainer(void* Dest, const void* Src) const;
	void CopySingleValueToScriptVM(void* Dest, const void* Src) const { CopySingleValue(Dest, Src); }
	void CopyCompleteValueToScriptVM(void* Dest, const void* Src) const { CopyCompleteValue(Dest, Src); }

	// Whether this property is a parameter (of a function's parameter block).
	bool IsParm() const { return HasAnyPropertyFlags(CPF_Parm); }

protected:
	// Kinds implement the parsing here; ImportText_Direct checks the arguments first.
	virtual const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const = 0;
	// One element each.
	virtual void InitializeElement(void* Dest) const = 0;
	virtual void DestroyElement(void* Dest) const = 0;
	virtual void CopyElement(void* Dest, const void* Src) const = 0;
	virtual void ClearElement(void* Data) const;
};

// A property whose value is the C++ type T; Extra constructor arguments go to the base kind.
template <typename InTCppType, typename TInPropertyBaseClass>
class TProperty : public TInPropertyBaseClass
{
public:
	using TCppType = InTCppType;

	template <typename... TExtra>
	TProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, TExtra&&... Extra)
		: TInPropertyBaseClass(InOwner, InName, InFlags, InOffset, (int32)sizeof(TCppType), (int32)alignof(TCppType), std::forward<TExtra>(Extra)...)
	{
	}

	static const TCppType& GetPropertyValue(const void* A) { return *static_cast<const TCppType*>(A); }
	static TCppType& GetPropertyValue(void* A) { return *static_cast<TCppType*>(A); }
	static const TCppType* GetPropertyValuePtr(const void* A) { return static_cast<const TCppType*>(A); }
	static TCppType* GetPropertyValuePtr(void* A) { return static_cast<TCppType*>(A); }
	static void SetPropertyValue(void* A, const TCppType& Value) { *static_cast<TCppType*>(A) = Value; }
	static TCppType GetDefaultPropertyValue() { return TCppType(); }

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

	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override
	{
		if constexpr (requires(const TCppType& X, const TCppType& Y) { { X == Y } -> std::convertible_to<bool>; })
		{
			return B ? GetPropertyValue(A) == GetPropertyValue(B) : GetPropertyValue(A) == TCppType();
		}
		else
		{
			return false;
		}
	}

protected:
	void InitializeElement(void* Dest) const override { new (Dest) TCppType(); }
	void DestroyElement(void* Dest) const override { static_cast<TCppType*>(Dest)->~TCppType(); }
	void CopyElement(void* Dest, const void* Src) const override { *static_cast<TCppType*>(Dest) = *static_cast<const TCppType*>(Src); }
};
