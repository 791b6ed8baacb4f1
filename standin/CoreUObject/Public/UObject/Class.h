// Stand-in for the engine's UObject/Class.h: UField, UStruct, UScriptStruct, UClass, UEnum and UFunction.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"
#include "UObject/Object.h"
#include "UObject/Field.h"

class FProperty;
class FOutputDevice;
struct FTopLevelAssetPath;

struct FSoftObjectPath;
struct FSoftClassPath;
struct FTopLevelAssetPath;
struct FGuid;

// The struct of a core type that has no StaticStruct of its own.
template <typename T>
struct TBaseStructure;

// The structs of the core math types and paths (registered in the stand-in's NoExportTypes.cpp).
#define STANDIN_DECLARE_BASE_STRUCTURE(Type) \
	template <> \
	struct TBaseStructure<Type> \
	{ \
		COREUOBJECT_API static UScriptStruct* Get(); \
	};
STANDIN_DECLARE_BASE_STRUCTURE(FVector)
STANDIN_DECLARE_BASE_STRUCTURE(FVector3f)
STANDIN_DECLARE_BASE_STRUCTURE(FVector2D)
STANDIN_DECLARE_BASE_STRUCTURE(FVector2f)
STANDIN_DECLARE_BASE_STRUCTURE(FRotator)
STANDIN_DECLARE_BASE_STRUCTURE(FRotator3f)
STANDIN_DECLARE_BASE_STRUCTURE(FQuat)
STANDIN_DECLARE_BASE_STRUCTURE(FQuat4f)
STANDIN_DECLARE_BASE_STRUCTURE(FTransform)
STANDIN_DECLARE_BASE_STRUCTURE(FTransform3f)
STANDIN_DECLARE_BASE_STRUCTURE(FBox)
STANDIN_DECLARE_BASE_STRUCTURE(FBox3f)
STANDIN_DECLARE_BASE_STRUCTURE(FColor)
STANDIN_DECLARE_BASE_STRUCTURE(FLinearColor)
STANDIN_DECLARE_BASE_STRUCTURE(FSoftObjectPath)
STANDIN_DECLARE_BASE_STRUCTURE(FSoftClassPath)
STANDIN_DECLARE_BASE_STRUCTURE(FTopLevelAssetPath)
STANDIN_DECLARE_BASE_STRUCTURE(FGuid)
#undef STANDIN_DECLARE_BASE_STRUCTURE

// The struct of a type with variants ("Vector3f", "Vector3d"); the stand-in knows the float variants.
template <typename T>
struct TVariantStructure
{
	static UScriptStruct* Get() { return TBaseStructure<T>::Get(); }
};

// What a C++ struct type supports natively, specialised next to the type; reflection reads it when the
// struct is registered.
template <class CPPSTRUCT>
struct TStructOpsTypeTraitsBase2
{
	enum
	{
		// Zero bytes are a valid default value.
		WithZeroConstructor = false,
		WithNoInitConstructor = false,
		WithNoDestructor = false,
		WithCopy = true,
		// Compared with operator== instead of member by member.
		WithIdenticalViaEquality = false,
		// Compared with bool Identical(const CPPSTRUCT* Other, uint32 PortFlags) const.
		WithIdentical = false,
		// bool ExportTextItem(FString&, const CPPSTRUCT& Default, UObject* Parent, int32 PortFlags, UObject* ExportRootScope) const.
		WithExportTextItem = false,
		// bool ImportTextItem(const TCHAR*& Buffer, int32 PortFlags, UObject* Parent, FOutputDevice* ErrorText); false falls
		// back to the member-by-member import.
		WithImportTextItem = false,
		WithSerializer = false,
		WithStructuredSerializer = false,
		WithPostSerialize = false,
		WithNetSerializer = false,
		WithNetSharedSerialization = false,
		WithSerializeFromMismatchedTag = false,
		WithStructuredSerializeFromMismatchedTag = false,
		WithGetTypeHash = false,
	};
};

