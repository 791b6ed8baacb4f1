// Stand-in for the engine's UObject/Object.h: the base of every engine object, with its config, edit and reflection-call hooks.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

class UClass;
class UFunction;
class UPackage;
class UWorld;
class FProperty;
class FAssetRegistryTagsContext;
class FConfigCacheIni;
class FReferenceCollector;
class FObjectInitializer;
struct FPropertyChangedEvent;

namespace StandIn::Private
{
	struct FObjectAccess;
}

// Flags of LoadConfig; the stand-in loads the one object it is called on.
namespace UE
{
	enum class ELoadConfigPropagationFlags : uint32
	{
		LCPF_None = 0,
		LCPF_ReadParentSections = 1 << 0,
		LCPF_PropagateToChildDefaultObjects = 1 << 1,
		LCPF_PropagateToInstances = 1 << 2,
		LCPF_ReloadingConfigData = 1 << 3,
		LCPF_PersistentFlags = LCPF_ReloadingConfigData,
	};
	ENUM_CLASS_FLAGS(ELoadConfigPropagationFlags)
}

class COREUOBJECT_API UObject
{
	GENERATED_BODY()

public:
	UObject();
	explicit UObject(const FObjectInitializer& ObjectInitializer);
	virtual ~UObject();

	UObject(const UObject&) = delete;
	UObject& operator=(const UObject&) = delete;

	UClass* GetClass() const;
	FName GetFName() const { return NamePrivate; }
	FString GetName() const { return NamePrivate.ToString(); }
	UObject* GetOuter() const { return OuterPrivate; }
	UPackage* GetPackage() const;
	UPackage* GetOutermost() const { return GetPackage(); }
	// "/Package/Path.Outer.Name".
	FString GetPathName(const UObject* StopOuter = nullptr) const;
	// "ClassName /Package/Path.Name".
	FString GetFullName() const;

	EObjectFlags GetFlags() const { return ObjectFlags; }
	bool HasAnyFlags(EObjectFlags Flags) const { return (ObjectFlags & Flags) != 0; }
	bool HasAllFlags(EObjectFlags Flags) const { return (ObjectFlags & Flags) == Flags; }
	void SetFlags(EObjectFlags Flags) { ObjectFlags |= Flags; }
	void ClearFlags(EObjectFlags Flags) { ObjectFlags = (EObjectFlags)(ObjectFlags & ~Flags); }
	bool IsTemplate() const { return HasAnyFlags((EObjectFlags)(RF_ClassDefaultObject | RF_ArchetypeObject)); }

	bool IsA(const UClass* SomeBase) const;
	template <typename T>
	bool IsA() const
	{
		return IsA(T::StaticClass());
	}

	// Whether SomeOuter is anywhere on this object's chain of outers.
	bool IsIn(const UObject* SomeOuter) const;
	// The nearest outer of the class (or a subclass), else null.
	UObject* GetTypedOuter(UClass* Target) const;
	template <typename T>
	T* GetTypedOuter() const
	{
		return static_cast<T*>(GetTypedOuter(T::StaticClass()));
	}

	// The world this object lives in: the outers' world, null outside any world.
	virtual UWorld* GetWorld() const;

	// A public top-level object of a saveable package (not transient, not a class default object).
	virtual bool IsAsset() const;

	// Changes the name and/or the outer; a null name picks a unique one. Renaming on top of another live
	// object is a fatal error unless REN_Test, which only answers whether the rename would succeed.
	virtual bool Rename(const TCHAR* NewName = nullptr, UObject* NewOuter = nullptr, ERenameFlags Flags = REN_None);

	// Records the object in the open transaction (when it is transactional) and, if asked, marks its
	// package dirty. True when the transaction took the object.
	virtual bool Modify(bool bAlwaysMarkDirty = true);
	// Marks the outermost package dirty (not for transient packages, script packages or while loading).
	bool MarkPackageDirty() const;

	// References the object holds outside its registered properties, for the garbage collector: a class with
	// such members declares its own, which reports them and calls its super class's.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector) {}

	// Rooted objects are never collected.
	void AddToRoot() { SetFlags(RF_MarkAsRootSet); }
	void RemoveFromRoot() { ClearFlags(RF_MarkAsRootSet); }
	bool IsRooted() const { return HasAnyFlags(RF_MarkAsRootSet); }

	// Garbage objects (destroyed actors, deleted assets) are not found, saved or valid; the next
	// CollectGarbage frees them once nothing refers to them.
	void MarkAsGarbage();
	void ClearGarbage();
	bool IsGarbage() const { return HasAnyFlags(RF_MirroredGarbage); }

