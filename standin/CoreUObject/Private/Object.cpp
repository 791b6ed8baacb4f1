/*
 * Keeps a process-wide table of live objects and builds creation, naming, lookup, renaming, dirty
 * marking and class default objects on it. Creation settles the name, makes sure of the class
 * default object, hands the identity to the UObject constructor through a thread-local context,
 * copies the default's values and ends with PostInitProperties. The table is keyed by full path,
 * so an object has to leave it before its name or outer changes and enter it again afterwards. One
 * recursive mutex guards the table, and several functions call each other while holding it.
 * Searches walk a copy of the object list, so creating objects during a walk does not disturb it.
 */
#include "UObject/Object.h"

#include "Misc/ITransaction.h"
#include "ObjectInternals.h"
#include "StandIn/Objects.h"
#include "StandIn/PackageFiles.h"
#include "UObject/AssetRegistryTagsContext.h"
#include "UObject/Class.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UObjectHash.h"
#include "UObject/UnrealType.h"

#include <atomic>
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
			// Includes unnamed objects, which ByPath leaves out. Removal swaps the last element
			// into the gap, so the order is not reliably that of creation.
			TArray<UObject*> All;
			std::map<std::type_index, UClass*> ClassesByCppType;
			// Replaced class default objects: kept alive so old pointers stay valid.
			TArray<UObject*> Retired;
		};

		FObjectTable& Table()
		{
			// Allocated on first use and never deleted, so objects destroyed during static
			// destruction can still unregister.
			static FObjectTable* Instance = new FObjectTable();
			return *Instance;
		}
	}

	std::recursive_mutex& ObjectsMutex()
	{
		// Recursive because default object creation holds it while constructors register objects
		// and may create others. Never deleted, for the same reason as the table.
		static std::recursive_mutex* Mutex = new std::recursive_mutex();
		return *Mutex;
	}

	FConstructionContext& ConstructionContext()
	{
		// One context per thread, so a construction on one thread cannot hand its identity to an
		// object made on another.
		thread_local FConstructionContext Context;
		return Context;
	}

	// Incremented before use, so the first serial is 1 and 0 is left to mean no object.
	std::atomic<uint64> GConstructionSerial{0};
	// A depth and not a flag, so that leaving an inner scope (2 to 1) does not end the loading
	// state of the outer one.
	thread_local int32 GLoadingDepth = 0;

	FLoadingScope::FLoadingScope()
	{
		++GLoadingDepth;
	}

	FLoadingScope::~FLoadingScope()
	{
		--GLoadingDepth;
	}

	bool IsLoadingOnThisThread()
	{
		return GLoadingDepth > 0;
	}

	// Builds the path an object would have before it exists or moves. The result must equal what
	// GetPathName gives afterwards, since lookups by this path search keys made by that method.
	FString MakeObjectPath(const UObject* Outer, FName Name)
	{
		if (!Outer)
		{
			return Name.ToString();
		}
		// True when Outer sits directly in a package. In package /Game/A this gives /Game/A.Hero,
		// then /Game/A.Hero:Mesh, then /Game/A.Hero:Mesh.Tip.
		const bool bOuterIsTopLevel = Outer->GetOuter() && !Outer->GetOuter()->GetOuter();
		return Outer->GetPathName() + (bOuterIsTopLevel ? TEXT(":") : TEXT(".")) + Name.ToString();
	}

	// Writes the fields without touching the table. An object that is already registered would
	// stay listed under its old path.
	void FObjectAccess::SetIdentity(UObject& Object, UClass* Class, UObject* Outer, FName Name, EObjectFlags Flags)
	{
		Object.ClassPrivate = Class;
		Object.OuterPrivate = Outer;
		Object.NamePrivate = Name;
		Object.ObjectFlags = Flags;
	}

	// The key is computed here, so name and outers must be final. If another object already has
	// the path, the newer one takes the map entry and both stay in the full list.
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

	// Recomputes the path from the current name and outers, so it must run before either changes
	// and while the outers still exist.
	void UnregisterObject(UObject* Object)
	{
		std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
		FObjectTable& T = Table();
		T.All.RemoveSingleSwap(Object);
		if (!Object->GetFName().IsNone())
		{
			const FString Path = Object->GetPathName();
			// The entry may belong to a newer object registered under the same path; that one must
			// stay findable.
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

	// Class constructors take no identity arguments, so class, outer, name and flags travel in the
	// thread's context, where InitFromConstruction picks them up.
	UObject* ConstructWithContext(UClass* Class, UObject* Outer, FName Name, EObjectFlags Flags)
	{
		if (!Class || !Class->ClassConstructor)
		{
			return nullptr;
		}
		FConstructionContext& Context = ConstructionContext();
		// Constructors may create sub-objects and so re-enter this function. Restoring the saved
		// context gives the outer construction its own back, already marked inactive.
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

	// Takes a default object out of lookups and frees its path for the replacement. IsObjectAlive
	// still accepts it, because it moves to the retired list and is not deleted.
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
	// The initializer is not read; identity comes from the context, as in the default constructor.
	InitFromConstruction();
}

void UObject::InitFromConstruction()
{
	FConstructionContext& Context = ConstructionContext();
	// An object made outside ConstructWithContext or CreatePackage gets no identity here and never
	// enters the table. GetClass can still find its class from the C++ type.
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
	// A later object at a reused address gets a different serial, which lets IsObjectAlive tell
	// the two apart.
	ConstructionSerial = ++GConstructionSerial;
	// Runs before the constructors of derived classes, so from here on a path lookup already finds
	// the object.
	RegisterObject(this);
}

UObject::~UObject()
{
	UnregisterObject(this);
}

UClass* UObject::GetClass() const
{
	// Packages are created without a class, so the first call looks it up by C++ type and caches
	// it. During construction typeid names the class whose constructor is running, so a call made
	// too early could cache a base class. An unregistered type yields null and is looked up again
	// next time.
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
	// Null if the outermost object is not a package.
	return Cast<UPackage>(const_cast<UObject*>(Top));
}

// Builds the path from the outermost object inwards, leaving out StopOuter and all above it. For
// Mesh inside /Game/A.Hero with the package as StopOuter, Hero returns just its name and the
// result is Hero:Mesh.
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
	// Objects directly in a package use '.', sub-objects of those ':', deeper ones '.' again.
	// Packages are the outermost objects; checking that avoids asking for classes while they are built.
	const bool bOuterIsTopLevel = OuterPrivate->GetOuter() && !OuterPrivate->GetOuter()->GetOuter();
	return OuterPrivate->GetPathName(StopOuter) + (bOuterIsTopLevel ? TEXT(":") : TEXT(".")) + GetName();
}

FString UObject::GetFullName() const
{
	const UClass* Class = GetClass();
	return (Class ? Class->GetName() : FString(TEXT("None"))) + TEXT(" ") + GetPathName();
}

bool UObject::IsA(const UClass* SomeBase) const
{
	const UClass* Class = GetClass();
	// A missing class on either side counts as no match.
	return Class && SomeBase && Class->IsChildOf(SomeBase);
}

void UObject::PostInitProperties()
{
}

bool UObject::IsIn(const UObject* SomeOuter) const
{
	// Starts at the outer, so an object is not in itself. Rename relies on that and adds the
	// object separately.
	for (const UObject* Outer = OuterPrivate; Outer; Outer = Outer->GetOuter())
	{
		if (Outer == SomeOuter)
		{
			return true;
		}
	}
	return false;
}

UObject* UObject::GetTypedOuter(UClass* Target) const
{
	for (UObject* Outer = OuterPrivate; Outer; Outer = Outer->GetOuter())
	{
		if (Outer->IsA(Target))
		{
			return Outer;
		}
	}
	return nullptr;
}

// Asks each outer in turn until an override answers. A class default object, or an object without
// an outer, ends the walk with null.
UWorld* UObject::GetWorld() const
{
	if (HasAnyFlags(RF_ClassDefaultObject) || !OuterPrivate)
	{
		return nullptr;
	}
	return OuterPrivate->GetWorld();
}

bool UObject::IsAsset() const
{
	if (HasAnyFlags((EObjectFlags)(RF_Transient | RF_ClassDefaultObject)) || !HasAnyFlags(RF_Public) || IsGarbage())
	{
		return false;
	}
	// Only an object directly inside a package can be an asset; the sub-object /Game/A.Hero:Mesh
	// cannot.
	const UPackage* Package = OuterPrivate && !OuterPrivate->GetOuter() ? Cast<UPackage>(OuterPrivate) : nullptr;
	return Package && Package != GetTransientPackage() && !Package->HasAnyFlags(RF_Transient)
		&& !Package->HasAnyPackageFlags(PKG_CompiledIn);
}

bool UObject::Rename(const TCHAR* InName, UObject* NewOuter, ERenameFlags Flags)
{
	UObject* const TargetOuter = NewOuter ? NewOuter : OuterPrivate;
	// A null or empty name asks for a fresh unique one, even if the outer stays the same.
	const FName NewName = (InName && *InName) ? FName(InName) : MakeUniqueObjectName(TargetOuter, GetClass());
	if (NewName == NamePrivate && TargetOuter == OuterPrivate)
	{
		return true;
	}
	// Moving an object into itself or its own contents would close the chain of outers into a
	// loop, and every walk up the chain would then run forever.
	if (TargetOuter && (TargetOuter == this || TargetOuter->IsIn(this)))
	{
		return false;
	}
	UObject* Existing = FindByPath(MakeObjectPath(TargetOuter, NewName));
	if (Existing && Existing != this && !Existing->IsGarbage())
	{
		if (Flags & REN_Test)
		{
			return false;
		}
		UE_LOG(LogUObjectStandIn, Fatal, TEXT("Renaming an object (%s) on top of an existing object (%s) is not allowed"), *GetFullName(),
			*Existing->GetFullName());
	}
	// A test run has its answer by now and must leave before the first change.
	if (Flags & REN_Test)
	{
		return true;
	}
	if (Existing && Existing != this)
	{
		// A garbage object gives its name up, as the engine's collector would have freed it.
		Existing->Rename(nullptr, GetTransientPackage(), REN_DoNotDirty | REN_NonTransactional);
	}
	// Dirties the package the object is leaving; the same call after the move dirties the one it
	// has entered.
	if (!(Flags & REN_DoNotDirty))
	{
		MarkPackageDirty();
	}

	std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
	TArray<UObject*> Moved;
	Moved.Add(this);
	// The paths of nested objects contain this object's name, so they need new keys too: renaming
	// Hero to Villain turns /Game/A.Hero:Mesh into /Game/A.Villain:Mesh.
	for (UObject* Object : AllObjectsSnapshot())
	{
		if (Object->IsIn(this))
		{
			Moved.Add(Object);
		}
	}
	// All of them must leave the table before the name and outer change, because the old keys are
	// computed from the old values.
	for (UObject* Object : Moved)
	{
		UnregisterObject(Object);
	}
	NamePrivate = NewName;
	OuterPrivate = TargetOuter;
	for (UObject* Object : Moved)
	{
		RegisterObject(Object);
	}

	if (!(Flags & REN_DoNotDirty))
	{
		MarkPackageDirty();
	}
	return true;
}

// Returns true only when the object was saved into the open transaction; marking the package dirty
// does not count.
bool UObject::Modify(bool bAlwaysMarkDirty)
{
	const UPackage* Package = GetPackage();
	// Objects in compiled or script packages are not recorded, except those of config classes,
	// whose default objects live in such packages and can be edited as settings.
	if (Package && Package->HasAnyPackageFlags(PKG_CompiledIn | PKG_ContainsScript)
		&& !(GetClass() && GetClass()->HasAnyClassFlags((EClassFlags)(CLASS_Config | CLASS_DefaultConfig))))
	{
		return false;
	}
	// While an undo or redo is being applied nothing is recorded, so restoring state does not add
	// to the transaction.
	if (GUndo && !GIsTransacting && HasAnyFlags(RF_Transactional))
	{
		if (bAlwaysMarkDirty)
		{
			MarkPackageDirty();
		}
		GUndo->SaveObject(this);
		return true;
	}
	if (bAlwaysMarkDirty)
	{
		MarkPackageDirty();
	}
	return false;
}

bool UObject::MarkPackageDirty() const
{
	UPackage* Package = GetPackage();
	if (!Package || Package == GetTransientPackage() || Package->HasAnyFlags(RF_Transient) || Package->HasAnyPackageFlags(PKG_CompiledIn)
		|| IsLoadingOnThisThread())
	{
		return false;
	}
	const bool bWasDirty = Package->IsDirty();
	Package->SetDirtyFlag(true);
	// Sent on each successful call, even if the package was dirty already; the second argument
	// lets listeners pick out the first change.
	UPackage::PackageMarkedDirtyEvent.Broadcast(Package, bWasDirty);
	return true;
}

void UObject::MarkAsGarbage()
{
	// Only a flag: the object stays in the table and keeps its path until it is renamed or
	// destroyed. Searches by name or class skip it.
	SetFlags(RF_MirroredGarbage);
}

void UObject::ClearGarbage()
{
	ClearFlags(RF_MirroredGarbage);
}

UObject* UObject::CreateDefaultSubobject(FName SubobjectFName, UClass* ReturnType, UClass* ClassToCreateByDefault, bool bIsRequired, bool bIsTransient)
{
	UClass* Class = ClassToCreateByDefault ? ClassToCreateByDefault : ReturnType;
	// Of the owner's flags only these two pass to the sub-object; the owner's default-object flag,
	// for one, must not.
	EObjectFlags Flags = (EObjectFlags)(RF_DefaultSubObject | (ObjectFlags & (RF_Public | RF_Transactional)));
	// Sub-objects of a default object or archetype serve as templates themselves.
	if (HasAnyFlags((EObjectFlags)(RF_ClassDefaultObject | RF_ArchetypeObject)))
	{
		Flags |= (EObjectFlags)(RF_ArchetypeObject | RF_Public);
	}
	if (bIsTransient)
	{
		Flags |= RF_Transient;
	}
	return StaticConstructObject(Class, this, SubobjectFName, Flags);
}

void UObject::GetAssetRegistryTags(FAssetRegistryTagsContext Context) const
{
	// The iterator also covers inherited properties, so searchable members of parent classes get a
	// tag.
	for (TFieldIterator<FProperty> It(GetClass()); It; ++It)
	{
		if (It->HasAnyPropertyFlags(CPF_AssetRegistrySearchable))
		{
			FString Value;
			It->ExportText_InContainer(0, Value, this, nullptr, const_cast<UObject*>(this), PPF_None);
			Context.AddTag(FAssetRegistryTag(It->GetFName(), Value, FAssetRegistryTag::TT_Alphabetical));
		}
	}
}

#if WITH_EDITOR
void UObject::PostEditChange()
{
	// A null property means that the object as a whole changed, so overrides must cope with an
	// event that names no property.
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
	// A function without a native body is ignored without a message, and Parms stays as it was.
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
	// At least 1, since the padding below is computed modulo this value.
	const int32 Alignment = FMath::Max(1, Function->GetMinAlignment());
	// The extra Alignment bytes leave room to move the start forward and still fit ParmsSize.
	Block.SetNumZeroed(Function->ParmsSize + Alignment);
	// With alignment 16, an address 8 past a boundary gets (16 - 8) % 16 = 8 bytes of padding. The
	// outer modulo turns 16 into 0 for an address that is already aligned.
	uint8* Aligned = Block.GetData() + ((Alignment - ((UPTRINT)Block.GetData() % Alignment)) % Alignment);
	for (TFieldIterator<FProperty> It(Function); It; ++It)
	{
		It->InitializeValue_InContainer(Aligned);
	}
	Function->NativeInvoke(this, Aligned);
	// The block is raw bytes to the array, so values that own memory, such as strings, must be
	// destroyed by hand. Anything the function returned in it is lost.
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
	// Another thread may have created the object while this one waited for the lock.
	if (ClassDefaultObject)
	{
		return ClassDefaultObject;
	}
	UClass* Self = const_cast<UClass*>(this);
	// The parent's default object is created first, so it exists by the time this class's
	// constructor runs.
	if (UClass* Super = GetSuperClass())
	{
		Super->GetDefaultObject(true);
	}
	// Built directly, because StaticConstructObject would ask for the default object again and
	// never finish. No values are copied from the parent's default object, so inherited values
	// come from the C++ constructors.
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
	// The old object must give up its path first, as the new one registers under the same name.
	// Objects created earlier keep the values they have.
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
		// Fields, packages and class default objects are left alone, as classes and other objects
		// refer to them.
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
		// The match is on the exact C++ type: an unregistered subclass is not found through its
		// registered base.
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
	if (UPackage* Existing = PackageName && *PackageName ? FindPackage(nullptr, PackageName) : nullptr)
	{
		return Existing;
	}
	FConstructionContext& Context = ConstructionContext();
	const FConstructionContext Saved = Context;
	// Without a name the package becomes /Temp/Untitled_ plus a number.
	const FString Name = (PackageName && *PackageName) ? FString(PackageName) : MakeUniqueObjectName(nullptr, UPackage::StaticClass(), FName(TEXT("/Temp/Untitled"))).ToString();
	// The class stays null here; GetClass fills it in from the C++ type on first use.
	Context = FConstructionContext{nullptr, nullptr, FName(*Name), RF_Public, true};
	UPackage* Package = new UPackage();
	Context = Saved;
	// The flag for script packages is what keeps MarkPackageDirty and IsAsset from treating their
	// contents as editable assets.
	Package->SetPackageFlags(Name.StartsWith(TEXT("/Script/")) ? PKG_CompiledIn : PKG_NewlyCreated);
	return Package;
}

UPackage* FindPackage(UObject* InOuter, const TCHAR* PackageName)
{
	UObject* Found = PackageName ? FindByPath(PackageName) : nullptr;
	// The cast rests on packages being the only registered objects without an outer;
	// StaticConstructObject keeps to this by putting objects without one into the transient
	// package.
	return Found && !Found->GetOuter() && !Found->IsGarbage() ? static_cast<UPackage*>(Found) : nullptr;
}

UPackage* GetTransientPackage()
{
	static UPackage* Transient = []() {
		UPackage* Package = CreatePackage(TEXT("/Engine/Transient"));
		Package->SetFlags(RF_Transient);
		Package->ClearPackageFlags(PKG_NewlyCreated);
		return Package;
	}();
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
		// With an outer given, Name is a single name directly inside it and not a path.
		Path = MakeObjectPath(InOuter, FName(Name));
	}
	else if (!Path.Contains(TEXT("/")))
	{
		// Only names without a slash go there, and that function sends only names with a slash
		// back here, so the two cannot call each other endlessly.
		return StaticFindFirstObject(Class, Name);
	}
	UObject* Found = FindByPath(Path);
	return Found && !Found->IsGarbage() && ClassMatches(Found, Class, ExactClass) ? Found : nullptr;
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
	// A linear walk; if several objects share the name, the one that stands first in the table
	// wins.
	for (UObject* Object : AllObjectsSnapshot())
	{
		if (!Object->IsGarbage() && Object->GetName().Equals(Wanted, ESearchCase::IgnoreCase) && ClassMatches(Object, Class, false))
		{
			return Object;
		}
	}
	return nullptr;
}

