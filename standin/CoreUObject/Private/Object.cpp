#include "UObject/Object.h"

#include "ObjectInternals.h"
#include "StandIn/Objects.h"
#include "UObject/Class.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UObjectHash.h"
#include "UObject/UnrealType.h"

#include <map>
#include <typeindex>

DEFINE_LOG_CATEGORY_STATIC(LogUObjectStandIn, Log, All);

namespace StandIn::Private
{
	namespace
	{
		struct FObjectTable
		{
			// Path (compared without case) to object.
			TMap<FString, UObject*> ByPath;
			TArray<UObject*> All;
			std::map<std::type_index, UClass*> ClassesByCppType;
			// Replaced class default objects: kept alive so old pointers stay valid.
			TArray<UObject*> Retired;
		};

		FObjectTable& Table()
		{
			static FObjectTable* Instance = new FObjectTable();
			return *Instance;
		}
	}

	std::recursive_mutex& ObjectsMutex()
	{
		static std::recursive_mutex* Mutex = new std::recursive_mutex();
		return *Mutex;
	}

	FConstructionContext& ConstructionContext()
	{
		thread_local FConstructionContext Context;
		return Context;
	}

	void FObjectAccess::SetIdentity(UObject& Object, UClass* Class, UObject* Outer, FName Name, EObjectFlags Flags)
	{
		Object.ClassPrivate = Class;
		Object.OuterPrivate = Outer;
		Object.NamePrivate = Name;
		Object.ObjectFlags = Flags;
	}

	void RegisterObject(UObject* Object)
	{
		std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
		FObjectTable& T = Table();
		T.All.Add(Object);
		if (!Object->GetFName().IsNone())
		{
			T.ByPath.Add(Object->GetPathName(), Object);
		}
	}

	void UnregisterObject(UObject* Object)
	{
		std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
		FObjectTable& T = Table();
		T.All.RemoveSingleSwap(Object);
		if (!Object->GetFName().IsNone())
		{
			const FString Path = Object->GetPathName();
			if (UObject** Found = T.ByPath.Find(Path); Found && *Found == Object)
			{
				T.ByPath.Remove(Path);
			}
		}
	}

	void RegisterCppType(const std::type_info& CppType, UClass* Class)
	{
		std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
		Table().ClassesByCppType[std::type_index(CppType)] = Class;
	}

	UObject* ConstructWithContext(UClass* Class, UObject* Outer, FName Name, EObjectFlags Flags)
	{
		if (!Class || !Class->ClassConstructor)
		{
			return nullptr;
		}
		FConstructionContext& Context = ConstructionContext();
		const FConstructionContext Saved = Context;
		Context = FConstructionContext{Class, Outer, Name, Flags, true};
		UObject* Object = Class->ClassConstructor();
		Context = Saved;
		return Object;
	}

	TArray<UObject*> AllObjectsSnapshot()
	{
		std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
		return Table().All;
	}

	UObject* FindByPath(const FString& Path)
	{
		std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
		UObject** Found = Table().ByPath.Find(Path);
		return Found ? *Found : nullptr;
	}

	void RetireObject(UObject* Object)
	{
		std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
		FObjectTable& T = Table();
		T.All.RemoveSingleSwap(Object);
		const FString Path = Object->GetPathName();
		if (UObject** Found = T.ByPath.Find(Path); Found && *Found == Object)
		{
			T.ByPath.Remove(Path);
		}
		T.Retired.Add(Object);
	}
}

using namespace StandIn::Private;

UObject::UObject()
{
	InitFromConstruction();
}

UObject::UObject(const FObjectInitializer& ObjectInitializer)
{
	InitFromConstruction();
}

