/*
 * Converts the reference kinds (hard, class, weak, lazy, soft and interface) to and from text and
 * names their C++ types. Hard-style references and interfaces share ParseObjectPropertyValue,
 * which reads None, a path or Class'Path' and calls FindImportedObject to find or load the object.
 * Each importer then applies its own acceptance test and writes the property last, so a failed
 * import leaves the old value in place. Soft references go another way: they are exported,
 * compared and imported as paths.
 */
#include "UObject/UnrealType.h"

#include "Misc/OutputDevice.h"
#include "TextParsing.h"
#include "UObject/PropertyHelper.h"
#include "UObject/UObjectGlobals.h"

using namespace StandIn::Reflection::Text;

IMPLEMENT_FIELD(FObjectPropertyBase)
IMPLEMENT_FIELD(FObjectProperty)
IMPLEMENT_FIELD(FClassProperty)
IMPLEMENT_FIELD(FWeakObjectProperty)
IMPLEMENT_FIELD(FLazyObjectProperty)
IMPLEMENT_FIELD(FSoftObjectProperty)
IMPLEMENT_FIELD(FSoftClassProperty)
IMPLEMENT_FIELD(FInterfaceProperty)

namespace
{
	FString ClassCPPName(const UClass* Class)
	{
		// The prefix is added because a class's own name lacks it: a class named Actor with prefix
		// A becomes AActor.
		return Class ? FString(Class->GetPrefixCPP()) + Class->GetName() : FString(TEXT("UObject"));
	}
}

// ---- Base ----

FObjectPropertyBase::FObjectPropertyBase(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, int32 InElementSize,
	int32 InAlignment, UClass* InPropertyClass)
	: FProperty(InOwner, InName, InFlags, InOffset, InElementSize, InAlignment)
	, PropertyClass(InPropertyClass)
{
}

FString FObjectPropertyBase::GetPropertyClassCPPName() const
{
	return ClassCPPName(PropertyClass);
}

// Object must not be null, as both its path and its class are read; ExportTextItem_Direct writes
// None for null before getting here.
FString FObjectPropertyBase::GetExportPath(const UObject* Object, const UObject* Parent, const UObject* ExportRootScope, uint32 PortFlags)
{
	FString PathName = Object->GetPathName();
	if (PortFlags & PPF_Delimited)
	{
		// Delimited text, as used for container elements, puts the path in double quotes inside
		// the single ones: Class'"Path"'.
		PathName = Quote(PathName);
	}
	return FString::Printf(TEXT("%s'%s'"), *Object->GetClass()->GetPathName(), *PathName);
}

void FObjectPropertyBase::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	const UObject* Object = GetObjectPropertyValue(PropertyValue);
	ValueStr += Object ? GetExportPath(Object, Parent, ExportRootScope, PortFlags) : FString(TEXT("None"));
}

bool FObjectPropertyBase::Identical(const void* A, const void* B, uint32 PortFlags) const
{
	// Compares identity, not contents: two separate objects with equal members differ. A null B
	// counts as a null reference.
	return GetObjectPropertyValue(A) == (B ? GetObjectPropertyValue(B) : nullptr);
}

UObject* FObjectPropertyBase::FindImportedObject(const FProperty* Property, UObject* OwnerObject, UClass* ObjectClass, UClass* RequiredMetaClass,
	const TCHAR* Text, uint32 PortFlags)
{
	const FString Path(Text);
	UObject* Result = nullptr;
	// A bare name is looked for among the owner's outers, as the engine resolves sub-object names.
	if (!Path.Contains(TEXT("/")))
	{
		// Goes from the owner outwards and stops at the first match, so the nearest object wins
		// when several outers hold the same name. A null owner skips the walk.
		for (UObject* Outer = OwnerObject; Outer && !Result; Outer = Outer->GetOuter())
		{
			Result = StaticFindObject(ObjectClass, Outer, Text);
		}
		// The wider search can pick up an unrelated object of the same name, so it runs only when
		// the caller asks for it through PortFlags.
		if (!Result && (PortFlags & PPF_AttemptNonQualifiedSearch))
		{
			Result = StaticFindFirstObject(ObjectClass, Text);
		}
		return Result;
	}
	// A path is looked up in memory first; loading is the fallback, so importing a property can
	// bring a package in.
	Result = StaticFindObject(ObjectClass, nullptr, Text);
	if (!Result)
	{
		Result = StaticLoadObject(ObjectClass, nullptr, Text, nullptr, LOAD_NoWarn | LOAD_FindIfFail);
	}
	return Result;
}