FName MakeUniqueObjectName(UObject* Outer, const UClass* Class, FName BaseName)
{
	const FString Base = BaseName.IsNone() ? (Class ? Class->GetName() : FString(TEXT("Object"))) : BaseName.ToString();
	// Shared by all names and classes and never reset, so numbers are not consecutive per name:
	// Hero_0 may be followed by Mesh_1.
	static std::atomic<int32> Counter{0};
	for (;;)
	{
		const FString Candidate = FString::Printf(TEXT("%s_%d"), *Base, Counter++);
		// Garbage objects still hold their path and count as taken.
		if (!FindByPath(MakeObjectPath(Outer, FName(*Candidate))))
		{
			return FName(*Candidate);
		}
	}
}

namespace
{
	// A class default object's component pointer names the default object's own sub-object; the new object
	// gets its own sub-object of that name instead (the engine's sub-object instancing).
	void CopyFromDefault(UObject* Object, UObject* Default)
	{
		for (FProperty* Property = Object->GetClass()->PropertyLink; Property; Property = Property->PropertyLinkNext)
		{
			const FObjectPropertyBase* ObjectProperty = CastField<FObjectPropertyBase>(Property);
			if (ObjectProperty && Property->HasAnyPropertyFlags(CPF_InstancedReference))
			{
				const UObject* DefaultValue = ObjectProperty->GetObjectPropertyValue(Property->ContainerPtrToValuePtr<void>(Default));
				// Only pointers to the default's own sub-objects are redirected; a pointer to
				// anything else is copied as it is.
				if (DefaultValue && DefaultValue->GetOuter() == Default)
				{
					// Found by name, so the new object's constructor must have created the
					// sub-object already. If it did not, the pointer becomes null.
					UObject* Own = FindByPath(MakeObjectPath(Object, DefaultValue->GetFName()));
					ObjectProperty->SetObjectPropertyValue(Property->ContainerPtrToValuePtr<void>(Object), Own);
					continue;
				}
			}
			// Overwrites what the constructor set, so values the default object loaded from config
			// reach the new object.
			Property->CopyCompleteValue_InContainer(Object, Default);
		}
	}
}