void UObject::InitFromConstruction()
{
	FConstructionContext& Context = ConstructionContext();
	if (!Context.bActive)
	{
		return;
	}
	ClassPrivate = Context.Class;
	OuterPrivate = Context.Outer;
	NamePrivate = Context.Name;
	ObjectFlags = Context.Flags;
	// Only the outermost object of a construction takes the context; objects its constructor makes do not.
	Context.bActive = false;
	RegisterObject(this);
}

UObject::~UObject()
{
	UnregisterObject(this);
}

UClass* UObject::GetClass() const
{
	if (!ClassPrivate)
	{
		ClassPrivate = StandIn::FindClassForCppType(typeid(*this));
	}
	return ClassPrivate;
}

UPackage* UObject::GetPackage() const
{
	const UObject* Top = this;
	while (Top->GetOuter())
	{
		Top = Top->GetOuter();
	}
	return Cast<UPackage>(const_cast<UObject*>(Top));
}

FString UObject::GetPathName(const UObject* StopOuter) const
{
	if (this == StopOuter)
	{
		return FString();
	}
	if (!OuterPrivate || OuterPrivate == StopOuter)
	{
		return GetName();
	}
	const FString OuterPath = OuterPrivate->GetPathName(StopOuter);
	// Objects directly in a package use '.', sub-objects of those use ':'.
	// Packages are the outermost objects; checking that avoids asking for classes while they are built.
	const bool bOuterIsPackage = OuterPrivate->GetOuter() == nullptr;
	const bool bOuterOuterIsPackage = OuterPrivate->GetOuter() && OuterPrivate->GetOuter()->GetOuter() == nullptr;
	const TCHAR* Delimiter = (!bOuterIsPackage && bOuterOuterIsPackage) ? TEXT(":") : TEXT(".");
	return OuterPath + Delimiter + GetName();
}

FString UObject::GetFullName() const
{
	const UClass* Class = GetClass();
	return (Class ? Class->GetName() : FString(TEXT("None"))) + TEXT(" ") + GetPathName();
}

bool UObject::IsA(const UClass* SomeBase) const
{
	const UClass* Class = GetClass();
	return Class && SomeBase && Class->IsChildOf(SomeBase);
}

void UObject::PostInitProperties()
{
}

#if WITH_EDITOR
void UObject::PostEditChange()
{
	FPropertyChangedEvent Event(nullptr);
	PostEditChangeProperty(Event);
}

void UObject::PostEditChangeProperty(FPropertyChangedEvent& PropertyChangedEvent)
{
}

bool UObject::CanEditChange(const FProperty* InProperty) const
{
	return InProperty && !InProperty->HasAnyPropertyFlags(CPF_EditConst);
}
#endif

UFunction* UObject::FindFunction(FName InName) const
{
	const UClass* Class = GetClass();
	return Class ? Class->FindFunctionByName(InName) : nullptr;
}

UFunction* UObject::FindFunctionChecked(FName InName) const
{
	UFunction* Function = FindFunction(InName);
	check(Function);
	return Function;
}

void UObject::ProcessEvent(UFunction* Function, void* Parms)
{
	if (!Function || !Function->NativeInvoke)
	{
		return;
	}
	if (Parms || Function->ParmsSize == 0)
	{
		Function->NativeInvoke(this, Parms);
		return;
	}
	// Called without a parameter block: give the function default-initialised parameters.
	TArray<uint8> Block;
	const int32 Alignment = FMath::Max(1, Function->GetMinAlignment());
	Block.SetNumZeroed(Function->ParmsSize + Alignment);
	uint8* Aligned = Block.GetData() + ((Alignment - ((UPTRINT)Block.GetData() % Alignment)) % Alignment);
	for (TFieldIterator<FProperty> It(Function); It; ++It)
	{
		It->InitializeValue_InContainer(Aligned);
	}
	Function->NativeInvoke(this, Aligned);
	for (TFieldIterator<FProperty> It(Function); It; ++It)
	{
		It->DestroyValue_InContainer(Aligned);
	}
}

// ---- Class default objects ----

