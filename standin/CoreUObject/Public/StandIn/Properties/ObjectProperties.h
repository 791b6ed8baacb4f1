// Part of the stand-in's UObject/UnrealType.h: the object reference kinds (hard, class, weak, lazy, soft,
// soft class) and interface references.
#pragma once

#include "StandIn/Properties/Property.h"
#include "UObject/LazyObjectPtr.h"
#include "UObject/ObjectPtr.h"
#include "UObject/ScriptInterface.h"
#include "UObject/SoftObjectPtr.h"
#include "UObject/WeakObjectPtr.h"

// Base of every object reference kind. PropertyClass is the class the reference is declared to hold.
class COREUOBJECT_API FObjectPropertyBase : public FProperty
{
	DECLARE_FIELD(FObjectPropertyBase, FProperty)

public:
	FObjectPropertyBase(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, int32 InElementSize,
		int32 InAlignment, UClass* InPropertyClass);

	UClass* PropertyClass;
	void SetPropertyClass(UClass* NewPropertyClass) { PropertyClass = NewPropertyClass; }

	// The referenced object; weak, lazy and soft references give it only while it is in memory.
	virtual UObject* GetObjectPropertyValue(const void* PropertyValueAddress) const = 0;
	virtual void SetObjectPropertyValue(void* PropertyValueAddress, UObject* Value) const = 0;
	UObject* GetObjectPropertyValue_InContainer(const void* Container, int32 ArrayIndex = 0) const
	{
		return GetObjectPropertyValue(ContainerPtrToValuePtr<void>(Container, ArrayIndex));
	}
	void SetObjectPropertyValue_InContainer(void* Container, UObject* Value, int32 ArrayIndex = 0) const
	{
		SetObjectPropertyValue(ContainerPtrToValuePtr<void>(Container, ArrayIndex), Value);
	}

	// "ClassPath'ObjectPath'" ("/Script/Engine.StaticMesh'/Game/Meshes/Cube.Cube'"); with PPF_Delimited the
	// object path is quoted inside the single quotes. "None" for no object.
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;
	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override;

	static FString GetExportPath(const UObject* Object, const UObject* Parent = nullptr, const UObject* ExportRootScope = nullptr,
		uint32 PortFlags = PPF_None);
	// Reads "None", an object path or "Class'Path'" at Buffer (advanced past it) and finds the object
	// (StaticFindObject, then StaticLoadObject). False when the text is no reference or names no object of
	// RequiredMetaClass; OutResolvedValue is then null.
	static bool ParseObjectPropertyValue(const FProperty* Property, UObject* OwnerObject, UClass* RequiredMetaClass, uint32 PortFlags,
		const TCHAR*& Buffer, UObject*& OutResolvedValue, FOutputDevice* ErrorText = nullptr);
	static UObject* FindImportedObject(const FProperty* Property, UObject* OwnerObject, UClass* ObjectClass, UClass* RequiredMetaClass,
		const TCHAR* Text, uint32 PortFlags = 0);

protected:
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
	// "UStaticMesh", "AActor", "UObject" when there is no class.
	FString GetPropertyClassCPPName() const;
	// The class an imported object must be: PropertyClass, or a class property's MetaClass.
	virtual UClass* GetImportMetaClass() const { return PropertyClass; }
	// What an imported object must further satisfy (a class property: its MetaClass).
	virtual bool AcceptsImportedObject(UObject* Object) const { return true; }
};

template <typename InTCppType>
class TFObjectPropertyBase : public TProperty<InTCppType, FObjectPropertyBase>
{
	using Base = TProperty<InTCppType, FObjectPropertyBase>;

public:
	TFObjectPropertyBase(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UClass* InPropertyClass)
		: Base(InOwner, InName, InFlags, InOffset, InPropertyClass)
	{
	}

	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override { return FObjectPropertyBase::Identical(A, B, PortFlags); }
	// Every pointer type here reads its object with Get() and takes one by assignment.
	UObject* GetObjectPropertyValue(const void* PropertyValueAddress) const override { return this->GetPropertyValue(PropertyValueAddress).Get(); }
	void SetObjectPropertyValue(void* PropertyValueAddress, UObject* Value) const override { this->GetPropertyValue(PropertyValueAddress) = Value; }
};