template <class CPPSTRUCT>
struct TStructOpsTypeTraits : public TStructOpsTypeTraitsBase2<CPPSTRUCT>
{
};

// Flags of UEnum's lookups by name.
enum class EGetByNameFlags
{
	None = 0,
	ErrorIfNotFound = 0x01,
	CaseSensitive = 0x02,
	// Also compare the authored names (a user-defined enum's display names).
	CheckAuthoredName = 0x04,
};
ENUM_CLASS_FLAGS(EGetByNameFlags)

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

	// The property of that name here or in a super struct (names compare without case).
	FProperty* FindPropertyByName(FName InName) const;
	// The name the user gave the field; a user-defined struct's friendly name, else the field's name.
	virtual FString GetAuthoredNameForField(const FField* Field) const;
	// A property looked up by another name once FindPropertyByName found none (a user-defined struct's
	// authored names); null here.
	virtual FProperty* CustomFindProperty(const FName InName) const { return nullptr; }
	// "F" for structs, "U" or "A" for classes.
	virtual const TCHAR* GetPrefixCPP() const { return TEXT("F"); }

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
	// Value operations of one C++ struct type, read from the type and its TStructOpsTypeTraits.
	struct FStructOps
	{
		void (*Construct)(void* Dest);
		void (*Destruct)(void* Dest);
		void (*Copy)(void* Dest, const void* Src);
		// Null unless the traits ask for a native comparison; values are then compared member by member.
		bool (*Identical)(const void* A, const void* B, uint32 PortFlags);
		// Null unless the traits ask for native text forms.
		bool (*ExportTextItem)(FString& ValueStr, const void* Value, const void* Defaults, UObject* Parent, int32 PortFlags, UObject* ExportRootScope);
		bool (*ImportTextItem)(const TCHAR*& Buffer, void* Value, int32 PortFlags, UObject* Parent, FOutputDevice* ErrorText);
		int32 Size;
		int32 Alignment;
		// STRUCT_ZeroConstructor, STRUCT_NoDestructor, STRUCT_IsPlainOldData and the native-text flags.
		EStructFlags Flags;
	};
}

class COREUOBJECT_API UScriptStruct : public UStruct
{
	GENERATED_BODY()

public:
	UScriptStruct() = default;

	EStructFlags StructFlags = STRUCT_NoFlags;
	// Null for structs made at run time (user-defined structs): their values are built member by member.
	const StandIn::Reflection::FStructOps* CppStructOps = nullptr;

	const StandIn::Reflection::FStructOps* GetCppStructOps() const { return CppStructOps; }
	// Prefix and name as written in C++ ("FVector").
	FString GetStructCPPName() const;

	virtual void InitializeStruct(void* Dest, int32 ArrayDim = 1) const;
	virtual void DestroyStruct(void* Dest, int32 ArrayDim = 1) const;
	void CopyScriptStruct(void* Dest, const void* Src, int32 ArrayDim = 1) const;
	// A null B never matches.
	bool CompareScriptStruct(const void* A, const void* B, uint32 PortFlags) const;
	void ClearScriptStruct(void* Dest, int32 ArrayDim = 1) const;

	// "(Member=Value,...)"; members equal to Defaults (to their type's default without Defaults) are left
	// out unless the struct is atomic; "()" when none is left. Native text forms win when allowed.
	void ExportText(FString& ValueStr, const void* Value, const void* Defaults, UObject* OwnerObject, int32 PortFlags,
		UObject* ExportRootScope, bool bAllowNativeOverride = true) const;
	// Parses "(Member=Value,...)": members not named keep their value; an unknown member or a member value
	// that does not parse is reported to ErrorText and skipped. Null when the text is not a parenthesised
	// list.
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
	// Reports the references an object of the class holds outside its registered properties (the class's
	// AddReferencedObjects): the collector sees them as it sees the properties.
	void (*ClassAddReferencedObjects)(UObject*, FReferenceCollector&) = nullptr;