UObject* UClass::GetDefaultObject(bool bCreateIfNeeded) const
{
	if (ClassDefaultObject || !bCreateIfNeeded)
	{
		return ClassDefaultObject;
	}
	std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
	if (ClassDefaultObject)
	{
		return ClassDefaultObject;
	}
	UClass* Self = const_cast<UClass*>(this);
	if (UClass* Super = GetSuperClass())
	{
		Super->GetDefaultObject(true);
	}
	UObject* Object = ConstructWithContext(Self, GetOuter(), GetDefaultObjectName(), (EObjectFlags)(RF_ClassDefaultObject | RF_Public));
	if (!Object)
	{
		return nullptr;
	}
	// Published before config and PostInitProperties so they may reach the default object themselves.
	Self->ClassDefaultObject = Object;
	if (HasAnyClassFlags(CLASS_Config))
	{
		Object->LoadConfig();
	}
	Object->PostInitProperties();
	return Object;
}

namespace StandIn
{
	UObject* RecreateClassDefaultObject(UClass* Class)
	{
		std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
		if (UObject* Old = Class->ClassDefaultObject)
		{
			RetireObject(Old);
			Class->ClassDefaultObject = nullptr;
		}
		return Class->GetDefaultObject(true);
	}

	void DestroyObject(UObject* Object)
	{
		if (!Object || Object->HasAnyFlags(RF_ClassDefaultObject) || Object->IsA(UField::StaticClass()) || Object->IsA(UPackage::StaticClass()))
		{
			return;
		}
		Object->BeginDestroy();
		delete Object;
	}

	UClass* FindClassForCppType(const std::type_info& CppType)
	{
		std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
		const auto& Classes = Table().ClassesByCppType;
		const auto Found = Classes.find(std::type_index(CppType));
		return Found == Classes.end() ? nullptr : Found->second;
	}
}

// ---- Globals ----

const FObjectInitializer& FObjectInitializer::Get()
{
	static const FObjectInitializer Empty(nullptr, nullptr);
	return Empty;
}

UPackage* CreatePackage(const TCHAR* PackageName)
{
	std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
	if (UPackage* Existing = FindPackage(nullptr, PackageName))
	{
		return Existing;
	}
	FConstructionContext& Context = ConstructionContext();
	const FConstructionContext Saved = Context;
	Context = FConstructionContext{nullptr, nullptr, FName(PackageName), RF_Public, true};
	UPackage* Package = new UPackage();
	Context = Saved;
	return Package;
}

UPackage* FindPackage(UObject* InOuter, const TCHAR* PackageName)
{
	UObject* Found = FindByPath(PackageName);
	return Found && !Found->GetOuter() ? static_cast<UPackage*>(Found) : nullptr;
}

UPackage* GetTransientPackage()
{
	static UPackage* Transient = CreatePackage(TEXT("/Engine/Transient"));
	return Transient;
}

namespace
{
	bool ClassMatches(const UObject* Object, const UClass* Class, bool bExactClass)
	{
		if (!Class)
		{
			return true;
		}
		return bExactClass ? Object->GetClass() == Class : Object->IsA(Class);
	}
}

UObject* StaticFindObject(UClass* Class, UObject* InOuter, const TCHAR* Name, bool ExactClass)
{
	if (!Name || !*Name)
	{
		return nullptr;
	}
	FString Path(Name);
	if (InOuter)
	{
		const bool bOuterIsPackage = InOuter->GetOuter() == nullptr;
		Path = InOuter->GetPathName() + (bOuterIsPackage ? TEXT(".") : TEXT(":")) + Path;
	}
	else if (!Path.Contains(TEXT("/")))
	{
		return StaticFindFirstObject(Class, Name);
	}
	UObject* Found = FindByPath(Path);
	if (!Found && InOuter && InOuter->GetOuter())
	{
		Found = FindByPath(InOuter->GetPathName() + TEXT(".") + Name);
	}
	return Found && ClassMatches(Found, Class, ExactClass) ? Found : nullptr;
}

