#include "AssetGen/TessaronPackageBackup.h"

#include "EditorAssetLibrary.h"
#include "HAL/FileManager.h"
#include "Misc/Guid.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "PackageTools.h"
#include "Serialization/Archive.h"
#include "TessaronLog.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

namespace TessaronPackageBackupLocal
{
	// Whether the two files hold the same bytes, read a piece at a time.
	bool SameContents(const FString& A, const FString& B)
	{
		IFileManager& Files = IFileManager::Get();
		const int64 Size = Files.FileSize(*A);
		if (Size < 0 || Size != Files.FileSize(*B))
		{
			return false;
		}
		TUniquePtr<FArchive> ReaderA(Files.CreateFileReader(*A));
		TUniquePtr<FArchive> ReaderB(Files.CreateFileReader(*B));
		if (!ReaderA || !ReaderB)
		{
			return false;
		}
		constexpr int64 Piece = 1 << 20;
		TArray<uint8> BytesA;
		TArray<uint8> BytesB;
		for (int64 Offset = 0; Offset < Size; Offset += Piece)
		{
			const int64 Count = FMath::Min(Piece, Size - Offset);
			BytesA.SetNumUninitialized(Count);
			BytesB.SetNumUninitialized(Count);
			ReaderA->Serialize(BytesA.GetData(), Count);
			ReaderB->Serialize(BytesB.GetData(), Count);
			if (ReaderA->IsError() || ReaderB->IsError() || BytesA != BytesB)
			{
				return false;
			}
		}
		return true;
	}

	// The earlier file back at its name, in one rename from a temporary copy beside it.
	bool WriteBack(const FString& Copy, const FString& Filename)
	{
		IFileManager& Files = IFileManager::Get();
		const FString Temporary = Filename + TEXT(".") + FGuid::NewGuid().ToString(EGuidFormats::Digits) + TEXT(".restore");
		if (Files.Copy(*Temporary, *Copy) != COPY_OK || !Files.Move(*Filename, *Temporary, true, true))
		{
			Files.Delete(*Temporary, false, true, true);
			return false;
		}
		return true;
	}
}

FTessaronPackageBackup::FTessaronPackageBackup()
	: State(MakeShared<FState>())
{
}

FTessaronPackageBackup::FState::~FState()
{
	IFileManager& Files = IFileManager::Get();
	for (const FKept& Entry : Kept)
	{
		if (!Entry.Copy.IsEmpty())
		{
			Files.Delete(*Entry.Copy, false, true, true);
		}
	}
	if (!Folder.IsEmpty())
	{
		// Only the folder this backup made, once empty; its parent goes too when no other backup is in it.
		Files.DeleteDirectory(*Folder, false, false);
		Files.DeleteDirectory(*FPaths::GetPath(Folder), false, false);
	}
}

void FTessaronPackageBackup::Keep(const FString& PackageName)
{
	if (!FPackageName::IsValidLongPackageName(PackageName))
	{
		return;
	}
	for (const FKept& Entry : State->Kept)
	{
		if (Entry.PackageName.Equals(PackageName, ESearchCase::IgnoreCase))
		{
			return;
		}
	}
	FKept Entry;
	Entry.PackageName = PackageName;
	const UPackage* Loaded = FindPackage(nullptr, *PackageName);
	Entry.bWasDirty = Loaded && Loaded->IsDirty();
	FString Filename;
	if (!FPackageName::DoesPackageExist(PackageName, &Filename))
	{
		// A package only in memory has nothing to go back to; one nowhere at all is the import's own.
		Entry.bNew = !Loaded;
		State->Kept.Add(MoveTemp(Entry));
		return;
	}
	Entry.Filename = FPaths::ConvertRelativePathToFull(Filename);
	IFileManager& Files = IFileManager::Get();
	if (State->Folder.IsEmpty())
	{
		State->Folder = FPaths::ConvertRelativePathToFull(FPaths::ProjectIntermediateDir() / TEXT("TessaronPackageBackup")
			/ FGuid::NewGuid().ToString(EGuidFormats::Digits));
		Files.MakeDirectory(*State->Folder, true);
	}
	const FString Copy = State->Folder / FString::Printf(TEXT("%d%s"), State->Kept.Num(), *FPaths::GetExtension(Entry.Filename, true));
	if (Files.Copy(*Copy, *Entry.Filename) == COPY_OK)
	{
		Entry.Copy = Copy;
	}
	else
	{
		UE_LOG(LogTessaron, Warning, TEXT("%s could not be copied aside before the import: a failed import cannot put it back"), *Entry.Filename);
	}
	State->Kept.Add(MoveTemp(Entry));
}

bool FTessaronPackageBackup::Restore(FString& OutError) const
{
	using namespace TessaronPackageBackupLocal;
	TArray<FString> Errors;
	TArray<UPackage*> Reload;
	for (const FKept& Entry : State->Kept)
	{
		UPackage* Loaded = FindPackage(nullptr, *Entry.PackageName);
		if (Entry.bNew)
		{
			if (UEditorAssetLibrary::DoesAssetExist(Entry.PackageName) || FPackageName::DoesPackageExist(Entry.PackageName))
			{
				if (!UEditorAssetLibrary::DeleteAsset(Entry.PackageName))
				{
					Errors.Add(FString::Printf(TEXT("could not remove %s"), *Entry.PackageName));
				}
			}
			else if (Loaded)
			{
				// An importer that made nothing may leave its empty package behind: nothing in it to save.
				Loaded->SetDirtyFlag(false);
			}
			continue;
		}
		if (Entry.Copy.IsEmpty())
		{
			continue;
		}
		const bool bRewritten = !SameContents(Entry.Copy, Entry.Filename);
		if (bRewritten && !WriteBack(Entry.Copy, Entry.Filename))
		{
			Errors.Add(FString::Printf(TEXT("could not put back %s"), *Entry.Filename));
			continue;
		}
		if (Loaded && (bRewritten || (!Entry.bWasDirty && Loaded->IsDirty())))
		{
			Reload.Add(Loaded);
		}
	}
	FText ReloadError;
	if (Reload.Num() > 0 && !UPackageTools::ReloadPackages(Reload, ReloadError, EReloadPackagesInteractionMode::AssumePositive))
	{
		Errors.Add(ReloadError.ToString());
	}
	OutError = FString::Join(Errors, TEXT("; "));
	return Errors.IsEmpty();
}

void FTessaronPackageBackup::PutBack(FString& InOutError) const
{
	FString RestoreError;
	if (!Restore(RestoreError))
	{
		UE_LOG(LogTessaron, Error, TEXT("A failed import could not put the earlier assets back: %s"), *RestoreError);
		InOutError += FString::Printf(TEXT("; the earlier assets could not all be put back: %s"), *RestoreError);
	}
}

TArray<FString> FTessaronPackageBackup::PackageNames() const
{
	TArray<FString> Names;
	for (const FKept& Entry : State->Kept)
	{
		Names.Add(Entry.PackageName);
	}
	return Names;
}

FTessaronActionResult FTessaronPackageBackup::ImportPuttingBack(const FString& PackageName, TFunctionRef<FTessaronActionResult()> Import)
{
	FTessaronPackageBackup Backup;
	Backup.Keep(PackageName);
	FTessaronActionResult Result = Import();
	if (!Result.bSuccess)
	{
		Backup.PutBack(Result.ErrorMessage);
	}
	return Result;
}
