// Stand-in for the engine's UObject/Class.h: UField, UStruct, UScriptStruct, UClass, UEnum and UFunction.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"
#include "UObject/Object.h"
#include "UObject/Field.h"

class FProperty;
class FOutputDevice;

// The struct of a core type that has no StaticStruct of its own (specialised where such types are registered).
template <typename T>
struct TBaseStructure;

// A reflected type or function; carries editor metadata (DisplayName, ToolTip, Category ...).
class COREUOBJECT_API UField : public UObject
{
	GENERATED_BODY()

public:
	UField() = default;

	UField* Next = nullptr;

	bool HasMetaData(const TCHAR* Key) const;
	bool HasMetaData(const FName& Key) const;
	// The value, or an empty string when the key is missing.
	const FString& GetMetaData(const TCHAR* Key) const;
	const FString& GetMetaData(const FName& Key) const;
	const FString* FindMetaData(const TCHAR* Key) const;
	bool GetBoolMetaData(const TCHAR* Key) const;
	void SetMetaData(const TCHAR* Key, const TCHAR* InValue);
	void SetMetaData(const FName& Key, FString InValue);
	const TMap<FName, FString>& GetMetaDataMap() const { return MetaDataMap; }

	FText GetDisplayNameText() const;
	FText GetToolTipText(bool bShortTooltip = false) const;

	UClass* GetOwnerClass() const;
	UStruct* GetOwnerStruct() const;

private:
	TMap<FName, FString> MetaDataMap;
};

// A type with properties: classes, structs and function parameter blocks.
class COREUOBJECT_API UStruct : public UField
{
	GENERATED_BODY()

public:
	UStruct() = default;
	~UStruct() override;

	UStruct* GetSuperStruct() const { return SuperStruct; }
	void SetSuperStruct(UStruct* NewSuperStruct) { SuperStruct = NewSuperStruct; }
	bool IsChildOf(const UStruct* SomeBase) const;
	template <typename T>
	bool IsChildOf() const
	{
		return IsChildOf(T::StaticClass());
	}

	int32 GetPropertiesSize() const { return PropertiesSize; }
	int32 GetStructureSize() const { return PropertiesSize; }
	int32 GetMinAlignment() const { return MinAlignment; }

	// The property of that name here or in a super struct.
	FProperty* FindPropertyByName(FName InName) const;

	// Reflected functions (UFunction), linked through UField::Next.
	UField* Children = nullptr;
	// This struct's own properties, linked through FField::Next.
	FField* ChildProperties = nullptr;
	// Every property including the supers', linked through PropertyLinkNext (own first).
	FProperty* PropertyLink = nullptr;

	int32 PropertiesSize = 0;
	int32 MinAlignment = 1;

	// Appends a property that this struct owns (registration); call Link afterwards.
	void AddCppProperty(FProperty* Property);
	// Rebuilds PropertyLink from the own properties and the super struct's link.
	void Link();

private:
	UStruct* SuperStruct = nullptr;
};

namespace StandIn::Reflection
{
	// Value operations of one C++ struct type.
	struct FStructOps
	{
		void (*Construct)(void* Dest);
		void (*Destruct)(void* Dest);
		void (*Copy)(void* Dest, const void* Src);
		// Null when the type has no operator==; values are then compared member by member.
		bool (*Identical)(const void* A, const void* B);
		int32 Size;
		int32 Alignment;
	};
}

class COREUOBJECT_API UScriptStruct : public UStruct
{
	GENERATED_BODY()

public:
	UScriptStruct() = default;

	const StandIn::Reflection::FStructOps* CppStructOps = nullptr;

	// "F" + name, as written in C++.
	FString GetStructCPPName() const;

	void InitializeStruct(void* Dest, int32 ArrayDim = 1) const;
	void DestroyStruct(void* Dest, int32 ArrayDim = 1) const;
	void CopyScriptStruct(void* Dest, const void* Src, int32 ArrayDim = 1) const;
	bool CompareScriptStruct(const void* A, const void* B, uint32 PortFlags) const;
	void ClearScriptStruct(void* Dest, int32 ArrayDim = 1) const;

	// "(Member=Value,...)": every member; strings and names quoted.
	void ExportText(FString& ValueStr, const void* Value, const void* Defaults, UObject* OwnerObject, int32 PortFlags,
		UObject* ExportRootScope, bool bAllowNativeOverride = true) const;
	// Parses "(Member=Value,...)"; members not named keep their value; an unknown member name fails.
	const TCHAR* ImportText(const TCHAR* Buffer, void* Value, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText,
		const FString& StructName, bool bAllowNativeOverride = true) const;
};

class COREUOBJECT_API UFunction : public UStruct
{
	GENERATED_BODY()

public:
	UFunction() = default;

	EFunctionFlags FunctionFlags = FUNC_None;
	uint8 NumParms = 0;
	uint16 ParmsSize = 0;
	// Offset of the return value in the parameter block, or MAX_uint16 when there is none.
	uint16 ReturnValueOffset = 0xFFFF;

	// Calls the native function with a parameter block laid out as the parameter properties say.
	TFunction<void(UObject* Context, void* Parms)> NativeInvoke;

