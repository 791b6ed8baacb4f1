// Stand-in for the engine's UObject/ObjectMacros.h: the reflection markup and the flag enumerations of objects, classes, functions and properties.
#pragma once

#include "CoreTypes.h"
#include "Misc/EnumClassFlags.h"

#ifndef COREUOBJECT_API
#define COREUOBJECT_API
#endif

class UClass;
class UScriptStruct;
class UEnum;

namespace StandIn::Reflection
{
	// Friend of every reflected type so that its hand-written registration (standin/gen) can name
	// private members, as the header tool's generated code can.
	template <typename T>
	struct TTypeRegistrar;
}

// Without a header tool the markup expands to nothing, except the body macro: it declares the accessors
// that the registration block defines (StaticClass for classes, StaticStruct for structs; the other one
// stays declared and undefined) and befriends that block. It leaves members after it public.
#define UCLASS(...)
#define USTRUCT(...)
#define UENUM(...)
#define UPROPERTY(...)
#define UFUNCTION(...)
#define UPARAM(...)
#define UMETA(...)
#define UINTERFACE(...)
#define UDELEGATE(...)

#define STANDIN_GENERATED_BODY_COMMON() \
public: \
	static ::UClass* StaticClass(); \
	static ::UScriptStruct* StaticStruct(); \
	template <typename> friend struct ::StandIn::Reflection::TTypeRegistrar;

#define GENERATED_BODY(...) STANDIN_GENERATED_BODY_COMMON()
#define GENERATED_UCLASS_BODY(...) STANDIN_GENERATED_BODY_COMMON()
#define GENERATED_USTRUCT_BODY(...) STANDIN_GENERATED_BODY_COMMON()
#define GENERATED_IINTERFACE_BODY(...)
#define GENERATED_UINTERFACE_BODY(...)

// The reflected enum of E; each registration block of an enum specialises it.
template <typename E>
UEnum* StaticEnum();

// The struct of T (T::StaticStruct for reflected structs).
template <typename T>
UScriptStruct* StaticStruct()
{
	return T::StaticStruct();
}

template <typename T>
UClass* StaticClass()
{
	return T::StaticClass();
}

