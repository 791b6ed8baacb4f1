#include "AssetImport/TessaronAssetImportRun.h"

#include "AssetGen/TessaronPackageBackup.h"
#include "AssetImport/TessaronModelPictures.h"
#include "Engine/Texture2D.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronImportNames.h"
#include "UObject/UObjectGlobals.h"

namespace TessaronAssetImport::ImportPackLocal
{
	using namespace TessaronAssetImport::ImportByKind;

	// What a rename says when the name wanted is given to Model, another model of this import that has not
	// written it (yet).
	FString KeptForReason(const FString& Model)
	{
		return FString::Printf(TEXT("the name is kept for the model %s of this import"), *FPaths::GetCleanFilename(Model));
	}

	// An asset the pack's file FileIndex made: listed once, and never taken by another file of the pack.
	void AddWritten(FRunState& State, const FString& ObjectPath, int32 FileIndex)
	{
		const FString Package = FPackageName::ObjectPathToPackageName(ObjectPath);
		if (!State.WrittenBy.Contains(Package))
		{
			State.WrittenBy.Add(Package, FileIndex);
		}
		State.TakenNames.Add(Package);
		for (const TSharedPtr<FJsonValue>& Listed : State.Imported)
		{
			if (Listed->AsString().Equals(ObjectPath, ESearchCase::IgnoreCase))
			{
				return;
			}
		}
		State.Imported.Add(MakeShared<FJsonValueString>(ObjectPath));
	}

	// Whether Package holds the texture a model made of the very picture File: the file its .gltf names, or
	// an image of the same bytes.
	bool IsModelsOwnPicture(const FString& Package, const FString& ModelFile, const FString& File)
	{
		const FString ObjectPath = Package + TEXT(".") + FPackageName::GetShortName(Package);
		const UObject* Existing = StaticFindObject(UTexture::StaticClass(), nullptr, *ObjectPath);
		return Existing && TessaronAssetImport::IsPictureOfModel(ModelFile, File);
	}

	// Takes back what the result says of File's own name, given out before the file ran. Another file's rename
	// may read the same (a model's material moved on to the slot given to this picture): it stays.
	void ForgetRenameOf(FRunState& State, const FString& File)
	{
		State.Renames.RemoveAll([&File](const FTessaronImportRename& Rename) { return !Rename.File.IsEmpty() && Rename.File == File; });
	}

	// One texture of a pack, whole or not at all, under Name or, when another import took that name since the
	// pack's names were given out (it ran between two files of the pack), under the next free one.
	void ImportPackTexture(const FString& File, int32 FileIndex, const FString& Folder, const FString& Name, const FHandOff& HandOff,
		const TSharedRef<FRunState>& State, FImportDone OnDone)
	{
		FTessaronPackageBackup::Begin([File, FileIndex, Folder, Name, HandOff, State, OnDone = MoveTemp(OnDone)](FTessaronPackageBackup Backup) mutable
		{
			KeepChosenNames(Backup, Folder, { { File, FPaths::GetBaseFilename(File), Name, UTexture::StaticClass() } }, HandOff, State,
				[Backup, File, FileIndex, Folder, HandOff, State, OnDone = MoveTemp(OnDone)](const TArray<FChosenName>& Kept, const FString& NoName) mutable
			{
				FString Error = NoName;
				UTexture2D* Texture = Error.IsEmpty() ? ImportTextureForRole(File, Folder, Kept[0].Name, TEXT("baseColor"), HandOff, Error) : nullptr;
				if (!Texture)
				{
					PutBackFailed(Backup, Error, MoveTemp(OnDone));
					return;
				}
				SaveOrPutBack(Backup, [State, FileIndex, Path = Texture->GetPathName(), OnDone = MoveTemp(OnDone)](bool bImported, const FString& Reason)
				{
					if (bImported)
					{
						AddWritten(*State, Path, FileIndex);
					}
					OnDone(bImported, Reason);
				});
			});
		});
	}
}

