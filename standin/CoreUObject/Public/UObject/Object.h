// Stand-in for the engine's UObject/Object.h: the base of every engine object, with its config, edit and reflection-call hooks.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

class UClass;
class UFunction;
class UPackage;
class FProperty;
class FConfigCacheIni;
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
};

#include "Templates/Casts.h"
#include "UObject/Class.h"
