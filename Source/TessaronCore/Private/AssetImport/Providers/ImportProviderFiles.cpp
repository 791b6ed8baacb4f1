#include "AssetImport/Providers/ImportProviderFiles.h"

#include "HAL/CriticalSection.h"
#include "HAL/FileManager.h"
#include "Misc/Paths.h"
#include "Misc/ScopeLock.h"
#include "TessaronOwnedFiles.h"
#include "TessaronSettings.h"
#include "TessaronZipArchive.h"

namespace ImportProviderFilesLocal
{
	bool IsAsciiAlnum(TCHAR Char)
	{
		return (Char >= TEXT('A') && Char <= TEXT('Z')) || (Char >= TEXT('a') && Char <= TEXT('z')) || (Char >= TEXT('0') && Char <= TEXT('9'));
	}

	bool IsHexDigit(TCHAR Char)
	{
		return (Char >= TEXT('0') && Char <= TEXT('9')) || (Char >= TEXT('a') && Char <= TEXT('f')) || (Char >= TEXT('A') && Char <= TEXT('F'));
	}

	struct FAssetSlot
	{
		FCriticalSection Lock;
		int32 Users = 0;
	};

	// Folder made empty, or made. In the project a link inside the old folder, or at its own name, goes as a link,
	// never what it leads to; the folders on the way are followed.
	bool EmptyFolder(const FString& Folder, FString& OutError)
	{
		IFileManager& Files = IFileManager::Get();
		FString Reason;
		const bool bInProject = TessaronOwnedFiles::IsBelowProject(Folder);
		if (bInProject ? !TessaronOwnedFiles::DeleteTree(TessaronOwnedFiles::ProjectRoot(), Folder, Reason)
					   : Files.DirectoryExists(*Folder) && !Files.DeleteDirectory(*Folder, false, true))
		{
			OutError = Reason.IsEmpty() ? FString::Printf(TEXT("could not empty %s"), *Folder) : FString::Printf(TEXT("could not empty %s: %s"), *Folder, *Reason);
			return false;
		}
		if (bInProject ? !TessaronOwnedFiles::MakeFolders(TessaronOwnedFiles::ProjectRoot(), Folder, Reason) : !Files.MakeDirectory(*Folder, true))
		{
			OutError = Reason.IsEmpty() ? FString::Printf(TEXT("could not create %s"), *Folder) : FString::Printf(TEXT("could not create %s: %s"), *Folder, *Reason);
			return false;
		}
		return true;
	}

	// One slot per asset that is being downloaded or waited for; dropped with its last user.
	FCriticalSection SlotsLock;
	TMap<FString, TSharedPtr<FAssetSlot, ESPMode::ThreadSafe>> Slots;
}

bool TessaronImportProviderFiles::CheckImportSwitches(bool UTessaronSettings::*VendorSwitch, const TCHAR* VendorDisabledReason, FString& OutReason)
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (Settings == nullptr)
	{
		OutReason = TEXT("Dravik settings not available.");
		return false;
	}
	if (!Settings->bAssetImportEnabled)
	{
		OutReason = TEXT("Asset import is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import.");
		return false;
	}
	if (!(Settings->*VendorSwitch))
	{
		OutReason = VendorDisabledReason;
		return false;
	}
	return true;
}

bool TessaronImportProviderFiles::CheckAcceptedLicense(const FString& License, bool bAllowAnyLicense, FString& OutError)
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (Settings == nullptr || bAllowAnyLicense || Settings->AssetImportAcceptedLicenses.Num() == 0)
	{
		return true;
	}
	for (const FString& Accepted : Settings->AssetImportAcceptedLicenses)
	{
		if (Accepted.Equals(License, ESearchCase::IgnoreCase))
		{
			return true;
		}
	}
	OutError = FString::Printf(TEXT("License '%s' not in AssetImportAcceptedLicenses (allowed: %s). Re-run with allow_any_license=true to bypass or update the whitelist."),
		*License, *FString::Join(Settings->AssetImportAcceptedLicenses, TEXT(", ")));
	return false;
}

bool TessaronImportProviderFiles::IsPlainAssetId(const FString& Id)
{
	if (Id.IsEmpty())
	{
		return false;
	}
	for (const TCHAR Char : Id)
	{
		if (!ImportProviderFilesLocal::IsAsciiAlnum(Char) && Char != TEXT('_') && Char != TEXT('-'))
		{
			return false;
		}
	}
	return true;
}