	// Creates a sub-object from inside a constructor (outer: this object).
	UObject* CreateDefaultSubobject(FName SubobjectFName, UClass* ReturnType, UClass* ClassToCreateByDefault, bool bIsRequired, bool bIsTransient);
	template <typename T>
	T* CreateDefaultSubobject(FName SubobjectName, bool bTransient = false)
	{
		return static_cast<T*>(CreateDefaultSubobject(SubobjectName, T::StaticClass(), T::StaticClass(), true, bTransient));
	}

	// One name/value pair the asset registry keeps for an asset.
	struct FAssetRegistryTag
	{
		enum ETagType : uint8
		{
			TT_Hidden,
			TT_Alphabetical,
			TT_Numerical,
			TT_Dimensional,
			TT_Chronological,
		};

		FAssetRegistryTag(FName InName, const FString& InValue, ETagType InType)
			: Name(InName)
			, Value(InValue)
			, Type(InType)
		{
		}

		FName Name;
		FString Value;
		ETagType Type;
	};

	// The asset registry's tags of this asset; by default its AssetRegistrySearchable properties.
	virtual void GetAssetRegistryTags(FAssetRegistryTagsContext Context) const;

	// Runs after the object's properties were initialised (for a class default object: after its config
	// was loaded).
	virtual void PostInitProperties();
	virtual void PostLoad() {}
	virtual void BeginDestroy() {}

#if WITH_EDITOR
	virtual void PreEditChange(FProperty* PropertyAboutToChange) {}
	// Called after a property was changed from code or a details panel; objects broadcast their change
	// events from here.
	virtual void PostEditChange();
	virtual void PostEditChangeProperty(FPropertyChangedEvent& PropertyChangedEvent);
	// Whether the details panel lets the user edit the property now (EditConst, EditCondition).
	virtual bool CanEditChange(const FProperty* InProperty) const;
	// Around an undo or redo that puts this object's recorded state back.
	virtual void PreEditUndo() {}
	virtual void PostEditUndo() {}
#endif

	// Config: the section is the class's path ("/Script/Module.Class"); Filename defaults to the class's
	// config branch.
	void LoadConfig(UClass* ConfigClass = nullptr, const TCHAR* Filename = nullptr,
		uint32 PropagationFlags = 0, FProperty* PropertyToLoad = nullptr);
	void ReloadConfig(UClass* ConfigClass = nullptr, const TCHAR* Filename = nullptr,
		uint32 PropagationFlags = 0, FProperty* PropertyToLoad = nullptr);
	// Writes the object's config properties into the config cache and flushes the branch's saved layer.
	void SaveConfig(uint64 RequiredPropertyFlags = CPF_Config, const TCHAR* Filename = nullptr,
		FConfigCacheIni* Config = nullptr, bool bAllowCopyToDefaultObject = true);
	// <Project>/Config/Default<ConfigName>.ini.
	FString GetDefaultConfigFilename() const;
	FString GetGlobalUserConfigFilename() const;
	// Writes every config property into the default config file (keeping the file's other lines).
	bool TryUpdateDefaultConfigFile(const FString& SpecificFileLocation = TEXT(""), bool bWarnIfFail = true);
	void UpdateDefaultConfigFile(const FString& SpecificFileLocation = TEXT(""));
	// Writes one config property into the given ini file (keeping the file's other lines).
	void UpdateSinglePropertyInConfigFile(const FProperty* InProperty, const FString& InConfigIniName);

	// Reflected functions.
	UFunction* FindFunction(FName InName) const;
	UFunction* FindFunctionChecked(FName InName) const;
	// Calls a reflected function; Parms points at its parameter block (ParmsSize bytes) or is null for
	// a function without parameters.
	virtual void ProcessEvent(UFunction* Function, void* Parms);

private:
	friend struct StandIn::Private::FObjectAccess;

	void InitFromConstruction();

	// Set by NewObject; objects constructed directly find their class from their C++ type on first use.
	mutable UClass* ClassPrivate = nullptr;
	FName NamePrivate;
	UObject* OuterPrivate = nullptr;
	EObjectFlags ObjectFlags = RF_NoFlags;
	// Order of construction: a transaction tells the objects created while it was open from older ones.
	uint64 ConstructionSerial = 0;
};

// Not null and not garbage (a destroyed actor, a deleted asset).
inline bool IsValid(const UObject* Test)
{
	return Test != nullptr && !Test->IsGarbage();
}

#include "Templates/Casts.h"
#include "UObject/Class.h"
