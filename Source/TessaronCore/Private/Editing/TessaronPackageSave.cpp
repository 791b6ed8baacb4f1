/*
 * Saves packages without letting a save error end the editor, and reports what was and was not
 * written. The single-package saves first look at the file: a read-only one goes through revision
 * control checkout, and only a writable or new file reaches UPackage::Save. The batch saves start
 * from dirty packages instead: SnapshotDirtyPackages records what was dirty before some work, and
 * SaveNewlyDirtyPackagesUnder later saves what became dirty since below a folder.
 * SavePackagesReporting reads each package's dirty flag afterwards to tell success from failure.
 */
#include "TessaronPackageSave.h"

#include "FileHelpers.h"
#include "HAL/FileManager.h"
#include "ISourceControlModule.h"
#include "ISourceControlProvider.h"
#include "Misc/OutputDeviceRedirector.h"
#include "Misc/PackageName.h"
#include "SourceControlHelpers.h"
#include "TessaronLogCategories.h"

namespace TessaronCore
{
	namespace PackageSaveLocal
	{
		// The result codes that mean the package is on disk as the caller wanted: Success, GenerateStub,
		// MissingFile.
		bool IsSaveDone(const FSavePackageResultStruct& Result)
		{
			const int32 Code = static_cast<int32>(Result.Result);
			return Code == 0 || Code == 5 || Code == 6;
		}

		FSavePackageResultStruct FailedResult()
		{
			return FSavePackageResultStruct(static_cast<ESavePackageResult>(1));
		}

		// The caller's arguments made safe for an unattended save: errors are logged, never fatal.
		FSavePackageArgs NonFatalArgs(const FSavePackageArgs& SaveArgs)
		{
			FSavePackageArgs Args = SaveArgs;
			Args.SaveFlags |= SAVE_NoError;
			// GError ends the process when an error reaches it, so it is swapped for the log; any
			// other device the caller chose is kept.
			if (Args.Error == GError)
			{
				Args.Error = GLog;
			}
			return Args;
		}
	}

	// Makes a read-only package file writable through revision control; false with the reason otherwise.
	bool CheckOutReadOnlyPackageFile(const FString& Filename, FString& OutReason)
	{
		ISourceControlModule& SourceControl = FModuleManager::LoadModuleChecked<ISourceControlModule>(TEXT("SourceControl"));
		if (!SourceControl.IsEnabled() || !SourceControl.GetProvider().IsAvailable())
		{
			OutReason = TEXT("revision control is not connected in this editor, so it was not checked out");
			return false;
		}
		if (!USourceControlHelpers::CheckOutFile(Filename, /*bSilent*/ true))
		{
			const FString Message = USourceControlHelpers::LastErrorMsg().ToString();
			OutReason = Message.IsEmpty() ? FString(TEXT("revision control checkout failed"))
										  : FString::Printf(TEXT("revision control checkout failed: %s"), *Message);
			return false;
		}
		// The file is looked at again because the save depends on the real attribute on disk, not
		// on what the provider reported.
		if (IsPackageFileReadOnly(Filename))
		{
			OutReason = TEXT("revision control reported a checkout but the file is still read-only");
			return false;
		}
		return true;
	}

	bool IsPackageFileReadOnly(const FString& Filename)
	{
		// A file that does not exist has no valid stat data and counts as writable, so a brand-new
		// package goes straight to the save.
		const FFileStatData Stat = IFileManager::Get().GetStatData(*Filename);
		return Stat.bIsValid && Stat.bIsReadOnly;
	}

	FSafeSaveResult SavePackageChecked(UPackage* Package, UObject* Asset, const FString& Filename, const FSavePackageArgs& SaveArgs)
	{
		FSafeSaveResult Result;
		if (!Package)
		{
			Result.Error = TEXT("null package");
			return Result;
		}
		if (IsPackageFileReadOnly(Filename))
		{
			// Set before the checkout is tried, so the caller can tell a read-only refusal from a
			// failed write even when nothing was saved.
			Result.bWasReadOnly = true;
			FString Reason;
			Result.bCheckedOut = CheckOutReadOnlyPackageFile(Filename, Reason);
			if (!Result.bCheckedOut)
			{
				Result.Error = FString::Printf(TEXT("'%s' is read-only (%s)"), *Filename, *Reason);
				UE_LOG(LogTessaronPackageSave, Warning, TEXT("Not saving %s: %s"), *Package->GetName(), *Result.Error);
				return Result;
			}
		}
		const FSavePackageResultStruct Saved = UPackage::Save(Package, Asset, *Filename, PackageSaveLocal::NonFatalArgs(SaveArgs));
		Result.bSaved = PackageSaveLocal::IsSaveDone(Saved);
		if (!Result.bSaved)
		{
			Result.Error = FString::Printf(TEXT("could not save '%s' (see LogSavePackage in the editor log)"), *Filename);
		}
		return Result;
	}