bool TessaronImportProviderFiles::IsHexUid32(const FString& Id)
{
	if (Id.Len() != 32)
	{
		return false;
	}
	for (const TCHAR Char : Id)
	{
		if (!ImportProviderFilesLocal::IsHexDigit(Char))
		{
			return false;
		}
	}
	return true;
}

bool TessaronImportProviderFiles::IsConfinedFileName(const FString& Name)
{
	if (Name.IsEmpty() || Name.Contains(TEXT("\\")) || Name.StartsWith(TEXT("/")))
	{
		return false;
	}
	if (Name.Len() >= 2 && Name[1] == TEXT(':'))
	{
		return false;
	}
	TArray<FString> Parts;
	Name.ParseIntoArray(Parts, TEXT("/"), false);
	for (const FString& Part : Parts)
	{
		if (Part.IsEmpty() || Part == TEXT(".") || Part == TEXT("..") || Part.Contains(TEXT(":")))
		{
			return false;
		}
	}
	return true;
}

FString TessaronImportProviderFiles::WorkFolderPath(const FString& VendorId, const FString& AssetId)
{
	return FPaths::Combine(FPaths::ProjectIntermediateDir(), TEXT("TessaronAssetImport"), VendorId, AssetId);
}

bool TessaronImportProviderFiles::MakeWorkFolder(const FString& VendorId, const FString& AssetId, FString& OutFolder, FString& OutError)
{
	const FString Folder = WorkFolderPath(VendorId, AssetId);
	// The folders on the way are the project's (a linked Intermediate/ is followed); nothing at the work folder's
	// own name but a folder, or a link to one, will do.
	FString Reason;
	if (!TessaronOwnedFiles::MakeFolders(TessaronOwnedFiles::ProjectRoot(), Folder, Reason))
	{
		OutError = FString::Printf(TEXT("could not create %s: %s"), *Folder, *Reason);
		return false;
	}
	OutFolder = Folder;
	return true;
}

bool TessaronImportProviderFiles::ResetWorkFolder(const FString& Folder, FString& OutError)
{
	return ImportProviderFilesLocal::EmptyFolder(Folder, OutError);
}

bool TessaronImportProviderFiles::UnpackIntoEmptiedFolder(const FString& ZipPath, const FString& Folder, FString& OutError)
{
	return ImportProviderFilesLocal::EmptyFolder(Folder, OutError) && ExtractZipArchive(ZipPath, Folder, OutError);
}

TessaronImportProviderFiles::FScopedAssetLock::FScopedAssetLock(const FString& VendorId, const FString& AssetId)
	: Key((VendorId + TEXT("/") + AssetId).ToLower())
{
	TSharedPtr<ImportProviderFilesLocal::FAssetSlot, ESPMode::ThreadSafe> Slot;
	{
		FScopeLock Guard(&ImportProviderFilesLocal::SlotsLock);
		TSharedPtr<ImportProviderFilesLocal::FAssetSlot, ESPMode::ThreadSafe>& Entry = ImportProviderFilesLocal::Slots.FindOrAdd(Key);
		if (!Entry.IsValid())
		{
			Entry = MakeShared<ImportProviderFilesLocal::FAssetSlot, ESPMode::ThreadSafe>();
		}
		++Entry->Users;
		Slot = Entry;
	}
	Slot->Lock.Lock();
}

TessaronImportProviderFiles::FScopedAssetLock::~FScopedAssetLock()
{
	FScopeLock Guard(&ImportProviderFilesLocal::SlotsLock);
	TSharedPtr<ImportProviderFilesLocal::FAssetSlot, ESPMode::ThreadSafe>* Entry = ImportProviderFilesLocal::Slots.Find(Key);
	if (Entry != nullptr && Entry->IsValid())
	{
		TSharedPtr<ImportProviderFilesLocal::FAssetSlot, ESPMode::ThreadSafe> Slot = *Entry;
		Slot->Lock.Unlock();
		if (--Slot->Users == 0)
		{
			ImportProviderFilesLocal::Slots.Remove(Key);
		}
	}
}