	bool HasAnyFunctionFlags(uint32 Flags) const { return (FunctionFlags & Flags) != 0; }
	bool HasAllFunctionFlags(uint32 Flags) const { return (FunctionFlags & Flags) == Flags; }
	FProperty* GetReturnProperty() const;
	UClass* GetOuterUClass() const;
};

class COREUOBJECT_API UClass : public UStruct
{
	GENERATED_BODY()

public:
	UClass() = default;

	EClassFlags ClassFlags = CLASS_None;
	// The config branch ("Dravik", "Engine", "EditorPerProjectUserSettings"), NAME_None when none.
	FName ClassConfigName;
	UObject* ClassDefaultObject = nullptr;
	// Creates a new object of the C++ type (under the construction context that NewObject sets up);
	// null for abstract C++ types.
	UObject* (*ClassConstructor)() = nullptr;

	UClass* GetSuperClass() const { return static_cast<UClass*>(GetSuperStruct()); }
	bool HasAnyClassFlags(EClassFlags FlagsToCheck) const { return (ClassFlags & FlagsToCheck) != 0; }
	bool HasAllClassFlags(EClassFlags FlagsToCheck) const { return (ClassFlags & FlagsToCheck) == FlagsToCheck; }
	// The config filename or branch name that LoadConfig and SaveConfig use.
	FString GetConfigName() const;

	// The class default object, created (config loaded, then PostInitProperties) on first use.
	UObject* GetDefaultObject(bool bCreateIfNeeded = true) const;
	template <typename T>
	T* GetDefaultObject() const
	{
		return static_cast<T*>(GetDefaultObject(true));
	}
	FName GetDefaultObjectName() const;

	UFunction* FindFunctionByName(FName InName, EIncludeSuperFlag::Type IncludeSuper = EIncludeSuperFlag::IncludeSuper) const;
	void AddFunctionToFunctionMap(UFunction* Function, FName FuncName);

	// "Dravik" from the DisplayName metadata, else the class name.
	FText GetDisplayNameText() const;

private:
	TMap<FName, UFunction*> FuncMap;
};

// An enumeration. Names are stored as C++ writes them: "EMyEnum::Value" for enum classes; a hidden
// "<Enum>_MAX" entry ends the list, as the header tool adds it.
class COREUOBJECT_API UEnum : public UField
{
	GENERATED_BODY()

public:
	enum class ECppForm
	{
		Regular,
		Namespaced,
		EnumClass,
	};

	UEnum() = default;

	ECppForm GetCppForm() const { return CppForm; }
	FString CppType;

	// Registration: replaces the entries (names as C++ writes them) and adds the _MAX entry.
	bool SetEnums(TArray<TPair<FName, int64>>& InNames, ECppForm InCppForm, bool bAddMaxKeyIfMissing = true);

	int32 NumEnums() const { return Names.Num(); }
	FName GetNameByIndex(int32 Index) const;
	// The short name ("Full"), without the enum prefix.
	FString GetNameStringByIndex(int32 Index) const;
	int64 GetValueByIndex(int32 Index) const;
	int32 GetIndexByValue(int64 Value) const;
	int32 GetIndexByName(const FName InName) const;
	int32 GetIndexByNameString(const FString& SearchString) const;
	FName GetNameByValue(int64 InValue) const;
	FString GetNameStringByValue(int64 InValue) const;
	// Accepts the short and the full name; INDEX_NONE when there is no such entry.
	int64 GetValueByName(FName InName) const;
	int64 GetValueByNameString(const FString& SearchString) const;
	int64 GetMaxEnumValue() const;
	bool IsValidEnumValue(int64 InValue) const;
	bool IsValidEnumName(FName InName) const;

	// DisplayName metadata of the entry, else its short name.
	FText GetDisplayNameTextByIndex(int32 Index) const;
	FText GetDisplayNameTextByValue(int64 Value) const;
	FText GetToolTipTextByIndex(int32 Index) const;

	// Per-entry metadata when NameIndex is given, else the enum's own.
	bool HasMetaData(const TCHAR* Key, int32 NameIndex = INDEX_NONE) const;
	FString GetMetaData(const TCHAR* Key, int32 NameIndex = INDEX_NONE) const;
	void SetMetaData(const TCHAR* Key, const TCHAR* InValue, int32 NameIndex = INDEX_NONE);

	// "EMyEnum::Value" for a value of a reflected enum.
	template <typename T>
	static FString GetValueAsString(const T EnumValue)
	{
		return StaticEnum<T>()->GetNameByValue((int64)EnumValue).ToString();
	}
	template <typename T>
	static FName GetValueAsName(const T EnumValue)
	{
		return StaticEnum<T>()->GetNameByValue((int64)EnumValue);
	}
	template <typename T>
	static FText GetDisplayValueAsText(const T EnumValue)
	{
		return StaticEnum<T>()->GetDisplayNameTextByValue((int64)EnumValue);
	}

private:
	TArray<TPair<FName, int64>> Names;
	ECppForm CppForm = ECppForm::EnumClass;
	TMap<FString, FString> EntryMetaData;
};