#ifndef GET_MEMBER_NAME_CHECKED
namespace StandIn::Private
{
	template <typename T>
	bool GetMemberNameCheckedJunk(const T&);
}
// The member's name as an FName, failing to compile when the class has no such member.
#define GET_MEMBER_NAME_CHECKED(ClassName, MemberName) \
	((void)sizeof(::StandIn::Private::GetMemberNameCheckedJunk(((ClassName*)nullptr)->MemberName)), FName(TEXT(#MemberName)))
#define GET_MEMBER_NAME_STRING_CHECKED(ClassName, MemberName) \
	((void)sizeof(::StandIn::Private::GetMemberNameCheckedJunk(((ClassName*)nullptr)->MemberName)), TEXT(#MemberName))
#define GET_FUNCTION_NAME_CHECKED(ClassName, FunctionName) \
	((void)sizeof(&ClassName::FunctionName), FName(TEXT(#FunctionName)))
#endif

// Object flags.
enum EObjectFlags : uint32
{
	RF_NoFlags = 0x00000000,
	RF_Public = 0x00000001,
	RF_Standalone = 0x00000002,
	RF_MarkAsNative = 0x00000004,
	RF_Transactional = 0x00000008,
	RF_ClassDefaultObject = 0x00000010,
	RF_ArchetypeObject = 0x00000020,
	RF_Transient = 0x00000040,
	RF_MarkAsRootSet = 0x00000080,
	RF_NeedLoad = 0x00000400,
	RF_BeginDestroyed = 0x00008000,
	RF_DefaultSubObject = 0x00040000,
	RF_WasLoaded = 0x00080000,
	RF_LoadCompleted = 0x00200000,
	// Set on objects that are garbage: destroyed actors, deleted assets (IsValid is false for them).
	RF_MirroredGarbage = 0x40000000,
};
ENUM_CLASS_FLAGS(EObjectFlags)

class UObject;
class FProperty;

class UObject;
class FProperty;

// Flags the engine keeps outside an object's own flags; the stand-in knows none of them.
enum class EInternalObjectFlags : int32
{
	None = 0,
};
ENUM_CLASS_FLAGS(EInternalObjectFlags)

// An object that refers to another, and through which of its properties (empty for references it reports
// itself).
struct FReferencerInformation
{
	FReferencerInformation(UObject* InReferencer)
		: Referencer(InReferencer)
	{
	}
	FReferencerInformation(UObject* InReferencer, int32 InReferences, const TArray<const FProperty*>& InProperties)
		: Referencer(InReferencer)
		, TotalReferences(InReferences)
		, ReferencingProperties(InProperties)
	{
	}

	UObject* Referencer = nullptr;
	int32 TotalReferences = 0;
	TArray<const FProperty*> ReferencingProperties;
};

// The referencers IsReferenced found: those inside the object asked about and those outside it.
struct FReferencerInformationList
{
	FReferencerInformationList() = default;
	FReferencerInformationList(const TArray<FReferencerInformation>& InternalRefs, const TArray<FReferencerInformation>& ExternalRefs)
		: InternalReferences(InternalRefs)
		, ExternalReferences(ExternalRefs)
	{
	}

	TArray<FReferencerInformation> InternalReferences;
	TArray<FReferencerInformation> ExternalReferences;
};

// Package flags.
enum EPackageFlags : uint32
{
	PKG_None = 0x00000000,
	PKG_NewlyCreated = 0x00000001,
	PKG_CompiledIn = 0x00000010,
	PKG_ContainsMap = 0x00020000,
	PKG_PlayInEditor = 0x00100000,
	PKG_ContainsScript = 0x00200000,
};
ENUM_CLASS_FLAGS(EPackageFlags)

// Flags of UObject::Rename.
typedef uint32 ERenameFlags;
#define REN_None (0x0000)
#define REN_ForceNoResetLoaders (0x0001)
#define REN_Test (0x0002)
#define REN_DoNotDirty (0x0004)
#define REN_DontCreateRedirectors (0x0010)
#define REN_NonTransactional (0x0020)
#define REN_ForceGlobalUnique (0x0040)
#define REN_SkipGeneratedClasses (0x0080)

// Flags of UPackage::SavePackage (FSavePackageArgs::SaveFlags).
enum ESaveFlags
{
	SAVE_None = 0x00000000,
	// Failures are not written to the error device.
	SAVE_NoError = 0x00000001,
	SAVE_FromAutosave = 0x00000002,
	// The package stays dirty after a successful save.
	SAVE_KeepDirty = 0x00000004,
	SAVE_KeepGUID = 0x00000008,
	SAVE_Async = 0x00000010,
	SAVE_Unversioned = 0x00000020,
	SAVE_CutdownPackage = 0x00000040,
	SAVE_KeepEditorOnlyCookedPackages = 0x00000080,
	SAVE_Concurrent = 0x00000100,
};

// Class flags (the engine's values).
enum EClassFlags : uint32
{
	CLASS_None = 0x00000000u,
	CLASS_Abstract = 0x00000001u,
	CLASS_DefaultConfig = 0x00000002u,
	CLASS_Config = 0x00000004u,
	CLASS_Transient = 0x00000008u,
	CLASS_ProjectUserConfig = 0x00000040u,
	CLASS_Native = 0x00000080u,
	CLASS_NotPlaceable = 0x00000200u,
	CLASS_PerObjectConfig = 0x00000400u,
	CLASS_EditInlineNew = 0x00001000u,
	CLASS_CollapseCategories = 0x00002000u,
	CLASS_Interface = 0x00004000u,
	CLASS_Const = 0x00010000u,
	CLASS_CompiledFromBlueprint = 0x00040000u,
	CLASS_MinimalAPI = 0x00080000u,
	CLASS_RequiredAPI = 0x00100000u,
	CLASS_DefaultToInstanced = 0x00200000u,
	CLASS_Hidden = 0x01000000u,
	CLASS_Deprecated = 0x02000000u,
	CLASS_HideDropDown = 0x04000000u,
	CLASS_GlobalUserConfig = 0x08000000u,
	CLASS_Intrinsic = 0x10000000u,
	CLASS_NewerVersionExists = 0x80000000u,
};
ENUM_CLASS_FLAGS(EClassFlags)

// Function flags.
enum EFunctionFlags : uint32
{
	FUNC_None = 0x00000000,
	FUNC_Final = 0x00000001,
	FUNC_BlueprintAuthorityOnly = 0x00000004,
	FUNC_Exec = 0x00000200,
	FUNC_Native = 0x00000400,
	FUNC_Event = 0x00000800,
	FUNC_Static = 0x00002000,
	FUNC_Public = 0x00020000,
	FUNC_Private = 0x00040000,
	FUNC_Protected = 0x00080000,
	FUNC_HasOutParms = 0x00400000,
	FUNC_BlueprintCallable = 0x04000000,
	FUNC_BlueprintEvent = 0x08000000,
	FUNC_BlueprintPure = 0x10000000,
	FUNC_EditorOnly = 0x20000000,
	FUNC_Const = 0x40000000,
};
ENUM_CLASS_FLAGS(EFunctionFlags)

// Property flags (the engine's values).
enum EPropertyFlags : uint64
{
	CPF_None = 0,
	CPF_Edit = 0x0000000000000001,
	CPF_ConstParm = 0x0000000000000002,
	CPF_BlueprintVisible = 0x0000000000000004,
	CPF_ExportObject = 0x0000000000000008,
	CPF_BlueprintReadOnly = 0x0000000000000010,
	CPF_Net = 0x0000000000000020,
	CPF_EditFixedSize = 0x0000000000000040,
	CPF_Parm = 0x0000000000000080,
	CPF_OutParm = 0x0000000000000100,
	CPF_ZeroConstructor = 0x0000000000000200,
	CPF_ReturnParm = 0x0000000000000400,
	CPF_DisableEditOnTemplate = 0x0000000000000800,
	CPF_NonNullable = 0x0000000000001000,
	CPF_Transient = 0x0000000000002000,
	CPF_Config = 0x0000000000004000,
	CPF_RequiredParm = 0x0000000000008000,
	CPF_DisableEditOnInstance = 0x0000000000010000,
	CPF_EditConst = 0x0000000000020000,
	CPF_GlobalConfig = 0x0000000000040000,
	CPF_InstancedReference = 0x0000000000080000,
	CPF_DuplicateTransient = 0x0000000000200000,
	CPF_SaveGame = 0x0000000001000000,
	CPF_NoClear = 0x0000000002000000,
	CPF_ReferenceParm = 0x0000000008000000,
	CPF_BlueprintAssignable = 0x0000000010000000,
	CPF_Deprecated = 0x0000000020000000,
	CPF_IsPlainOldData = 0x0000000040000000,
	CPF_RepSkip = 0x0000000080000000,
	CPF_RepNotify = 0x0000000100000000,
	CPF_Interp = 0x0000000200000000,
	CPF_NonTransactional = 0x0000000400000000,
	CPF_EditorOnly = 0x0000000800000000,
	CPF_NoDestructor = 0x0000001000000000,
	CPF_AutoWeak = 0x0000004000000000,
	CPF_ContainsInstancedReference = 0x0000008000000000,
	CPF_AssetRegistrySearchable = 0x0000010000000000,
	CPF_SimpleDisplay = 0x0000020000000000,
	CPF_AdvancedDisplay = 0x0000040000000000,
	CPF_Protected = 0x0000080000000000,
	CPF_BlueprintCallable = 0x0000100000000000,
	CPF_BlueprintAuthorityOnly = 0x0000200000000000,
	CPF_TextExportTransient = 0x0000400000000000,
	CPF_NonPIEDuplicateTransient = 0x0000800000000000,
	CPF_ExposeOnSpawn = 0x0001000000000000,
	CPF_PersistentInstance = 0x0002000000000000,
	CPF_UObjectWrapper = 0x0004000000000000,
	CPF_HasGetValueTypeHash = 0x0008000000000000,
	CPF_NativeAccessSpecifierPublic = 0x0010000000000000,
	CPF_NativeAccessSpecifierProtected = 0x0020000000000000,
	CPF_NativeAccessSpecifierPrivate = 0x0040000000000000,
	CPF_SkipSerialization = 0x0080000000000000,
	CPF_TObjectPtr = 0x0100000000000000,
	CPF_AllowSelfReference = 0x1000000000000000,
	CPF_TObjectPtrWrapper = CPF_UObjectWrapper | CPF_TObjectPtr,
};
ENUM_CLASS_FLAGS(EPropertyFlags)

// What a class or property kind is, as bits: a cast tests one bit instead of walking the class chain
// (the engine's values).
enum EClassCastFlags : uint64
{
	CASTCLASS_None = 0x0000000000000000,
	CASTCLASS_UField = 0x0000000000000001,
	CASTCLASS_FInt8Property = 0x0000000000000002,
	CASTCLASS_UEnum = 0x0000000000000004,
	CASTCLASS_UStruct = 0x0000000000000008,
	CASTCLASS_UScriptStruct = 0x0000000000000010,
	CASTCLASS_UClass = 0x0000000000000020,
	CASTCLASS_FByteProperty = 0x0000000000000040,
	CASTCLASS_FIntProperty = 0x0000000000000080,
	CASTCLASS_FFloatProperty = 0x0000000000000100,
	CASTCLASS_FUInt64Property = 0x0000000000000200,
	CASTCLASS_FClassProperty = 0x0000000000000400,
	CASTCLASS_FUInt32Property = 0x0000000000000800,
	CASTCLASS_FInterfaceProperty = 0x0000000000001000,
	CASTCLASS_FNameProperty = 0x0000000000002000,
	CASTCLASS_FStrProperty = 0x0000000000004000,
	CASTCLASS_FProperty = 0x0000000000008000,
	CASTCLASS_FObjectProperty = 0x0000000000010000,
	CASTCLASS_FBoolProperty = 0x0000000000020000,
	CASTCLASS_FUInt16Property = 0x0000000000040000,
	CASTCLASS_UFunction = 0x0000000000080000,
	CASTCLASS_FStructProperty = 0x0000000000100000,
	CASTCLASS_FArrayProperty = 0x0000000000200000,
	CASTCLASS_FInt64Property = 0x0000000000400000,
	CASTCLASS_FDelegateProperty = 0x0000000000800000,
	CASTCLASS_FNumericProperty = 0x0000000001000000,
	CASTCLASS_FMulticastDelegateProperty = 0x0000000002000000,
	CASTCLASS_FObjectPropertyBase = 0x0000000004000000,
	CASTCLASS_FWeakObjectProperty = 0x0000000008000000,
	CASTCLASS_FLazyObjectProperty = 0x0000000010000000,
	CASTCLASS_FSoftObjectProperty = 0x0000000020000000,
	CASTCLASS_FTextProperty = 0x0000000040000000,
	CASTCLASS_FInt16Property = 0x0000000080000000,
	CASTCLASS_FDoubleProperty = 0x0000000100000000,
	CASTCLASS_FSoftClassProperty = 0x0000000200000000,
	CASTCLASS_UPackage = 0x0000000400000000,
	CASTCLASS_ULevel = 0x0000000800000000,
	CASTCLASS_AActor = 0x0000001000000000,
	CASTCLASS_APlayerController = 0x0000002000000000,
	CASTCLASS_APawn = 0x0000004000000000,
	CASTCLASS_USceneComponent = 0x0000008000000000,
	CASTCLASS_UPrimitiveComponent = 0x0000010000000000,
	CASTCLASS_USkinnedMeshComponent = 0x0000020000000000,
	CASTCLASS_USkeletalMeshComponent = 0x0000040000000000,
	CASTCLASS_UBlueprint = 0x0000080000000000,
	CASTCLASS_UDelegateFunction = 0x0000100000000000,
	CASTCLASS_UStaticMeshComponent = 0x0000200000000000,
	CASTCLASS_FMapProperty = 0x0000400000000000,
	CASTCLASS_FSetProperty = 0x0000800000000000,
	CASTCLASS_FEnumProperty = 0x0001000000000000,
	CASTCLASS_USparseDelegateFunction = 0x0002000000000000,
	CASTCLASS_FMulticastInlineDelegateProperty = 0x0004000000000000,
	CASTCLASS_FMulticastSparseDelegateProperty = 0x0008000000000000,
	CASTCLASS_FFieldPathProperty = 0x0010000000000000,
	CASTCLASS_FLargeWorldCoordinatesRealProperty = 0x0080000000000000,
	CASTCLASS_FOptionalProperty = 0x0100000000000000,
};
ENUM_CLASS_FLAGS(EClassCastFlags)

// Struct flags (the engine's values).
enum EStructFlags : uint32
{
	STRUCT_NoFlags = 0x00000000,
	STRUCT_Native = 0x00000001,
	STRUCT_IdenticalNative = 0x00000002,
	STRUCT_HasInstancedReference = 0x00000004,
	STRUCT_NoExport = 0x00000008,
	// Exported and imported as a whole: every member is written even when it equals the default.
	STRUCT_Atomic = 0x00000010,
	STRUCT_Immutable = 0x00000020,
	STRUCT_AddStructReferencedObjects = 0x00000040,
	STRUCT_RequiredAPI = 0x00000200,
	STRUCT_NetSerializeNative = 0x00000400,
	STRUCT_SerializeNative = 0x00000800,
	STRUCT_CopyNative = 0x00001000,
	STRUCT_IsPlainOldData = 0x00002000,
	STRUCT_NoDestructor = 0x00004000,
	STRUCT_ZeroConstructor = 0x00008000,
	STRUCT_ExportTextItemNative = 0x00010000,
	STRUCT_ImportTextItemNative = 0x00020000,
	STRUCT_PostSerializeNative = 0x00040000,
	STRUCT_SerializeFromMismatchedTag = 0x00080000,
	STRUCT_NetDeltaSerializeNative = 0x00100000,
	STRUCT_PostScriptConstruct = 0x00200000,
	STRUCT_NetSharedSerialization = 0x00400000,
	STRUCT_Trashed = 0x00800000,
	STRUCT_NewerVersionExists = 0x01000000,
	STRUCT_CanEditChange = 0x02000000,
};
ENUM_CLASS_FLAGS(EStructFlags)

// Object loading flags.
enum ELoadFlags : uint32
{
	LOAD_None = 0x00000000,
	LOAD_Async = 0x00000001,
	LOAD_NoWarn = 0x00000002,
	LOAD_EditorOnly = 0x00000004,
	LOAD_ResolvingDeferredExports = 0x00000008,
	LOAD_Verify = 0x00000010,
	LOAD_NoVerify = 0x00000080,
	LOAD_IsVerifying = 0x00000100,
	LOAD_SkipLoadImportedPackages = 0x00000200,
	LOAD_DisableDependencyPreloading = 0x00001000,
	LOAD_Quiet = 0x00002000,
	LOAD_FindIfFail = 0x00004000,
	LOAD_MemoryReader = 0x00008000,
	LOAD_NoRedirects = 0x00010000,
	LOAD_ForDiff = 0x00020000,
	LOAD_PackageForPIE = 0x00080000,
	LOAD_DeferDependencyLoads = 0x00100000,
	LOAD_ForFileDiff = 0x00200000,
	LOAD_DisableCompileOnLoad = 0x00400000,
	LOAD_DisableEngineVersionChecks = 0x00800000,
};

// Text import and export flags.
enum EPropertyPortFlags : uint32
{
	PPF_None = 0x00000000,
	PPF_Localized = 0x00000001,
	// Values sit inside a larger text (struct members, array elements): strings and names are quoted.
	PPF_Delimited = 0x00000002,
	PPF_CheckReferences = 0x00000004,
	PPF_ExportsNotFullyQualified = 0x00000008,
	PPF_AttemptNonQualifiedSearch = 0x00000010,
	PPF_RestrictImportTypes = 0x00000020,
	PPF_Copy = 0x00000400,
	PPF_ParsingDefaultProperties = 0x00008000,
	PPF_PropertyWindow = 0x00000080,
	PPF_NoInternalArcheType = 0x00000100,
	PPF_DebugDump = 0x00000200,
	PPF_DuplicateForPIE = 0x00001000,
	PPF_SeparateDeclare = 0x00002000,
	PPF_UseDeprecatedProperties = 0x00004000,
	PPF_ExportCpp = 0x00010000,
	PPF_ConsoleVariable = 0x00020000,
	PPF_IncludeTransient = 0x00040000,
	PPF_DeltaComparison = 0x00080000,
	PPF_SubobjectsOnly = 0x00100000,
	PPF_BlueprintDebugView = 0x00800000,
	PPF_SimpleObjectText = 0x00200000,
	PPF_ExternalEditor = 0x00400000,
	PPF_SerializedAsImportText = 0x02000000,
};

// How FindFunctionByName treats super classes.
namespace EIncludeSuperFlag
{
	enum Type
	{
		ExcludeSuper,
		IncludeSuper,
	};
}
