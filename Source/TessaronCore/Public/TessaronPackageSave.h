#pragma once

#include "CoreMinimal.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"

// Saving packages from actions without the editor's interactive behaviour: a read-only file is checked
// out through revision control (or reported), a failed save comes back as text instead of a fatal error,
// and a batch saves only what became dirty after a snapshot.
namespace TessaronCore
{
	// The outcome of one checked save.
	struct FSafeSaveResult
	{
		bool bSaved = false;
		// The target file existed and was read-only when the save began.
		bool bWasReadOnly = false;
		// The read-only file was checked out and is now writable (only ever true with bWasReadOnly).
		bool bCheckedOut = false;
		// Why the package was not saved; empty when it was.
		FString Error;
	};

	// The file exists and is read-only. A missing file is not read-only.
	TESSARONCORE_API bool IsPackageFileReadOnly(const FString& Filename);

	// Saves Package to Filename with a copy of SaveArgs that never halts the editor (SAVE_NoError, and the
	// global log in place of GError). A read-only file is checked out silently first; when that is not
	// possible nothing is written and Error says why.
	TESSARONCORE_API FSafeSaveResult SavePackageChecked(UPackage* Package, UObject* Asset, const FString& Filename, const FSavePackageArgs& SaveArgs);
	// bSaved of SavePackageChecked.
	TESSARONCORE_API bool SavePackageSafe(UPackage* Package, UObject* Asset, const TCHAR* Filename, const FSavePackageArgs& SaveArgs);
	// As SavePackageChecked, returning the engine's own result (Error for a null package or a read-only
	// file that could not be checked out).
	TESSARONCORE_API FSavePackageResultStruct SavePackageSafeResult(UPackage* Package, UObject* Asset, const TCHAR* Filename, const FSavePackageArgs& SaveArgs);

	// What a batch save did: the packages written and those that were not (still dirty, still only in memory).
	struct FPackageSaveReport
	{
		TArray<FString> Saved;
		TArray<FString> Failed;
		// Why the failed ones were not written; empty when every package was saved.
		FString Error;
		bool IsComplete() const { return Failed.Num() == 0; }
	};

	// The names of every dirty content package now.
	TESSARONCORE_API TSet<FName> SnapshotDirtyPackages();
	// Saves the dirty content packages under PathPrefix (a folder; "/Game/Generated" and "/Game/Generated/"
	// are the same, letter case ignored) that are not in Snapshot, and returns the names of those written,
	// in the order of the editor's dirty list. Packages the user had left dirty before the snapshot are
	// never touched. A folder holds the user's unsaved work too (an edit to a file not checked out): work
	// that made its own packages saves those, by SavePackagesReporting, never a folder.
	TESSARONCORE_API TArray<FString> SaveNewlyDirtyPackagesUnder(const FString& PathPrefix, const TSet<FName>& Snapshot);
	// Every dirty content package under PathPrefix.
	TESSARONCORE_API TArray<FString> SaveDirtyPackagesUnder(const FString& PathPrefix);
	// Saves those of Packages that are dirty, and what could not be saved with the reason: for work whose
	// result only counts once it is on disk (an asset left in memory is gone with the next editor start).
	TESSARONCORE_API FPackageSaveReport SavePackagesReporting(const TArray<UPackage*>& Packages);
	// Why a package is not on disk, as the reports word it: "<package>: '<file>' is read-only" or "… could not be written".
	TESSARONCORE_API FString DescribeUnsavedPackage(const FString& PackageName);
}