void TessaronAssetImport::ImportByKind::ImportPack(const FHandOff& HandOff, const TSharedRef<FRunState>& State, FImportDone OnDone)
{
	using namespace ImportPackLocal;
	const FAssetImportDownloadResult& Result = HandOff.Result;
	// A file name may hold characters a package path may not (a dot above all); those become "_"
	// so the folder is importable at all.
	FString PackName = FPaths::MakeValidFileName(Result.Meta.Name);
	for (TCHAR& Char : PackName)
	{
		int32 Unused = INDEX_NONE;
		if (FString(TEXT(" .,&!~@#'\"")).FindChar(Char, Unused))
		{
			Char = TEXT('_');
		}
	}
	const FString Folder = PackName.IsEmpty() ? HandOff.Destination : HandOff.Destination / PackName;
	const int32 Count = Result.Files.Num();
	// Every file of the pack lands in one folder whatever its sub-folder, so same-stem files
	// (Crate.glb beside Crate.png) get distinct names. They are given out in the order of the paths,
	// so importing the same pack again gives every file the name it had before.
	TArray<int32> ByPath;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		ByPath.Add(Index);
	}
	ByPath.StableSort([&Result](int32 A, int32 B) { return Result.Files[A].Path < Result.Files[B].Path; });
	TArray<FString> Names;
	Names.SetNum(Count);
	for (int32 Index : ByPath)
	{
		const FAssetImportFile& File = Result.Files[Index];
		if (File.Role.Equals(TEXT("mesh"), ESearchCase::IgnoreCase) || File.Role.Equals(TEXT("texture"), ESearchCase::IgnoreCase))
		{
			// A mesh's class is known once its file is tried; its whole set of names is checked then.
			UClass* Class = File.Role.Equals(TEXT("texture"), ESearchCase::IgnoreCase) ? UTexture::StaticClass() : nullptr;
			Names[Index] = ChooseAssetName(File.Path, Folder, Class, HandOff, *State);
		}
	}
	// Models first, in the order of their paths, then the other files in the order listed: a model's textures
	// take the names its importer gives them, a model's material or texture that an earlier model made, or that
	// has another model's own name, takes the next free name, and a picture of the pack that wants one of those
	// names takes the next free one, whatever the order of the files. So the same pack again gives each file the
	// slot it had.
	TArray<int32> Models;
	for (const int32 Index : ByPath)
	{
		if (Result.Files[Index].Role.Equals(TEXT("mesh"), ESearchCase::IgnoreCase))
		{
			Models.Add(Index);
		}
	}
	TArray<int32> Order = Models;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		if (!Result.Files[Index].Role.Equals(TEXT("mesh"), ESearchCase::IgnoreCase))
		{
			Order.Add(Index);
		}
	}
	// Each file succeeds or fails on its own, one after the other; one that fails leaves its earlier assets
	// whole and is named in the result with its reason.
	struct FPackRun
	{
		int32 Next = 0;
		int32 Succeeded = 0;
		TArray<FString> Failures;
	};
	const TSharedRef<FPackRun> Run = MakeShared<FPackRun>();
	const TSharedRef<TFunction<void()>> ImportNext = MakeShared<TFunction<void()>>();
	*ImportNext = [WeakNext = TWeakPtr<TFunction<void()>>(ImportNext), Run, HandOff, State, Folder, Names, Models, Order, Count,
					  OnDone = MoveTemp(OnDone)]()
	{
		const TSharedPtr<TFunction<void()>> Next = WeakNext.Pin();
		const int32 Position = Run->Next++;
		if (Position >= Count)
		{
			// A name held when the files' names were given out, before any file ran, that a file of this run then
			// made again (on a re-import, a model's material that a picture of its name may not take, being of
			// another class): the rename names that file, as on the first import.
			for (FTessaronImportRename& Rename : State->Renames)
			{
				const int32* Maker = Rename.Reason.IsEmpty() ? State->WrittenBy.Find(Rename.Wanted) : nullptr;
				if (Maker)
				{
					Rename.Reason = MadeByReason(HandOff.Result.Files[*Maker].Path);
				}
			}
			if (Run->Succeeded == 0)
			{
				OnDone(false, Run->Failures.Num() == 0 ? FString(TEXT("Pack import: no recognised files."))
					: FString::Printf(TEXT("Pack import: no files succeeded. First error: %s"), *Run->Failures[0]));
				return;
			}
			OnDone(true, FString());
			return;
		}
		const int32 Index = Order[Position];
		const FAssetImportFile& File = HandOff.Result.Files[Index];
		if (Position % 5 == 0)
		{
			FTessaronAsyncJobRegistry::Get().UpdateProgress(HandOff.JobId, 0.6f + 0.35f * float(Position) / float(Count),
				FString::Printf(TEXT("Pack: %d/%d %s"), Position + 1, Count, *FPaths::GetCleanFilename(File.Path)));
		}
		// How the file ends.
		auto Finished = [Run, State, Next, Path = File.Path]()
		{
			return [Run, State, Next, Path](bool bImported, const FString& Error)
			{
				if (bImported)
				{
					State->ImportedFiles.Add(Path);
					++Run->Succeeded;
				}
				else
				{
					Run->Failures.Add(Error);
					AddNotImported(*State, Path, Error);
					// A file that was not imported renamed nothing.
					ForgetRenameOf(*State, Path);
				}
				(*Next)();
			};
		};
		if (File.Role.Equals(TEXT("mesh"), ESearchCase::IgnoreCase))
		{
			TMap<FString, FString> Unavailable;
			for (const TPair<FString, int32>& Written : State->WrittenBy)
			{
				Unavailable.Add(Written.Key, MadeByReason(HandOff.Result.Files[Written.Value].Path));
			}
			// Another model's own name is its own from the start, though that model runs later: taken here, its
			// mesh would lose it. The pictures' names are not: a model keeps its textures' names, and a picture
			// whose name one took moves on.
			for (const int32 Other : Models)
			{
				const FString Package = Folder / Names[Other];
				if (Other != Index && !Unavailable.Contains(Package))
				{
					Unavailable.Add(Package, KeptForReason(HandOff.Result.Files[Other].Path));
				}
			}
			ImportFileWithAssetTools(File.Path, Folder, Names[Index], HandOff, State, Unavailable,
				[State, Index, Done = Finished()](bool bImported, const TArray<TSharedPtr<FJsonValue>>& Paths, const FString& Error)
			{
				if (bImported)
				{
					for (const TSharedPtr<FJsonValue>& Path : Paths)
					{
						AddWritten(*State, Path->AsString(), Index);
					}
				}
				Done(bImported, Error);
			});
		}
		else if (File.Role.Equals(TEXT("texture"), ESearchCase::IgnoreCase))
		{
			FString Name = Names[Index];
			if (const int32* Maker = State->WrittenBy.Find(Folder / Name))
			{
				const FString& ModelFile = HandOff.Result.Files[*Maker].Path;
				if (IsModelsOwnPicture(Folder / Name, ModelFile, File.Path))
				{
					// One picture: the model's texture stays as the model made it, and is listed once.
					Finished()(true, FString());
					return;
				}
				// A picture whose name a model of the same pack took: the next free name, and the result says who holds
				// the name it wanted.
				Name = ChooseNameAgain(FPaths::GetBaseFilename(File.Path), Name, Folder, UTexture::StaticClass(), File.Path, HandOff, *State);
			}
			ImportPackTexture(File.Path, Index, Folder, Name, HandOff, State, Finished());
		}
		else
		{
			AddNotImported(*State, File.Path, FString::Printf(TEXT("%s files are not imported from a folder, zip or pack"),
				File.Role.IsEmpty() ? TEXT("these") : *File.Role));
			(*Next)();
		}
	};
	(*ImportNext)();
}