UObject* StaticConstructObject(UClass* Class, UObject* InOuter, FName Name, EObjectFlags SetFlags)
{
	if (!Class)
	{
		return nullptr;
	}
	// Held for the whole creation, so that no other thread can take the name between the check and
	// the registration.
	std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
	UObject* Outer = InOuter ? InOuter : GetTransientPackage();
	if (Name.IsNone())
	{
		Name = MakeUniqueObjectName(Outer, Class);
	}
	else if (UObject* Existing = FindByPath(MakeObjectPath(Outer, Name)))
	{
		if (!Existing->IsGarbage())
		{
			// The engine would rebuild the old object in place; the stand-in refuses instead.
			UE_LOG(LogUObjectStandIn, Error, TEXT("Cannot create %s %s: an object of that name already exists (%s)"), *Class->GetName(),
				*MakeObjectPath(Outer, Name), *Existing->GetFullName());
			return nullptr;
		}
		// Moves the garbage object away under a new unique name, which frees this path.
		Existing->Rename(nullptr, GetTransientPackage(), REN_DoNotDirty | REN_NonTransactional);
	}
	// Must come before the construction, since the finished default object is the source of the
	// copy below.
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
		CopyFromDefault(Object, Default);
	}
	// Comes after the copy, so overrides see the default values and their own changes are not
	// overwritten.
	Object->PostInitProperties();
	return Object;
}

