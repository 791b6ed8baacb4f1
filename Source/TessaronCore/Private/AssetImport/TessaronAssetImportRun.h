#pragma once

// One import of downloaded files on the game thread: what the download hands over, what the run gathers, and
// the steps more than one payload kind takes (the names files get, a model's import, a texture's import).

#include "CoreMinimal.h"
#include "AssetImport/TessaronAssetImportInternal.h"
#include "Dom/JsonObject.h"
#include "TessaronImportNames.h"

class FTessaronPackageBackup;
class UClass;
class UTexture2D;

namespace TessaronAssetImport::ImportByKind
{
	struct FHandOff
	{
		FString JobId;
		FAssetImportDownloadResult Result;
		FString Destination;
		FString VendorId;
		FString ModelId;
		FString OriginalUrl;
		int32 SkippedCount = 0;
		TArray<FNotImportedFile> NotRead;
	};

	// What one import run gathers besides its result.
	struct FRunState
	{
		TArray<TSharedPtr<FJsonValue>> Imported;
		TSharedPtr<FJsonObject> Extras = MakeShared<FJsonObject>();
		// Package names this run has given out: two files of one run never share an asset.
		TSet<FString> TakenNames;
		// The file each name of TakenNames was given out to, before it wrote anything (a texture set's instance
		// has none): a file that wanted that name says which file has it.
		TMap<FString, FString> TakenBy;
		// Packages that took another name than the one wanted.
		TArray<FTessaronImportRename> Renames;
		// The packages a pack's files wrote, each with the index (in the result's files) of the file that made it:
		// one file's asset is never taken by another file of the same import.
		TMap<FString, int32> WrittenBy;
		// The files that were imported, in order: what local_file and chosen_format describe.
		TArray<FString> ImportedFiles;
		// Each file that was not imported, with why: {"file", "reason"}.
		TArray<TSharedPtr<FJsonValue>> NotImported;
	};

	// How one import of a route ends, on the game thread: imported, or why not.
	using FImportDone = TFunction<void(bool bImported, const FString& Error)>;

	void AddNotImported(FRunState& State, const FString& File, const FString& Reason);

	// The end of one import that succeeds or fails whole, whose every package Backup kept before it was written:
	// the one save of those packages. A package that is not on disk fails the import, and every earlier file is
	// put back.
	void SaveOrPutBack(const FTessaronPackageBackup& Backup, FImportDone OnDone);
	// Puts every kept package back after an import failed with Error.
	void PutBackFailed(const FTessaronPackageBackup& Backup, const FString& Error, FImportDone OnDone);

	FTessaronImportSource SourceOf(const FHandOff& HandOff);
	// What a rename says when File, another file of this import, has the name wanted.
	FString MadeByReason(const FString& File);
	// Why Package is not free for another file of this run: the file that wrote it or was given it; empty when
	// no file of this run has it.
	FString TakenReason(const FString& Package, const FHandOff& HandOff, const FRunState& State);
	// The file's base name made safe, with "_1", "_2" … added: the first the same source holds (of Class), else the
	// first free for this import; a name that moved on is reported in the result.
	FString ChooseAssetName(const FString& File, const FString& Folder, UClass* Class, const FHandOff& HandOff, FRunState& State);
	// Wanted (as given to ChooseAssetName or the like) chosen again for File (empty for what no file names), whose
	// name Given may not be written after all: what the result said of Given is taken back, and the new name is
	// said as any name that moved on.
	FString ChooseNameAgain(const FString& Wanted, const FString& Given, const FString& Folder, UClass* Class, const FString& File,
		const FHandOff& HandOff, FRunState& State);

	// One name an import is about to write: the file it is for (empty for what no file names), what it wanted (as
	// given to ChooseName), the name it was given and the class it makes.
	struct FChosenName
	{
		FString File;
		FString Wanted;
		FString Name;
		UClass* Class = nullptr;
	};
	// Keeps each name's package in Folder in Backup, then runs Then with names the import may still write, or with
	// why not. A name another import or the user took after it was given out (an import of another source runs
	// between two files of a pack; the editor goes on while earlier files are copied aside) is never written: it
	// moves on to the next free name, the rename saying who holds the name wanted, and that one is kept in turn.
	void KeepChosenNames(const FTessaronPackageBackup& Backup, const FString& Folder, TArray<FChosenName> Names, const FHandOff& HandOff,
		const TSharedRef<FRunState>& State, TFunction<void(const TArray<FChosenName>& Names, const FString& Error)> Then);

	// A model through the generation's model import (see its definition). OnDone gets the imported paths.
	void ImportFileWithAssetTools(const FString& File, const FString& Destination, const FString& AssetName, const FHandOff& HandOff,
		const TSharedRef<FRunState>& State, const TMap<FString, FString>& Unavailable,
		TFunction<void(bool, const TArray<TSharedPtr<FJsonValue>>&, const FString&)> OnDone);
	// One texture with the settings of Role's row, stamped; saved by the caller.
	UTexture2D* ImportTextureForRole(const FString& File, const FString& Destination, const FString& AssetName, const FString& Role,
		const FHandOff& HandOff, FString& OutError);

	// A pack of files: its models, then its pictures, into one folder named after the pack.
	void ImportPack(const FHandOff& HandOff, const TSharedRef<FRunState>& State, FImportDone OnDone);
}
