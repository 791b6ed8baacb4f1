// Stand-in for the engine's UObject/Field.h: FField (the base of properties), its class descriptor FFieldClass and the field casts.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

class UObject;
class UStruct;
class UClass;
class FField;

// Describes one kind of field (FBoolProperty, FArrayProperty, ...). Kinds form a tree through their super
// kind, so casts work for the abstract kinds too (FNumericProperty, FProperty).
class COREUOBJECT_API FFieldClass
{
public:
	// InName is the C++ name ("FArrayProperty"); the kind's name drops the 'F'. CastFlags are the kind's own
	// bit; the super kind's bits are added.
	FFieldClass(const TCHAR* InName, uint64 InCastFlags, FFieldClass* InSuperClass);

	FFieldClass(const FFieldClass&) = delete;
	FFieldClass& operator=(const FFieldClass&) = delete;

	FName GetFName() const { return Name; }
	FString GetName() const { return Name.ToString(); }
	FFieldClass* GetSuperClass() const { return SuperClass; }
	uint64 GetCastFlags() const { return CastFlags; }
	bool HasAnyCastFlag(uint64 InCastFlag) const { return (CastFlags & InCastFlag) != 0; }
	bool HasAllCastFlags(uint64 InCastFlags) const { return (CastFlags & InCastFlags) == InCastFlags; }
	bool IsChildOf(const FFieldClass* InClass) const;

	// Every kind defined so far (kinds register on first use).
	static const TArray<FFieldClass*>& GetAllFieldClasses();

private:
	FName Name;
	uint64 CastFlags;
	FFieldClass* SuperClass;
};

// Declares the kind accessor of a field class; the .cpp beside it defines it with IMPLEMENT_FIELD.
#define DECLARE_FIELD(TClass, TSuperClass) \
public: \
	using Super = TSuperClass; \
	using ThisClass = TClass; \
	static FFieldClass* StaticClass();

#define DECLARE_FIELD_API(TClass, TSuperClass, TRequiredAPI) DECLARE_FIELD(TClass, TSuperClass)

#define IMPLEMENT_FIELD(TClass) \
	FFieldClass* TClass::StaticClass() \
	{ \
		static FFieldClass Class(TEXT(#TClass), CASTCLASS_##TClass, TClass::Super::StaticClass()); \
		return &Class; \
	}

// Where a field lives: a UObject (class, struct, function) or another field (an array's inner property).
class COREUOBJECT_API FFieldVariant
{
public:
	FFieldVariant() = default;
	FFieldVariant(UObject* InObject) : Object(InObject) {}
	FFieldVariant(FField* InField) : Field(InField) {}

	bool IsUObject() const { return Object != nullptr; }
	bool IsValid() const { return Object || Field; }
	UObject* ToUObject() const { return Object; }
	FField* ToField() const { return Field; }

private:
	UObject* Object = nullptr;
	FField* Field = nullptr;
};

class COREUOBJECT_API FField
{
public:
	using Super = FField;
	using ThisClass = FField;
	static FFieldClass* StaticClass();

	FField(FFieldVariant InOwner, const FName& InName, EObjectFlags InFlags = RF_NoFlags);
	virtual ~FField();

	FField(const FField&) = delete;
	FField& operator=(const FField&) = delete;

	virtual FFieldClass* GetClass() const = 0;
	bool IsA(const FFieldClass* FieldClass) const { return GetClass()->IsChildOf(FieldClass); }
	template <typename T>
	bool IsA() const
	{
		return IsA(T::StaticClass());
	}

	bool HasAnyCastFlags(const uint64 InCastFlags) const { return GetClass()->HasAnyCastFlag(InCastFlags); }
	bool HasAllCastFlags(const uint64 InCastFlags) const { return GetClass()->HasAllCastFlags(InCastFlags); }

	FName GetFName() const { return NamePrivate; }
	FString GetName() const { return NamePrivate.ToString(); }
	// The name the user gave the field: for fields of user-defined structs their friendly name, else the name.
	FString GetAuthoredName() const;
	FString GetPathName() const;
	FString GetFullName() const;

	FFieldVariant GetOwnerVariant() const { return Owner; }
	UObject* GetOwnerUObject() const;
	// The struct (class, struct or function) that holds this field, through any container fields.
	UStruct* GetOwnerStruct() const;
	UClass* GetOwnerClass() const;

	// Metadata ("Category", "DisplayName", "ClampMin", ...); keys compare without case.
	bool HasMetaData(const TCHAR* Key) const;
	bool HasMetaData(const FName& Key) const;
	// The value, or an empty string when the key is missing.
	const FString& GetMetaData(const TCHAR* Key) const;
	const FString& GetMetaData(const FName& Key) const;
	const FString* FindMetaData(const TCHAR* Key) const;
	const FString* FindMetaData(const FName& Key) const;
	bool GetBoolMetaData(const TCHAR* Key) const;
	bool GetBoolMetaData(const FName& Key) const;
	int32 GetIntMetaData(const TCHAR* Key) const;
	float GetFloatMetaData(const TCHAR* Key) const;
	void SetMetaData(const TCHAR* Key, const TCHAR* InValue);
	void SetMetaData(const FName& Key, FString InValue);
	void RemoveMetaData(const TCHAR* Key);
	const TMap<FName, FString>* GetMetaDataMap() const { return &MetaDataMap; }

	// DisplayName metadata, else the name made readable ("bEnableFoo" -> "Enable Foo").
	FText GetDisplayNameText() const;
	FText GetToolTipText(bool bShortTooltip = false) const;

	FField* Next = nullptr;

protected:
	FFieldVariant Owner;
	FName NamePrivate;
	EObjectFlags FlagsPrivate;
	TMap<FName, FString> MetaDataMap;
};

template <typename T>
T* CastField(FField* Src)
{
	return Src && Src->IsA(T::StaticClass()) ? static_cast<T*>(Src) : nullptr;
}

template <typename T>
const T* CastField(const FField* Src)
{
	return Src && Src->IsA(T::StaticClass()) ? static_cast<const T*>(Src) : nullptr;
}

template <typename T>
T* CastFieldChecked(FField* Src)
{
	T* Result = CastField<T>(Src);
	check(Result);
	return Result;
}

template <typename T>
const T* CastFieldChecked(const FField* Src)
{
	const T* Result = CastField<T>(Src);
	check(Result);
	return Result;
}

// Exact kind, not its sub-kinds.
template <typename T>
T* ExactCastField(FField* Src)
{
	return Src && Src->GetClass() == T::StaticClass() ? static_cast<T*>(Src) : nullptr;
}

namespace StandIn::Reflection
{
	// "bEnableFoo" -> "Enable Foo", "ServerPort" -> "Server Port", "MaxGpuOwnedMB" -> "Max Gpu Owned MB".
	COREUOBJECT_API FString NameToDisplayString(const FString& Name, bool bIsBool);
}