	UClass* GetSuperClass() const { return static_cast<UClass*>(GetSuperStruct()); }
	// "/Script/Engine.StaticMesh": the path asset registry records name their class by.
	FTopLevelAssetPath GetClassPathName() const;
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

	// What kind of class this is (CASTCLASS_AActor ...), inherited from the super class.
	EClassCastFlags ClassCastFlags = CASTCLASS_None;
	bool HasAnyCastFlag(EClassCastFlags FlagToCheck) const { return (ClassCastFlags & FlagToCheck) != 0; }
	bool HasAllCastFlags(EClassCastFlags FlagsToCheck) const { return (ClassCastFlags & FlagsToCheck) == FlagsToCheck; }
	// "A" for actor classes, "U" otherwise.
	const TCHAR* GetPrefixCPP() const override;

	// One interface the class implements (its UInterface class) and how to reach the interface part of an
	// object of this class.
	struct FImplementedInterface
	{
		UClass* Class = nullptr;
		int32 PointerOffset = 0;
		bool bImplementedByK2 = false;
		// Stand-in only: the C++ cast to the interface.
		void* (*GetInterfaceAddress)(UObject* Object) = nullptr;
	};
	TArray<FImplementedInterface> Interfaces;
	// Whether this class or a super class implements the interface (or one derived from it).
	bool ImplementsInterface(const UClass* SomeInterface) const;
	// The interface part of Object, an object of this class; null when the class does not implement it.
	void* GetInterfaceAddress(UObject* Object, const UClass* SomeInterface) const;

private:
	TMap<FName, UFunction*> FuncMap;
};

// An enumeration. Names are stored as C++ writes them: "EMyEnum::Value" for enum classes and namespaced enums;
// a hidden "<Prefix>_MAX" entry ends the list, as the header tool adds it.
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
	virtual bool SetEnums(TArray<TPair<FName, int64>>& InNames, ECppForm InCppForm, bool bAddMaxKeyIfMissing = true);

	int32 NumEnums() const { return Names.Num(); }
	FName GetNameByIndex(int32 Index) const;
	// The short name ("Full"), without the enum prefix.
	FString GetNameStringByIndex(int32 Index) const;
	// The name the user gave the entry: a user-defined enum's display name, else the short name.
	virtual FString GetAuthoredNameStringByIndex(int32 Index) const;
	int64 GetValueByIndex(int32 Index) const;
	int32 GetIndexByValue(int64 Value) const;
	// Accept the short and the full name, without case unless CaseSensitive; INDEX_NONE when there is no
	// such entry.
	int32 GetIndexByName(const FName InName, EGetByNameFlags Flags = EGetByNameFlags::None) const;
	int32 GetIndexByNameString(const FString& SearchString, EGetByNameFlags Flags = EGetByNameFlags::None) const;
	FName GetNameByValue(int64 InValue) const;
	FString GetNameStringByValue(int64 InValue) const;
	int64 GetValueByName(FName InName, EGetByNameFlags Flags = EGetByNameFlags::None) const;
	int64 GetValueByNameString(const FString& SearchString, EGetByNameFlags Flags = EGetByNameFlags::None) const;
	int64 GetMaxEnumValue() const;
	bool IsValidEnumValue(int64 InValue) const;
	bool IsValidEnumName(FName InName) const;
	// Whether the list ends with the generated "<Prefix>_MAX" entry.
	bool ContainsExistingMax() const;
	// The common prefix of the entries up to their last '_' ("ECC" for ECC_WorldStatic, ECC_Pawn), else the
	// enum's name.
	FString GenerateEnumPrefix() const;
	// "EMyEnum::Name" for enum classes and namespaced enums, "Name" for regular ones.
	FString GenerateFullEnumName(const TCHAR* InEnumName) const;

	// DisplayName metadata of the entry, else its short name.
	virtual FText GetDisplayNameTextByIndex(int32 Index) const;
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

protected:
	TArray<TPair<FName, int64>> Names;
	ECppForm CppForm = ECppForm::EnumClass;

private:
	TMap<FString, FString> EntryMetaData;
};