void GetDerivedClasses(const UClass* ClassToLookFor, TArray<UClass*>& Results, bool bRecursive)
{
	for (UObject* Object : AllObjectsSnapshot())
	{
		UClass* Class = Cast<UClass>(Object);
		// IsChildOf also holds for the class itself, hence the separate test. Results is added to,
		// not emptied first.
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
		if (Object->HasAnyFlags(ExcludeFlags) || Object->IsGarbage())
		{
			continue;
		}
		if (bIncludeDerivedClasses ? Object->IsA(ClassToLookFor) : Object->GetClass() == ClassToLookFor)
		{
			Results.Add(Object);
		}
	}
}

void GetObjectsWithOuter(const UObject* Outer, TArray<UObject*>& Results, bool bIncludeNestedObjects, EObjectFlags ExclusionFlags)
{
	ForEachObjectWithOuter(Outer, [&Results](UObject* Object) { Results.Add(Object); }, bIncludeNestedObjects, ExclusionFlags);
}

void ForEachObjectWithOuter(const UObject* Outer, TFunctionRef<void(UObject*)> Operation, bool bIncludeNestedObjects, EObjectFlags ExclusionFlags)
{
	if (!Outer)
	{
		return;
	}
	// Operation runs over a copy of the list and without the table lock being taken here. Objects
	// it creates are not visited, and it must not destroy objects still to come.
	for (UObject* Object : AllObjectsSnapshot())
	{
		if (Object->HasAnyFlags(ExclusionFlags) || Object->IsGarbage())
		{
			continue;
		}
		if (bIncludeNestedObjects ? Object->IsIn(Outer) : Object->GetOuter() == Outer)
		{
			Operation(Object);
		}
	}
}