	bool SavePackageSafe(UPackage* Package, UObject* Asset, const TCHAR* Filename, const FSavePackageArgs& SaveArgs)
	{
		return SavePackageChecked(Package, Asset, FString(Filename), SaveArgs).bSaved;
	}

	// Runs the same checks as SavePackageChecked but hands back the engine's own result; a null
	// package or a refused checkout gives FailedResult without reaching UPackage::Save.
	FSavePackageResultStruct SavePackageSafeResult(UPackage* Package, UObject* Asset, const TCHAR* Filename, const FSavePackageArgs& SaveArgs)
	{
		if (!Package)
		{
			return PackageSaveLocal::FailedResult();
		}
		const FString File(Filename);
		if (IsPackageFileReadOnly(File))
		{
			FString Reason;
			if (!CheckOutReadOnlyPackageFile(File, Reason))
			{
				UE_LOG(LogTessaronPackageSave, Warning, TEXT("Not saving %s: '%s' is read-only (%s)"), *Package->GetName(), *File, *Reason);
				return PackageSaveLocal::FailedResult();
			}
		}
		return UPackage::Save(Package, Asset, Filename, PackageSaveLocal::NonFatalArgs(SaveArgs));
	}

	TSet<FName> SnapshotDirtyPackages()
	{
		TArray<UPackage*> Dirty;
		// The filter ignores no package. Names are kept rather than pointers, so the snapshot
		// stays usable after a package is unloaded.
		FEditorFileUtils::GetDirtyContentPackages(Dirty, [](UPackage*) { return false; });
		TSet<FName> Names;
		for (const UPackage* Package : Dirty)
		{
			Names.Add(Package->GetFName());
		}
		return Names;
	}

	FPackageSaveReport SavePackagesReporting(const TArray<UPackage*>& Packages)
	{
		TArray<UPackage*> ToSave;
		for (UPackage* Package : Packages)
		{
			// Null and clean entries are dropped, so they show up in neither Saved nor Failed; a
			// package passed twice is reported once.
			if (Package && Package->IsDirty())
			{
				ToSave.AddUnique(Package);
			}
		}
		FPackageSaveReport Report;
		if (ToSave.Num() == 0)
		{
			return Report;
		}
		// One flag covers the whole batch. With three packages and one locked file it is false,
		// and the loop below then sorts by dirty flag: the two clean ones go to Saved, the third
		// to Failed.
		const bool bAllSaved = UEditorLoadingAndSavingUtils::SavePackages(ToSave, /*bOnlyDirty*/ true);
		TArray<FString> Reasons;
		for (const UPackage* Package : ToSave)
		{
			// After a partial failure only what was written is reported; the rest stays dirty.
			if (bAllSaved || !Package->IsDirty())
			{
				Report.Saved.Add(Package->GetName());
				continue;
			}
			Report.Failed.Add(Package->GetName());
			Reasons.Add(DescribeUnsavedPackage(Package->GetName()));
		}
		if (Reasons.Num() > 0)
		{
			Report.Error = FString::Printf(TEXT("could not save %s (see LogSavePackage in the editor log)"), *FString::Join(Reasons, TEXT("; ")));
			UE_LOG(LogTessaronPackageSave, Warning, TEXT("%s"), *Report.Error);
		}
		return Report;
	}

	FString DescribeUnsavedPackage(const FString& PackageName)
	{
		const FString Filename = FPackageName::LongPackageNameToFilename(PackageName, FPackageName::GetAssetPackageExtension());
		return IsPackageFileReadOnly(Filename)
			? FString::Printf(TEXT("%s: '%s' is read-only"), *PackageName, *Filename)
			: FString::Printf(TEXT("%s: '%s' could not be written"), *PackageName, *Filename);
	}

	TArray<FString> SaveNewlyDirtyPackagesUnder(const FString& PathPrefix, const TSet<FName>& Snapshot)
	{
		TArray<UPackage*> Dirty;
		FEditorFileUtils::GetDirtyContentPackages(Dirty, [](UPackage*) { return false; });
		// The closing slash keeps sibling folders out: '/Game/Foo' becomes '/Game/Foo/', which
		// '/Game/FooBar/M_A' does not start with.
		const FString Folder = PathPrefix.EndsWith(TEXT("/")) ? PathPrefix : PathPrefix + TEXT("/");

		TArray<UPackage*> ToSave;
		for (UPackage* Package : Dirty)
		{
			if (Package->GetName().StartsWith(Folder, ESearchCase::IgnoreCase) && !Snapshot.Contains(Package->GetFName()))
			{
				ToSave.Add(Package);
			}
		}
		return SavePackagesReporting(ToSave).Saved;
	}

	TArray<FString> SaveDirtyPackagesUnder(const FString& PathPrefix)
	{
		// With nothing in the snapshot, no dirty package under the folder is held back.
		return SaveNewlyDirtyPackagesUnder(PathPrefix, TSet<FName>());
	}
}