// UObject* or TObjectPtr<UObject> (CPF_TObjectPtr).
class COREUOBJECT_API FObjectProperty : public TFObjectPropertyBase<TObjectPtr<UObject>>
{
	DECLARE_FIELD(FObjectProperty, FObjectPropertyBase)

public:
	FObjectProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UClass* InPropertyClass);

	FFieldClass* GetClass() const override { return StaticClass(); }
	// "UStaticMesh*", or "TObjectPtr<UStaticMesh>" for TObjectPtr members.
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
};

// UClass*, TObjectPtr<UClass> or TSubclassOf<T> (CPF_UObjectWrapper); MetaClass is T (UObject for a plain
// class pointer). Imported classes must be MetaClass or a child of it.
class COREUOBJECT_API FClassProperty : public FObjectProperty
{
	DECLARE_FIELD(FClassProperty, FObjectProperty)

public:
	FClassProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UClass* InMetaClass);

	UClass* MetaClass;
	void SetMetaClass(UClass* NewMetaClass) { MetaClass = NewMetaClass; }

	FFieldClass* GetClass() const override { return StaticClass(); }
	// "TSubclassOf<AActor>" for TSubclassOf members, else "UClass*" (or "TObjectPtr<UClass>").
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;

protected:
	bool AcceptsImportedObject(UObject* Object) const override;
};

// TWeakObjectPtr<T>.
class COREUOBJECT_API FWeakObjectProperty : public TFObjectPropertyBase<FWeakObjectPtr>
{
	DECLARE_FIELD(FWeakObjectProperty, FObjectPropertyBase)

public:
	FWeakObjectProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UClass* InPropertyClass);

	FFieldClass* GetClass() const override { return StaticClass(); }
	// "TWeakObjectPtr<UStaticMesh>" ("TAutoWeakObjectPtr<...>" with CPF_AutoWeak).
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
};

// TLazyObjectPtr<T>.
class COREUOBJECT_API FLazyObjectProperty : public TFObjectPropertyBase<FLazyObjectPtr>
{
	DECLARE_FIELD(FLazyObjectProperty, FObjectPropertyBase)

public:
	using TFObjectPropertyBase<FLazyObjectPtr>::TFObjectPropertyBase;

	FFieldClass* GetClass() const override { return StaticClass(); }
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
};

// TSoftObjectPtr<T>: a path that is exported and imported as text without loading anything.
class COREUOBJECT_API FSoftObjectProperty : public TFObjectPropertyBase<FSoftObjectPtr>
{
	DECLARE_FIELD(FSoftObjectProperty, FObjectPropertyBase)

public:
	using TFObjectPropertyBase<FSoftObjectPtr>::TFObjectPropertyBase;

	FFieldClass* GetClass() const override { return StaticClass(); }
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	// The path text ("/Game/A/B.B"), quoted with PPF_Delimited; "" when null.
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;
	// Same path, whether or not the object is loaded.
	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override;

protected:
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
};

// TSoftClassPtr<T>; MetaClass is T.
class COREUOBJECT_API FSoftClassProperty : public FSoftObjectProperty
{
	DECLARE_FIELD(FSoftClassProperty, FSoftObjectProperty)

public:
	FSoftClassProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UClass* InMetaClass);

	UClass* MetaClass;
	void SetMetaClass(UClass* NewMetaClass) { MetaClass = NewMetaClass; }

	FFieldClass* GetClass() const override { return StaticClass(); }
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
};

// TScriptInterface<IInterface>: an object that implements InterfaceClass, with its interface pointer.
class COREUOBJECT_API FInterfaceProperty : public TProperty<FScriptInterface, FProperty>
{
	DECLARE_FIELD(FInterfaceProperty, FProperty)

public:
	FInterfaceProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UClass* InInterfaceClass);

	UClass* InterfaceClass;
	void SetInterfaceClass(UClass* NewInterfaceClass) { InterfaceClass = NewInterfaceClass; }

	FFieldClass* GetClass() const override { return StaticClass(); }
	// "TScriptInterface<IMyInterface>".
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	// Like an object reference: "ClassPath'ObjectPath'" or "None".
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;
	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override;

protected:
	// An object path whose object implements InterfaceClass, or "None".
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
};