UObject* StaticFindObject(UClass* Class, const FString& PathName, bool ExactClass)
{
	return StaticFindObject(Class, nullptr, *PathName, ExactClass);
}

UObject* StaticFindObjectFast(UClass* Class, UObject* InOuter, FName InName, bool ExactClass)
{
	return StaticFindObject(Class, InOuter, *InName.ToString(), ExactClass);
}

UObject* StaticFindFirstObject(UClass* Class, const TCHAR* Name)
{
	const FString Wanted(Name);
	if (Wanted.Contains(TEXT("/")))
	{
		return StaticFindObject(Class, nullptr, Name);
	}
	for (UObject* Object : AllObjectsSnapshot())
	{
		if (Object->GetName().Equals(Wanted, ESearchCase::IgnoreCase) && ClassMatches(Object, Class, false))
		{
			return Object;
		}
	}
	return nullptr;
}

FName MakeUniqueObjectName(UObject* Outer, const UClass* Class, FName BaseName)
{
	const FString Base = BaseName.IsNone() ? (Class ? Class->GetName() : FString(TEXT("Object"))) : BaseName.ToString();
	static std::atomic<int32> Counter{0};
	for (;;)
	{
		const FString Candidate = FString::Printf(TEXT("%s_%d"), *Base, Counter++);
		if (!StaticFindObject(nullptr, Outer, *Candidate))
		{
			return FName(*Candidate);
		}
	}
}

UObject* StaticConstructObject(UClass* Class, UObject* InOuter, FName Name, EObjectFlags SetFlags)
{
	if (!Class)
	{
		return nullptr;
	}
	std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
	UObject* Outer = InOuter ? InOuter : GetTransientPackage();
	if (Name.IsNone())
	{
		Name = MakeUniqueObjectName(Outer, Class);
	}
	UObject* Default = Class->GetDefaultObject(true);
	UObject* Object = ConstructWithContext(Class, Outer, Name, SetFlags);
	if (!Object)
	{
		UE_LOG(LogUObjectStandIn, Error, TEXT("Cannot construct an object of class %s (abstract or not constructible)"), *Class->GetName());
		return nullptr;
	}
	// New objects start from the class default object's values, as the engine's archetype copy does.
	if (Default)
	{
		for (FProperty* Property = Class->PropertyLink; Property; Property = Property->PropertyLinkNext)
		{
			Property->CopyCompleteValue_InContainer(Object, Default);
		}
	}
	Object->PostInitProperties();
	return Object;
}

void GetDerivedClasses(const UClass* ClassToLookFor, TArray<UClass*>& Results, bool bRecursive)
{
	for (UObject* Object : AllObjectsSnapshot())
	{
		UClass* Class = Cast<UClass>(Object);
		if (!Class || Class == ClassToLookFor)
		{
			continue;
		}
		if (bRecursive ? Class->IsChildOf(ClassToLookFor) : Class->GetSuperClass() == ClassToLookFor)
		{
			Results.Add(Class);
		}
	}
}

void GetObjectsOfClass(const UClass* ClassToLookFor, TArray<UObject*>& Results, bool bIncludeDerivedClasses, EObjectFlags ExcludeFlags)
{
	for (UObject* Object : AllObjectsSnapshot())
	{
		if (Object->HasAnyFlags(ExcludeFlags))
		{
			continue;
		}
		if (bIncludeDerivedClasses ? Object->IsA(ClassToLookFor) : Object->GetClass() == ClassToLookFor)
		{
			Results.Add(Object);
		}
	}
}

namespace StandIn::Private
{
	bool IsObjectAlive(const UObject* Object)
	{
		std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
		return Table().All.Contains(const_cast<UObject*>(Object)) || Table().Retired.Contains(const_cast<UObject*>(Object));
	}
}