// True with a null OutResolvedValue means the text was None, so callers must check the result as
// well as the object. On false the object is always null, but Buffer may already have moved, so it
// must not be used to resume parsing.
bool FObjectPropertyBase::ParseObjectPropertyValue(const FProperty* Property, UObject* OwnerObject, UClass* RequiredMetaClass, uint32 PortFlags,
	const TCHAR*& Buffer, UObject*& OutResolvedValue, FOutputDevice* ErrorText)
{
	OutResolvedValue = nullptr;
	const TCHAR* const Start = Buffer;
	FString Token;
	const TCHAR* At = FPropertyHelpers::ReadToken(Buffer, Token, true);
	if (!At)
	{
		return false;
	}
	// Any casing of None clears the reference. It is tested before any lookup, so an object with
	// that name cannot be reached by its bare name.
	if (Token.Equals(TEXT("None"), ESearchCase::IgnoreCase))
	{
		Buffer = At;
		return true;
	}
	// Without a class in the text, the search uses the required class. The token just read is then
	// the object's own name or path.
	UClass* ObjectClass = RequiredMetaClass;
	FString ObjectText = Token;
	At = SkipWhitespace(At);
	// A quote straight after the first token shows that the token was a class. For
	// Texture'/Game/A.A' the class text is Texture and ObjectText becomes /Game/A.A.
	if (*At == TEXT('\''))
	{
		// "Class'Path'", with the path optionally in double quotes.
		ObjectText.Reset();
		At = FPropertyHelpers::ReadToken(At + 1, ObjectText, true);
		// Without the closing quote the text is rejected before anything is looked up, and Buffer
		// stays where it was.
		if (!At || *At != TEXT('\''))
		{
			return false;
		}
		++At;
		ObjectClass = Cast<UClass>(StaticFindFirstObject(UClass::StaticClass(), *Token));
		if (!ObjectClass)
		{
			if (ErrorText)
			{
				ErrorText->Logf(ELogVerbosity::Warning, TEXT("%s: unresolved cast in '%s'"), *Property->GetFullName(), Start);
			}
			return false;
		}
		// The named class may narrow the required one but not leave it. Testing it here avoids a
		// lookup, and perhaps a load, of an object that could not be accepted.
		if (RequiredMetaClass && !ObjectClass->IsChildOf(RequiredMetaClass))
		{
			if (ErrorText)
			{
				ErrorText->Logf(ELogVerbosity::Warning, TEXT("%s: invalid cast in '%s'"), *Property->GetFullName(), Start);
			}
			return false;
		}
	}
	// Moved before the lookup, so this step happens even when the object turns out not to exist.
	Buffer = At;
	OutResolvedValue = FindImportedObject(Property, OwnerObject, ObjectClass, RequiredMetaClass, *ObjectText, PortFlags);
	if (!OutResolvedValue)
	{
		if (ErrorText)
		{
			ErrorText->Logf(ELogVerbosity::Warning, TEXT("%s: unresolved reference to '%s'"), *Property->GetFullName(), *ObjectText);
		}
		return false;
	}
	// Checks the object itself, whatever class the search was made with.
	if (RequiredMetaClass && !OutResolvedValue->GetClass()->IsChildOf(RequiredMetaClass))
	{
		if (ErrorText)
		{
			ErrorText->Logf(ELogVerbosity::Warning, TEXT("Invalid object '%s' specified for property '%s'"), *OutResolvedValue->GetFullName(),
				*Property->GetName());
		}
		// Cleared so that a caller cannot pick up the rejected object after a false result.
		OutResolvedValue = nullptr;
		return false;
	}
	return true;
}

