#include "AssetGen/TessaronPackageBackup.h"

#include "Async/Async.h"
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

	// The imports waiting for their turn, oldest first; touched on the game thread only.
	struct FTurns
	{
		bool bBusy = false;
		TArray<TFunction<void()>> Waiting;
	};

	FTurns& Turns()
	{
		static FTurns Instance;
		return Instance;
	}

	void StartNextTurn()
	{
		FTurns& State = Turns();
		if (State.Waiting.IsEmpty())
		{
			State.bBusy = false;
			return;
		}
		TFunction<void()> Next = MoveTemp(State.Waiting[0]);
		State.Waiting.RemoveAt(0);
		Next();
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
	// The last copy may go on a worker: the next import starts on the game thread, on its next tick.
	AsyncTask(ENamedThreads::GameThread, []() { TessaronPackageBackupLocal::StartNextTurn(); });
}

void FTessaronPackageBackup::Begin(TFunction<void(FTessaronPackageBackup)> Unit)
{
	using namespace TessaronPackageBackupLocal;
	if (!IsInGameThread())
	{
		AsyncTask(ENamedThreads::GameThread, [Unit = MoveTemp(Unit)]() mutable { Begin(MoveTemp(Unit)); });
		return;
	}
	FTurns& State = Turns();
	TFunction<void()> Run = [Unit = MoveTemp(Unit)]()
	{
		Turns().bBusy = true;
		Unit(FTessaronPackageBackup());
	};
	if (State.bBusy)
	{
		State.Waiting.Add(MoveTemp(Run));
		return;
	}
	Run();
}

void FTessaronPackageBackup::Keep(const TArray<FString>& PackageNames, TFunction<void()> Then) const
{
	TArray<int32> ToCopy;
	for (const FString& PackageName : PackageNames)
	{
		if (!FPackageName::IsValidLongPackageName(PackageName))
		{
			continue;
		}
		bool bKnown = false;
		for (const FKept& Entry : State->Kept)
		{
			bKnown |= !Entry.bForgotten && Entry.PackageName.Equals(PackageName, ESearchCase::IgnoreCase);
		}
		if (bKnown)
		{
			continue;
		}
		FKept Entry;
		Entry.PackageName = PackageName;
		const UPackage* Loaded = FindPackage(nullptr, *PackageName);
		Entry.bWasDirty = Loaded && Loaded->IsDirty();
		FString Filename;
		if (FPackageName::DoesPackageExist(PackageName, &Filename))
		{
			Entry.Filename = FPaths::ConvertRelativePathToFull(Filename);
			ToCopy.Add(State->Kept.Num());
		}
		else
		{
			// A package only in memory has nothing to go back to; one nowhere at all is the import's own.
			Entry.bNew = !Loaded;
		}
		State->Kept.Add(MoveTemp(Entry));
	}
	if (ToCopy.IsEmpty())
	{
		Then();
		return;
	}
	if (State->Folder.IsEmpty())
	{
		State->Folder = FPaths::ConvertRelativePathToFull(FPaths::ProjectIntermediateDir() / TEXT("TessaronPackageBackup")
			/ FGuid::NewGuid().ToString(EGuidFormats::Digits));
	}
	// The entries are the worker's until Then: the import waits for its copies and touches none of them.
	Async(EAsyncExecution::ThreadPool, [State = State, ToCopy = MoveTemp(ToCopy), Then = MoveTemp(Then)]() mutable
	{
		IFileManager& Files = IFileManager::Get();
		Files.MakeDirectory(*State->Folder, true);
		for (const int32 Index : ToCopy)
		{
			FKept& Entry = State->Kept[Index];
			const FString Copy = State->Folder / FString::Printf(TEXT("%d%s"), Index, *FPaths::GetExtension(Entry.Filename, true));
			if (Files.Copy(*Copy, *Entry.Filename) == COPY_OK)
			{
				Entry.Copy = Copy;
			}
			else
			{
				UE_LOG(LogTessaron, Warning, TEXT("%s could not be copied aside before the import: a failed import cannot put it back"), *Entry.Filename);
			}
		}
		AsyncTask(ENamedThreads::GameThread, [Then = MoveTemp(Then)]() { Then(); });
	});
}