void GetObjectsWithPackage(const UPackage* Package, TArray<UObject*>& Results, bool bIncludeNestedObjects, EObjectFlags ExclusionFlags)
{
	GetObjectsWithOuter(Package, Results, bIncludeNestedObjects, ExclusionFlags);
}

namespace StandIn
{
	uint64 GetConstructionSerial(const UObject* Object)
	{
		return Object ? FObjectAccess::Serial(*Object) : 0;
	}

	uint64 GetLastConstructionSerial()
	{
		return GConstructionSerial.load();
	}
}

namespace StandIn::Private
{
	// Compares addresses without reading through the pointer, so it can be asked about an object
	// that has been deleted. Retired default objects count as alive.
	bool IsObjectAlive(const UObject* Object)
	{
		std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
		return Table().All.Contains(const_cast<UObject*>(Object)) || Table().Retired.Contains(const_cast<UObject*>(Object));
	}

	bool IsObjectAlive(const UObject* Object, uint64 Serial)
	{
		std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
		// The order matters: the serial may be read only after the address is known to belong to a
		// live object.
		return IsObjectAlive(Object) && FObjectAccess::Serial(*Object) == Serial;
	}

	uint64 SerialOf(const UObject* Object)
	{
		return Object ? FObjectAccess::Serial(*Object) : 0;
	}

	bool IsObjectGarbage(const UObject* Object)
	{
		// Reads the object's flags, so a pointer that is not null must refer to a live object.
		return Object && Object->IsGarbage();
	}
}
