#pragma once

// What the downloading import providers share: checks on the ids that become folder names and on file
// names taken from a reply, the work folder, unpacking into an emptied folder, and one download per asset
// at a time.

#include "CoreMinimal.h"

class UTessaronSettings;

namespace TessaronImportProviderFiles
{
	// The gate of the providers without sign-in: the settings object, asset import, then the vendor's own
	// switch (its reason given as VendorDisabledReason). False with the first reason that applies.
	bool CheckImportSwitches(bool UTessaronSettings::*VendorSwitch, const TCHAR* VendorDisabledReason, FString& OutReason);

	// The content-licence allow-list: passes without settings, with bAllowAnyLicense, with an empty list or
	// when the list holds License (letter case ignored); otherwise false with the message naming the list.
	bool CheckAcceptedLicense(const FString& License, bool bAllowAnyLicense, FString& OutError);

	// One or more of A-Z, a-z, 0-9, "_" and "-".
	bool IsPlainAssetId(const FString& Id);
	// Exactly 32 hexadecimal digits of either case.
	bool IsHexUid32(const FString& Id);

	// A relative name that stays inside the folder it is joined to: not empty, no "..", ".", or empty
	// component, no leading "/", no drive letter and no "\".
	bool IsConfinedFileName(const FString& Name);

	// <project intermediate>/TessaronAssetImport/<VendorId>/<AssetId>, without creating it.
	FString WorkFolderPath(const FString& VendorId, const FString& AssetId);
	// WorkFolderPath, created when missing (a link on the way followed), in OutFolder. False with the reason
	// when it cannot be made.
	bool MakeWorkFolder(const FString& VendorId, const FString& AssetId, FString& OutFolder, FString& OutError);

	// Makes the work folder anew (what an earlier download left in it removed, links included but never
	// followed, a link at the folder's own name too), so that every file and folder a download then writes
	// in it is its own. False with the reason when it cannot. Call it holding the asset's FScopedAssetLock.
	bool ResetWorkFolder(const FString& Folder, FString& OutError);

	// Deletes everything in Folder before unpacking ZipPath into it, so no file of an earlier download
	// can be mistaken for one of this archive. False with the extractor's error text.
	bool UnpackIntoEmptiedFolder(const FString& ZipPath, const FString& Folder, FString& OutError);

	// Holds the process-wide lock of one asset (vendor and id, letter case ignored) for its lifetime:
	// two downloads of the same asset never write or unpack the same files at once.
	class FScopedAssetLock
	{
	public:
		FScopedAssetLock(const FString& VendorId, const FString& AssetId);
		~FScopedAssetLock();
		FScopedAssetLock(const FScopedAssetLock&) = delete;
		FScopedAssetLock& operator=(const FScopedAssetLock&) = delete;

	private:
		FString Key;
	};
}