void FTessaronPackageBackup::PutBack(const FString& Error, TFunction<void(const FString&)> Then, const TArray<FString>& HeldAgain) const
{
	using namespace TessaronPackageBackupLocal;
	bool bAnyFile = false;
	for (FKept& Entry : State->Kept)
	{
		if (Entry.bForgotten)
		{
			continue;
		}
		UPackage* Loaded = FindPackage(nullptr, *Entry.PackageName);
		Entry.bDirtyAtPutBack = Loaded && Loaded->IsDirty();
		Entry.bHeldAgain = HeldAgain.Contains(Entry.PackageName);
		Entry.bRewritten = false;
		Entry.PutBackError.Reset();
		if (Loaded && !Entry.bNew)
		{
			// Not saved over the earlier file by a save of all while that file is written back.
			Loaded->SetDirtyFlag(false);
		}
		bAnyFile |= !Entry.bNew && !Entry.Copy.IsEmpty();
	}
	// The files go back on a worker; the packages are reloaded or removed on the game thread afterwards.
	TFunction<void()> Finish = [State = State, Error, Then = MoveTemp(Then)]()
	{
		TArray<FString> Errors;
		TArray<UPackage*> Reload;
		for (FKept& Entry : State->Kept)
		{
			if (Entry.bForgotten)
			{
				continue;
			}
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
			if (!Entry.PutBackError.IsEmpty())
			{
				Errors.Add(Entry.PutBackError);
			}
			if (Loaded && !Entry.bHeldAgain && !Entry.Copy.IsEmpty() && (Entry.bRewritten || (!Entry.bWasDirty && Entry.bDirtyAtPutBack)))
			{
				Reload.Add(Loaded);
			}
			else if (Loaded && Entry.bDirtyAtPutBack)
			{
				Loaded->SetDirtyFlag(true);
			}
		}
		FText ReloadError;
		if (Reload.Num() > 0 && !UPackageTools::ReloadPackages(Reload, ReloadError, EReloadPackagesInteractionMode::AssumePositive))
		{
			Errors.Add(ReloadError.ToString());
		}
		FString Out = Error;
		if (!Errors.IsEmpty())
		{
			const FString Reasons = FString::Join(Errors, TEXT("; "));
			UE_LOG(LogTessaron, Error, TEXT("A failed import could not put the earlier assets back: %s"), *Reasons);
			Out += FString::Printf(TEXT("; the earlier assets could not all be put back: %s"), *Reasons);
		}
		Then(Out);
	};
	if (!bAnyFile)
	{
		Finish();
		return;
	}
	Async(EAsyncExecution::ThreadPool, [State = State, Finish = MoveTemp(Finish)]() mutable
	{
		for (FKept& Entry : State->Kept)
		{
			if (Entry.bForgotten || Entry.bNew || Entry.Copy.IsEmpty())
			{
				continue;
			}
			Entry.bRewritten = !SameContents(Entry.Copy, Entry.Filename);
			if (Entry.bRewritten && !WriteBack(Entry.Copy, Entry.Filename))
			{
				Entry.PutBackError = FString::Printf(TEXT("could not put back %s"), *Entry.Filename);
			}
		}
		AsyncTask(ENamedThreads::GameThread, [Finish = MoveTemp(Finish)]() { Finish(); });
	});
}

TArray<FString> FTessaronPackageBackup::PackageNames() const
{
	TArray<FString> Names;
	for (const FKept& Entry : State->Kept)
	{
		if (!Entry.bForgotten)
		{
			Names.Add(Entry.PackageName);
		}
	}
	return Names;
}

void FTessaronPackageBackup::Forget(const FString& PackageName) const
{
	for (FKept& Entry : State->Kept)
	{
		if (!Entry.bForgotten && Entry.PackageName.Equals(PackageName, ESearchCase::IgnoreCase))
		{
			if (!Entry.Copy.IsEmpty())
			{
				IFileManager::Get().Delete(*Entry.Copy, false, true, true);
				Entry.Copy.Reset();
			}
			Entry.bForgotten = true;
		}
	}
}