const TCHAR* FObjectPropertyBase::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	UObject* Result = nullptr;
	const TCHAR* At = Buffer;
	// Works on the copy At, and the caller's Buffer is passed by value, so a failure shows only as
	// a null return.
	if (!ParseObjectPropertyValue(this, OwnerObject, GetImportMetaClass(), PortFlags, At, Result, ErrorText))
	{
		return nullptr;
	}
	// Lets a property kind add its own condition, as FClassProperty does with MetaClass. None
	// skips the test, since null has nothing to check.
	if (Result && !AcceptsImportedObject(Result))
	{
		if (ErrorText)
		{
			ErrorText->Logf(ELogVerbosity::Warning, TEXT("Invalid object '%s' specified for property '%s'"), *Result->GetFullName(), *GetName());
		}
		return nullptr;
	}
	SetObjectPropertyValue(Data, Result);
	return At;
}

// ---- Hard references and classes ----

FObjectProperty::FObjectProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UClass* InPropertyClass)
	: TFObjectPropertyBase<TObjectPtr<UObject>>(InOwner, InName,
		(EPropertyFlags)(InFlags | CPF_IsPlainOldData | CPF_NoDestructor | CPF_ZeroConstructor | CPF_HasGetValueTypeHash), InOffset, InPropertyClass)
{
}

FString FObjectProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	// For a property class written as UTexture this gives TObjectPtr<UTexture> with the flag and
	// UTexture* without it.
	return HasAnyPropertyFlags(CPF_TObjectPtr) ? FString::Printf(TEXT("TObjectPtr<%s>"), *GetPropertyClassCPPName())
											   : GetPropertyClassCPPName() + TEXT("*");
}

// The value is itself a class, so the base is given UClass as its property class; MetaClass
// separately limits which classes may be stored.
FClassProperty::FClassProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UClass* InMetaClass)
	: FObjectProperty(InOwner, InName, InFlags, InOffset, UClass::StaticClass())
	, MetaClass(InMetaClass)
{
}

FString FClassProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	// Every bit of CPF_TObjectPtrWrapper must be set to rule out TSubclassOf; a partial match
	// still gives it.
	if (HasAnyPropertyFlags(CPF_UObjectWrapper) && !HasAllPropertyFlags(CPF_TObjectPtrWrapper))
	{
		return FString::Printf(TEXT("TSubclassOf<%s>"), *ClassCPPName(MetaClass));
	}
	return FObjectProperty::GetCPPType(ExtendedTypeText, CPPExportFlags);
}

bool FClassProperty::AcceptsImportedObject(UObject* Object) const
{
	// The cast yields null for an object that is not a class, which is refused. A null MetaClass
	// admits any class, otherwise MetaClass itself and its children pass.
	const UClass* Class = Cast<UClass>(Object);
	return Class && (!MetaClass || Class->IsChildOf(MetaClass));
}

// ---- Weak and lazy references ----

FWeakObjectProperty::FWeakObjectProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UClass* InPropertyClass)
	: TFObjectPropertyBase<FWeakObjectPtr>(InOwner, InName,
		(EPropertyFlags)(InFlags | CPF_IsPlainOldData | CPF_NoDestructor | CPF_ZeroConstructor | CPF_HasGetValueTypeHash), InOffset, InPropertyClass)
{
}

FString FWeakObjectProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	return FString::Printf(HasAnyPropertyFlags(CPF_AutoWeak) ? TEXT("TAutoWeakObjectPtr<%s>") : TEXT("TWeakObjectPtr<%s>"),
		*GetPropertyClassCPPName());
}

FString FLazyObjectProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	return FString::Printf(TEXT("TLazyObjectPtr<%s>"), *GetPropertyClassCPPName());
}

// ---- Soft references ----

FString FSoftObjectProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	return FString::Printf(TEXT("TSoftObjectPtr<%s>"), *GetPropertyClassCPPName());
}

void FSoftObjectProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	const FSoftObjectPtr& Value = GetPropertyValue(PropertyValue);
	const UObject* Object = Value.Get();
	// A resolved object supplies its current path; otherwise the stored path is written, so a
	// reference to an unloaded object keeps its text.
	const FSoftObjectPath Path = Object ? FSoftObjectPath(Object) : Value.GetUniqueID();
	Path.ExportTextItem(ValueStr, Path, Parent, PortFlags, ExportRootScope);
}

bool FSoftObjectProperty::Identical(const void* A, const void* B, uint32 PortFlags) const
{
	// Comparing paths works without loading either object. A null B counts as an empty path.
	return GetPropertyValue(A).GetUniqueID() == (B ? GetPropertyValue(B).GetUniqueID() : FSoftObjectPath());
}

const TCHAR* FSoftObjectProperty::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	FSoftObjectPath Path;
	const TCHAR* At = Buffer;
	if (!Path.ImportTextItem(At, PortFlags, OwnerObject, ErrorText))
	{
		return nullptr;
	}
	// Stores the parsed path without resolving it to an object here, so the target's class is not
	// checked in this method.
	GetPropertyValue(Data) = Path;
	return At;
}

FSoftClassProperty::FSoftClassProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UClass* InMetaClass)
	: FSoftObjectProperty(InOwner, InName, InFlags, InOffset, UClass::StaticClass())
	, MetaClass(InMetaClass)
{
}

FString FSoftClassProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	return FString::Printf(TEXT("TSoftClassPtr<%s>"), *ClassCPPName(MetaClass));
}

// ---- Interfaces ----

FInterfaceProperty::FInterfaceProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UClass* InInterfaceClass)
	: TProperty<FScriptInterface, FProperty>(InOwner, InName,
		(EPropertyFlags)(InFlags | CPF_IsPlainOldData | CPF_NoDestructor | CPF_ZeroConstructor | CPF_HasGetValueTypeHash), InOffset)
	, InterfaceClass(InInterfaceClass)
{
}

FString FInterfaceProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	return FString::Printf(TEXT("TScriptInterface<I%s>"), InterfaceClass ? *InterfaceClass->GetName() : TEXT("Interface"));
}

void FInterfaceProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	const UObject* Object = GetPropertyValue(PropertyValue).GetObject();
	ValueStr += Object ? FString::Printf(TEXT("%s'%s'"), *Object->GetClass()->GetName(), *Object->GetPathName()) : FString(TEXT("None"));
}

bool FInterfaceProperty::Identical(const void* A, const void* B, uint32 PortFlags) const
{
	// Only the objects are compared; the interface pointers play no part.
	return GetPropertyValue(A).GetObject() == (B ? GetPropertyValue(B).GetObject() : nullptr);
}

const TCHAR* FInterfaceProperty::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	UObject* Object = nullptr;
	const TCHAR* At = Buffer;
	// UObject is required here because the implementing object can be of any class; the interface
	// test follows below.
	if (!FObjectPropertyBase::ParseObjectPropertyValue(this, OwnerObject, UObject::StaticClass(), PortFlags, At, Object, ErrorText))
	{
		return nullptr;
	}
	FScriptInterface& Value = GetPropertyValue(Data);
	if (!Object)
	{
		// None resets both the object and the interface pointer, and counts as a successful
		// import.
		Value = FScriptInterface();
		return At;
	}
	// The interface address is found from the object's class and stored beside the object. A null
	// InterfaceClass gives null here, so any object other than None is then refused.
	void* Interface = InterfaceClass ? Object->GetClass()->GetInterfaceAddress(Object, InterfaceClass) : nullptr;
	if (!Interface)
	{
		if (ErrorText)
		{
			ErrorText->Logf(ELogVerbosity::Warning, TEXT("%s: specified object doesn't implement the required interface class '%s': %s"),
				*GetFullName(), InterfaceClass ? *InterfaceClass->GetName() : TEXT("None"), Buffer);
		}
		return nullptr;
	}
	Value = FScriptInterface(Object, Interface);
	return At;
}
