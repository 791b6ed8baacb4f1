// Stand-in for the engine's UObject/Package.h: UPackage, the outermost object of every path, with its
// dirty flag and the package save.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

struct FSavePackageArgs;

// The result of saving a package (the engine's order: the codes are what callers compare).
enum class ESavePackageResult
{
	Success,
	Error,
	Canceled,
	ContainsEditorOnlyData,
	ReplaceCompletely,
	GenerateStub,
	MissingFile,
	ValidatorError,
	ValidatorSuppress,
	EmptyRealm,
	Timeout,
};

struct FSavePackageResultStruct
{
	FSavePackageResultStruct()
		: Result(ESavePackageResult::Error)
	{
	}
	FSavePackageResultStruct(ESavePackageResult InResult)
		: Result(InResult)
	{
	}
	FSavePackageResultStruct(ESavePackageResult InResult, int64 InTotalFileSize)
		: Result(InResult)
		, TotalFileSize(InTotalFileSize)
	{
	}

	bool operator==(const FSavePackageResultStruct& Other) const { return Result == Other.Result; }
	bool operator!=(const FSavePackageResultStruct& Other) const { return Result != Other.Result; }
	bool IsSuccessful() const { return Result == ESavePackageResult::Success || Result == ESavePackageResult::GenerateStub || Result == ESavePackageResult::MissingFile; }

	ESavePackageResult Result;
	// Bytes written.
	int64 TotalFileSize = 0;
};

// What a package-saved notification carries.
class FObjectPostSaveContext
{
public:
	FObjectPostSaveContext(const FString& InTargetFilename, uint32 InSaveFlags)
		: TargetFilename(InTargetFilename)
		, SaveFlags(InSaveFlags)
	{
	}
	const TCHAR* GetTargetFilename() const { return *TargetFilename; }
	uint32 GetSaveFlags() const { return SaveFlags; }
	bool IsProceduralSave() const { return false; }

private:
	FString TargetFilename;
	uint32 SaveFlags;
};

DECLARE_MULTICAST_DELEGATE_OneParam(FOnPackageDirtyStateChanged, class UPackage*);
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnPackageMarkedDirty, class UPackage*, bool);
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnPackageSavedWithContext, const FString&, class UPackage*, FObjectPostSaveContext);

// Editor-only key/value texts per object of a package (provenance tags and the like). Saved with the
// package as each object's "metadata".
class COREUOBJECT_API FMetaData
{
public:
	void SetValue(const UObject* Object, FName Key, const TCHAR* Value);
	void SetValue(const UObject* Object, const TCHAR* Key, const TCHAR* Value) { SetValue(Object, FName(Key), Value); }
	// Empty when the object has no such key.
	const FString& GetValue(const UObject* Object, FName Key) const;
	bool HasValue(const UObject* Object, FName Key) const;
	void RemoveValue(const UObject* Object, FName Key);
	// Null when the object has no values.
	const TMap<FName, FString>* GetMapForObject(const UObject* Object) const;
	// Stand-in only: forgets the values of objects the garbage collector freed (the map knows objects by
	// address, which a new object may take).
	void ForgetObjects(const TSet<const UObject*>& Objects);

private:
	TMap<const UObject*, TMap<FName, FString>> ObjectMetaDataMap;
};

class COREUOBJECT_API UPackage : public UObject
{
	GENERATED_BODY()

public:
	UPackage() = default;

	// Unsaved changes. The flag changes through SetDirtyFlag and UObject::MarkPackageDirty.
	bool IsDirty() const { return bDirty; }
	void SetDirtyFlag(bool bIsDirty);

	uint32 GetPackageFlags() const { return PackageFlags; }
	void SetPackageFlags(uint32 NewFlags) { PackageFlags |= NewFlags; }
	void ClearPackageFlags(uint32 NewFlags) { PackageFlags &= ~NewFlags; }
	bool HasAnyPackageFlags(uint32 FlagsToCheck) const { return (PackageFlags & FlagsToCheck) != 0; }
	bool HasAllPackageFlags(uint32 FlagsToCheck) const { return (PackageFlags & FlagsToCheck) == FlagsToCheck; }
	// A package with a world in it is saved as a map (.umap).
	bool ContainsMap() const { return HasAnyPackageFlags(PKG_ContainsMap); }

	// Everything is loaded at once here.
	bool IsFullyLoaded() const { return true; }
	void FullyLoad() {}
	void MarkAsFullyLoaded() {}

	// The package's asset: its one public top-level object (a world before anything else), else null.
	UObject* FindAssetInPackage(EObjectFlags RequiredTopLevelFlags = RF_NoFlags) const;

	// Writes the package's objects to Filename (write a temporary file, then rename it over the target).
	// On failure nothing is changed on disk; unless SAVE_NoError the failure also goes to SaveArgs.Error
	// (by default GError, where it is fatal).
	static FSavePackageResultStruct Save(UPackage* InOuter, UObject* InAsset, const TCHAR* Filename, const FSavePackageArgs& SaveArgs);
	static bool SavePackage(UPackage* InOuter, UObject* InAsset, const TCHAR* Filename, const FSavePackageArgs& SaveArgs);

	// Every change of a package's dirty flag.
	static FOnPackageDirtyStateChanged PackageDirtyStateChangedEvent;
	// Each MarkPackageDirty (the bool: whether it was dirty before).
	static FOnPackageMarkedDirty PackageMarkedDirtyEvent;
	// After a package was written (file name, package, context).
	static FOnPackageSavedWithContext PackageSavedWithContextEvent;

	FMetaData& GetMetaData() { return MetaData; }
	const FMetaData& GetMetaData() const { return MetaData; }

private:
	bool bDirty = false;
	uint32 PackageFlags = PKG_None;
	FMetaData MetaData;
};
