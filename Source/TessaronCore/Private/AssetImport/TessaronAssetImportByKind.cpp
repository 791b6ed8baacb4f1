#include "AssetImport/TessaronAssetImportRun.h"

#include "AssetGen/TessaronAssetGenCancel.h"
#include "AssetGen/TessaronModelImport.h"
#include "AssetGen/TessaronPackageBackup.h"
#include "AssetImport/TessaronImportedMaterialFactory.h"
#include "AssetImportTask.h"
#include "AssetRegistry/AssetRegistryModule.h"
#include "AssetToolsModule.h"
#include "Async/Async.h"
#include "Containers/Ticker.h"
#include "Engine/SkeletalMesh.h"
#include "Engine/StaticMesh.h"
#include "Engine/Texture2D.h"
#include "Factories/MaterialInstanceConstantFactoryNew.h"
#include "Factories/TextureFactory.h"
#include "HAL/FileManager.h"
#include "Materials/MaterialInstanceConstant.h"
#include "Features/IModularFeatures.h"
#include "IAssetTools.h"
#include "Misc/PackageName.h"
#include "Modules/ModuleManager.h"
#include "Misc/Paths.h"
#include "TessaronImportNames.h"
#include "TessaronIntegrationLoader.h"
#include "TessaronLogCategories.h"
#include "TessaronPackageSave.h"
#include "TessaronVrmImporter.h"
#include "Registry/TessaronJobFinish.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"
#include "UObject/UObjectGlobals.h"

namespace TessaronAssetImport
{
	namespace ImportByKind
	{
		void AddNotImported(FRunState& State, const FString& File, const FString& Reason)
		{
			TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
			Entry->SetStringField(TEXT("file"), File);
			Entry->SetStringField(TEXT("reason"), Reason);
			State.NotImported.Add(MakeShared<FJsonValueObject>(Entry));
		}

		// The end of one import that succeeds or fails whole (a texture set, an HDRI, one texture of a pack),
		// whose every package Backup kept before it was written: the one save of those packages, through the
		// job's save step. A package that is not on disk fails the import, and every earlier file is put back.
		void SaveOrPutBack(const FTessaronPackageBackup& Backup, FImportDone OnDone)
		{
			TArray<FString> Written;
			for (const FString& Package : Backup.PackageNames())
			{
				// A name kept that the importer did not use after all is nothing of this import's to save.
				if (FindPackage(nullptr, *Package) || FPackageName::DoesPackageExist(Package))
				{
					Written.Add(Package);
				}
			}
			const TArray<FString> Unsaved = TessaronJobFinish::SaveAndCheck(Written);
			if (Unsaved.IsEmpty())
			{
				OnDone(true, FString());
				return;
			}
			Backup.PutBack(TEXT("Import not saved: ") + TessaronJobFinish::DescribeUnsaved(Unsaved),
				[OnDone = MoveTemp(OnDone)](const FString& Error) { OnDone(false, Error); });
		}

		// Puts every kept package back after an import failed with Error.
		void PutBackFailed(const FTessaronPackageBackup& Backup, const FString& Error, FImportDone OnDone)
		{
			Backup.PutBack(Error, [OnDone = MoveTemp(OnDone)](const FString& Reason) { OnDone(false, Reason); });
		}

		FTessaronImportSource SourceOf(const FHandOff& HandOff)
		{
			return { HandOff.VendorId, HandOff.ModelId, HandOff.OriginalUrl, HandOff.Result.Meta.License, HandOff.Result.Meta.Author };
		}

		// What a rename says when File, another file of this import, has the name wanted.
		FString MadeByReason(const FString& File)
		{
			const FString Kind = ClassifyImportExtension(FPaths::GetExtension(File));
			return FString::Printf(TEXT("the %s %s of this import made an asset of that name"),
				Kind == TEXT("mesh") ? TEXT("model") : Kind == TEXT("texture") ? TEXT("picture") : TEXT("file"), *FPaths::GetCleanFilename(File));
		}

		FString TakenReason(const FString& Package, const FHandOff& HandOff, const FRunState& State)
		{
			if (const int32* Maker = State.WrittenBy.Find(Package))
			{
				return MadeByReason(HandOff.Result.Files[*Maker].Path);
			}
			const FString* File = State.TakenBy.Find(Package);
			return File ? MadeByReason(*File) : FString();
		}

		// The base made safe, with "_1", "_2" … added until the package is free for this import: no asset, or
		// one of Class that the same source made, and not given to another file of this run. A name that moved on
		// is reported in the result; File (empty for what no file names) is the file the name is given to.
		FString ChooseName(const FString& Wanted, const FString& Folder, UClass* Class, const FString& File, const FHandOff& HandOff, FRunState& State)
		{
			const FString Base = MakeSafeAssetName(Wanted, TEXT("Imported"));
			FString Reason;
			const FString Name = TessaronImportNames::ChooseName(Folder, Base, Class, SourceOf(HandOff), State.TakenNames, Reason);
			if (Name != Base)
			{
				const FString Taken = TakenReason(Folder / Base, HandOff, State);
				State.Renames.Add({ Folder / Base, Folder / Name, Taken.IsEmpty() ? Reason : Taken, File });
			}
			if (!File.IsEmpty())
			{
				State.TakenBy.Add(Folder / Name, File);
			}
			return Name;
		}

		// The file's base name, as ChooseName gives it out.
		FString ChooseAssetName(const FString& File, const FString& Folder, UClass* Class, const FHandOff& HandOff, FRunState& State)
		{
			return ChooseName(FPaths::GetBaseFilename(File), Folder, Class, File, HandOff, State);
		}

		FString ChooseNameAgain(const FString& Wanted, const FString& Given, const FString& Folder, UClass* Class, const FString& File,
			const FHandOff& HandOff, FRunState& State)
		{
			const FString Package = Folder / Given;
			// Another file's rename may read the same (a model's material moved on to the slot given to this picture): it stays.
			State.Renames.RemoveAll([&File, &Package](const FTessaronImportRename& Rename)
			{
				return Rename.File == File && Rename.Given.Equals(Package, ESearchCase::IgnoreCase);
			});
			if (const FString* Holder = State.TakenBy.Find(Package); Holder && *Holder == File)
			{
				State.TakenBy.Remove(Package);
			}
			return ChooseName(Wanted, Folder, Class, File, HandOff, State);
		}

		void KeepChosenNames(const FTessaronPackageBackup& Backup, const FString& Folder, TArray<FChosenName> Names, const FHandOff& HandOff,
			const TSharedRef<FRunState>& State, TFunction<void(const TArray<FChosenName>& Names, const FString& Error)> Then)
		{
			const FTessaronImportSource Source = SourceOf(HandOff);
			TArray<FString> Packages;
			for (FChosenName& Chosen : Names)
			{
				if (!TessaronImportNames::MayTake(Folder / Chosen.Name, Chosen.Class, Source))
				{
					Chosen.Name = ChooseNameAgain(Chosen.Wanted, Chosen.Name, Folder, Chosen.Class, Chosen.File, HandOff, *State);
					if (!TessaronImportNames::MayTake(Folder / Chosen.Name, Chosen.Class, Source))
					{
						Then(Names, FString::Printf(TEXT("no free name for %s in %s"), *Chosen.Wanted, *Folder));
						return;
					}
				}
				Packages.Add(Folder / Chosen.Name);
			}
			Backup.Keep(Packages, [Backup, Folder, Names = MoveTemp(Names), HandOff, State, Source, Then = MoveTemp(Then)]() mutable
			{
				// The earlier files were copied aside while the editor went on: a name taken meanwhile is given up, and
				// what is there now is none of this import's to save or put back.
				bool bTaken = false;
				for (const FChosenName& Chosen : Names)
				{
					if (!TessaronImportNames::MayTake(Folder / Chosen.Name, Chosen.Class, Source))
					{
						Backup.Forget(Folder / Chosen.Name);
						bTaken = true;
					}
				}
				if (bTaken)
				{
					KeepChosenNames(Backup, Folder, MoveTemp(Names), HandOff, State, MoveTemp(Then));
					return;
				}
				Then(Names, FString());
			});
		}

		// A re-import lands in the same slot; an asset another source made (or of another class) is never
		// replaced, even when a name chosen earlier in the run was taken since.
		UAssetImportTask* MakeTask(const FString& File, const FString& Destination, const FString& AssetName, UClass* Class, const FHandOff& HandOff)
		{
			UAssetImportTask* Task = NewObject<UAssetImportTask>(GetTransientPackage());
			Task->Filename = File;
			Task->DestinationPath = Destination;
			Task->DestinationName = AssetName;
			Task->bReplaceExisting = TessaronImportNames::MayTake(Destination / AssetName, Class, SourceOf(HandOff));
			Task->bReplaceExistingSettings = false;
			Task->bAutomated = true;
			// Saved once, with its settings and provenance, by the caller: a save here would write the file twice.
			Task->bSave = false;
			Task->bAsync = false;
			return Task;
		}

		TArray<UObject*> RunTask(UAssetImportTask* Task)
		{
			IAssetTools& AssetTools = FAssetToolsModule::GetModule().Get();
			AssetTools.ImportAssetTasks({ Task });
			return Task->GetObjects();
		}

		// The provenance lives in the package, so it is saved with it, in the one save that follows.
		void Stamp(UObject* Object, const FHandOff& HandOff)
		{
			StampImportMetadata(Object, HandOff.VendorId, HandOff.ModelId, HandOff.OriginalUrl, HandOff.Result.Meta.License, HandOff.Result.Meta.Author);
			Object->MarkPackageDirty();
		}

		// A model goes through the generation's model import: every package it makes (materials and textures
		// too) is free or this source's own, and never one of Unavailable (what the import's other files wrote, with
		// what a rename it causes says); a failed import puts replaced files back. OnDone gets the imported paths.
		void ImportFileWithAssetTools(const FString& File, const FString& Destination, const FString& AssetName, const FHandOff& HandOff,
			const TSharedRef<FRunState>& State, const TMap<FString, FString>& Unavailable,
			TFunction<void(bool, const TArray<TSharedPtr<FJsonValue>>&, const FString&)> OnDone)
		{
			TessaronAssetGen::ImportModelFile(File, Destination, AssetName, false, false, SourceOf(HandOff), Unavailable,
				[File, State, OnDone = MoveTemp(OnDone)](const FTessaronModelImportResult& Result)
			{
				TArray<TSharedPtr<FJsonValue>> Imported;
				if (!Result.bSuccess)
				{
					TessaronAssetGen::RemoveNewAssets(Result);
					const bool bMadeNothing = Result.SaveError.IsEmpty() && Result.Error.StartsWith(TEXT("import produced no"));
					OnDone(false, Imported, bMadeNothing ? FString::Printf(TEXT("Import produced no objects (source: %s)"), *File) : Result.Error);
					return;
				}
				// Only a model that was imported renamed anything.
				State->Renames.Append(Result.Renames);
				for (const FString& Path : Result.ImportedPaths)
				{
					Imported.Add(MakeShared<FJsonValueString>(Path));
				}
				OnDone(true, Imported, FString());
			});
		}

		// The texture gets the settings of its role's row, so the parent's sampler accepts it. Its package was
		// kept first; it is saved by the caller.
		UTexture2D* ImportTextureForRole(const FString& File, const FString& Destination, const FString& AssetName, const FString& Role,
			const FHandOff& HandOff, FString& OutError)
		{
			UTexture2D* Texture = nullptr;
			for (UObject* Object : RunTask(MakeTask(File, Destination, AssetName, UTexture::StaticClass(), HandOff)))
			{
				Texture = Cast<UTexture2D>(Object);
				if (Texture)
				{
					break;
				}
			}
			if (!Texture)
			{
				OutError = FString::Printf(TEXT("Texture import produced no UTexture2D (file: %s)"), *File);
				return nullptr;
			}
			if (const FImportedPbrSlot* Slot = TessaronImportedMaterialFactory::FindPbrSlot(Role))
			{
				Texture->SRGB = Slot->bSRGB;
				Texture->CompressionSettings = TextureCompressionSettings(Slot->CompressionSettings);
				Texture->LODGroup = TextureGroup(Slot->LODGroup);
				Texture->VirtualTextureStreaming = false;
			}
			else
			{
				UE_LOG(LogAssetImport, Verbose, TEXT("Texture role '%s' has no material slot; keeping the importer's own settings."), *Role);
			}
			Texture->PostEditChange();
			Stamp(Texture, HandOff);
			return Texture;
		}

		// The set's textures under Names (in the order of its files) and its material instance InstanceName.
		bool BuildTextureSet(const FHandOff& HandOff, FRunState& State, const TArray<FString>& Names, const FString& InstanceName, FString& OutError)
		{
			const FAssetImportDownloadResult& Result = HandOff.Result;
			TMap<FString, UTexture*> ByParameter;
			for (int32 Index = 0; Index < Result.Files.Num(); ++Index)
			{
				const FAssetImportFile& File = Result.Files[Index];
				UTexture2D* Texture = ImportTextureForRole(File.Path, HandOff.Destination, Names[Index], File.Role, HandOff, OutError);
				if (!Texture)
				{
					return false;
				}
				State.Imported.Add(MakeShared<FJsonValueString>(Texture->GetPathName()));
				State.ImportedFiles.Add(File.Path);
				if (const FImportedPbrSlot* Slot = TessaronImportedMaterialFactory::FindPbrSlot(File.Role))
				{
					ByParameter.Add(Slot->ParameterName, Texture);
				}
			}
			if (ByParameter.Num() == 0)
			{
				OutError = TEXT("Texture set import: no role-mapped textures produced; cannot build MaterialInstance.");
				return false;
			}
			const FImportedPbrSlot* OpacitySlot = TessaronImportedMaterialFactory::FindPbrSlot(TEXT("opacity"));
			const bool bMasked = OpacitySlot && ByParameter.Contains(OpacitySlot->ParameterName);
			UMaterialInterface* Parent = TessaronImportedMaterialFactory::GetImportedPbrParent(bMasked);
			if (!Parent)
			{
				OutError = TEXT("Texture set import: parent material unavailable (editor not present?).");
				return false;
			}
			const FString InstancePackage = HandOff.Destination / InstanceName;
			UMaterialInstanceConstant* Instance = nullptr;
			if (FindPackage(nullptr, *InstancePackage) || FPackageName::DoesPackageExist(InstancePackage))
			{
				Instance = LoadObject<UMaterialInstanceConstant>(nullptr, *(InstancePackage + TEXT(".") + InstanceName));
				if (Instance)
				{
					Instance->Modify();
					Instance->SetParentEditorOnly(Parent);
				}
			}
			else
			{
				UMaterialInstanceConstantFactoryNew* Factory = NewObject<UMaterialInstanceConstantFactoryNew>(GetTransientPackage());
				Factory->InitialParent = Parent;
				Instance = Cast<UMaterialInstanceConstant>(FAssetToolsModule::GetModule().Get().CreateAsset(
					InstanceName, HandOff.Destination, UMaterialInstanceConstant::StaticClass(), Factory));
			}
			if (!Instance)
			{
				OutError = TEXT("Texture set import: failed to create MaterialInstanceConstant.");
				return false;
			}
			for (const TPair<FString, UTexture*>& Pair : ByParameter)
			{
				Instance->SetTextureParameterValueEditorOnly(FMaterialParameterInfo(FName(*Pair.Key)), Pair.Value);
			}
			Instance->PostEditChange();
			Stamp(Instance, HandOff);
			State.Imported.Add(MakeShared<FJsonValueString>(Instance->GetPathName()));
			return true;
		}

		// The whole set or nothing: a set that fails at any map, or whose packages cannot all be saved, puts every
		// earlier file back and takes away what it made.
		void ImportTextureSetAsMaterialInstance(const FHandOff& HandOff, const TSharedRef<FRunState>& State, FImportDone OnDone)
		{
			FTessaronPackageBackup::Begin([HandOff, State, OnDone = MoveTemp(OnDone)](FTessaronPackageBackup Backup) mutable
			{
				// The names first, in the order of the files: the same set imported again gets every name it had. The
				// same set updates the instance it made; any other asset under that name keeps it, and this instance
				// takes the next free one.
				TArray<FChosenName> Chosen;
				for (const FAssetImportFile& File : HandOff.Result.Files)
				{
					const FString Wanted = FPaths::GetBaseFilename(File.Path);
					Chosen.Add({ File.Path, Wanted, ChooseName(Wanted, HandOff.Destination, UTexture::StaticClass(), File.Path, HandOff, *State),
						UTexture::StaticClass() });
				}
				const FString Instance = FString::Printf(TEXT("MI_%s"), *HandOff.ModelId);
				Chosen.Add({ FString(), Instance, ChooseName(Instance, HandOff.Destination, UMaterialInstanceConstant::StaticClass(), FString(), HandOff, *State),
					UMaterialInstanceConstant::StaticClass() });
				KeepChosenNames(Backup, HandOff.Destination, MoveTemp(Chosen), HandOff, State,
					[Backup, HandOff, State, OnDone = MoveTemp(OnDone)](const TArray<FChosenName>& Kept, const FString& NoName) mutable
				{
					FString Error = NoName;
					TArray<FString> Names;
					for (int32 Index = 0; Index + 1 < Kept.Num(); ++Index)
					{
						Names.Add(Kept[Index].Name);
					}
					if (!Error.IsEmpty() || !BuildTextureSet(HandOff, *State, Names, Kept.Last().Name, Error))
					{
						PutBackFailed(Backup, Error, MoveTemp(OnDone));
						return;
					}
					SaveOrPutBack(Backup, MoveTemp(OnDone));
				});
			});
		}

		void ImportHdri(const FHandOff& HandOff, const TSharedRef<FRunState>& State, FImportDone OnDone)
		{
			if (HandOff.Result.Files.Num() == 0)
			{
				OnDone(false, TEXT("HDRI import: result has no file."));
				return;
			}
			FTessaronPackageBackup::Begin([HandOff, State, OnDone = MoveTemp(OnDone)](FTessaronPackageBackup Backup) mutable
			{
				const FString& File = HandOff.Result.Files[0].Path;
				const FString Wanted = FPaths::GetBaseFilename(File);
				TArray<FChosenName> Chosen = { { File, Wanted, ChooseName(Wanted, HandOff.Destination, UTexture::StaticClass(), File, HandOff, *State),
					UTexture::StaticClass() } };
				KeepChosenNames(Backup, HandOff.Destination, MoveTemp(Chosen), HandOff, State,
					[Backup, HandOff, State, File, OnDone = MoveTemp(OnDone)](const TArray<FChosenName>& Kept, const FString& NoName) mutable
				{
					if (!NoName.IsEmpty())
					{
						PutBackFailed(Backup, NoName, MoveTemp(OnDone));
						return;
					}
					const FString& AssetName = Kept[0].Name;
					// An equirectangular .hdr/.exr becomes the cube texture a sky light or reflection capture takes.
					UTextureFactory* Factory = NewObject<UTextureFactory>(GetTransientPackage());
					Factory->bImportAsTextureCube = true;
					UAssetImportTask* Task = MakeTask(File, HandOff.Destination, AssetName, UTexture::StaticClass(), HandOff);
					Task->Factory = Factory;
					for (UObject* Object : RunTask(Task))
					{
						if (Object)
						{
							Stamp(Object, HandOff);
							State->Imported.Add(MakeShared<FJsonValueString>(Object->GetPathName()));
						}
					}
					if (State->Imported.Num() == 0)
					{
						PutBackFailed(Backup, FString::Printf(TEXT("HDRI import produced no objects (source: %s)"), *File), MoveTemp(OnDone));
						return;
					}
					State->ImportedFiles.Add(File);
					SaveOrPutBack(Backup, MoveTemp(OnDone));
				});
			});
		}

		// A role is a path below the installed content folder; one that climbs out of it, starts at a root or
		// names a drive would put the copy anywhere on disk.
		bool IsContainedContentPath(const FString& Relative)
		{
			if (Relative.IsEmpty() || Relative.StartsWith(TEXT("/")) || Relative.StartsWith(TEXT("\\")) || Relative.Contains(TEXT(":")))
			{
				return false;
			}
			TArray<FString> Segments;
			Relative.Replace(TEXT("\\"), TEXT("/")).ParseIntoArray(Segments, TEXT("/"), true);
			for (const FString& Segment : Segments)
			{
				if (Segment == TEXT(".."))
				{
					return false;
				}
			}
			return true;
		}

		// One file of an installed build: where it goes, and whether it is there already or was copied.
		struct FContentFile
		{
			FString Source;
			FString PackageName;
			FString Target;
			FString Relative;
			bool bExisting = false;
			bool bCopied = false;
		};

		// The installed build's files copied into the project: the copying, hundreds of MB for a large pack, on a
		// worker while the editor goes on; the listing and the scan of what arrived on the game thread.
		void ImportUnrealContent(const FHandOff& HandOff, const TSharedRef<FRunState>& State, FImportDone OnDone)
		{
			const FAssetImportDownloadResult& Result = HandOff.Result;
			FString ContentRoot = TEXT("/Game");
			if (!HandOff.Destination.Equals(TEXT("/Game"), ESearchCase::IgnoreCase))
			{
				FString PackName;
				for (TCHAR Char : (Result.Meta.Name.IsEmpty() ? HandOff.ModelId : Result.Meta.Name))
				{
					if (FChar::IsAlnum(Char) || Char == TEXT('_') || Char == TEXT('-'))
					{
						PackName.AppendChar(Char);
					}
				}
				ContentRoot = HandOff.Destination / (PackName.IsEmpty() ? FString(TEXT("FabAsset")) : PackName);
				State->Extras->SetStringField(TEXT("warning"),
					FString::Printf(TEXT("Content re-rooted under %s: packs hard-reference their authored /Game/<Pack>/ paths, so cross-asset references (materials, textures, map actors) will be missing. Use destination=/Game to keep the authored layout."),
						*ContentRoot));
			}
			IFileManager& FileManager = IFileManager::Get();
			TArray<FString> Failures;
			TArray<FString> ScanPaths;
			TArray<FContentFile> Planned;
			for (const FAssetImportFile& File : Result.Files)
			{
				const FString& Relative = File.Role;
				const FString Extension = FPaths::GetExtension(Relative);
				const FString Folder = FPaths::GetPath(Relative);
				const FString BaseName = FPaths::GetBaseFilename(Relative);
				if (BaseName.IsEmpty())
				{
					continue;
				}
				const FString PackageName = Folder.IsEmpty() ? ContentRoot / BaseName : ContentRoot / Folder / BaseName;
				FString Target;
				if (!IsContainedContentPath(Relative) || !FPackageName::IsValidLongPackageName(PackageName)
					|| !FPackageName::TryConvertLongPackageNameToFilename(PackageName, Target, TEXT(".") + Extension))
				{
					Failures.Add(FString::Printf(TEXT("bad package path for %s"), *Relative));
					continue;
				}
				int32 Slash = INDEX_NONE;
				ScanPaths.AddUnique(Relative.FindChar(TEXT('/'), Slash) ? ContentRoot / Relative.Left(Slash) : ContentRoot);
				Planned.Add({ File.Path, PackageName, Target, Relative, FileManager.FileExists(*Target), false });
			}
			// One at a time with the other imports: two installs of one pack never write the same file at once.
			FTessaronPackageBackup::Begin([State, ContentRoot, Failures, ScanPaths, Planned, OnDone = MoveTemp(OnDone)](FTessaronPackageBackup Turn) mutable
			{
				Async(EAsyncExecution::ThreadPool, [Turn, State, ContentRoot, Failures, ScanPaths, Planned, OnDone = MoveTemp(OnDone)]() mutable
				{
					IFileManager& Files = IFileManager::Get();
					for (FContentFile& File : Planned)
					{
						if (File.bExisting || Files.FileExists(*File.Target))
						{
							File.bExisting = true;
							continue;
						}
						Files.MakeDirectory(*FPaths::GetPath(File.Target), true);
						File.bCopied = Files.Copy(*File.Target, *File.Source) == COPY_OK;
					}
					AsyncTask(ENamedThreads::GameThread, [Turn, State, ContentRoot, Failures, ScanPaths, Planned, OnDone = MoveTemp(OnDone)]() mutable
					{
						int32 Copied = 0;
						int32 Existing = 0;
						for (const FContentFile& File : Planned)
						{
							if (!File.bExisting && !File.bCopied)
							{
								Failures.Add(FString::Printf(TEXT("copy failed: %s"), *File.Relative));
								continue;
							}
							++(File.bExisting ? Existing : Copied);
							State->Imported.Add(MakeShared<FJsonValueString>(File.PackageName));
							State->ImportedFiles.Add(File.Source);
						}
						if (Copied + Existing == 0)
						{
							OnDone(false, Failures.Num() == 0 ? FString(TEXT("Fab content: no importable files in the installed build."))
								: FString::Printf(TEXT("Fab content: nothing copied. First error: %s"), *Failures[0]));
							return;
						}
						State->Extras->SetStringField(TEXT("content_root"), ContentRoot);
						State->Extras->SetNumberField(TEXT("copied_files"), Copied);
						State->Extras->SetNumberField(TEXT("existing_skipped"), Existing);
						FAssetRegistryModule& Registry = FModuleManager::LoadModuleChecked<FAssetRegistryModule>(TEXT("AssetRegistry"));
						Registry.Get().ScanPathsSynchronous(ScanPaths, true);
						OnDone(true, FString());
					});
				});
			});
		}

		bool ImportVrmFile(const FString& File, const FHandOff& HandOff, FRunState& State, FString& OutError)
		{
			IModularFeatures& Features = IModularFeatures::Get();
			if (Features.GetModularFeatureImplementationCount(ITessaronVrmImporter::GetModularFeatureName()) == 0)
			{
				OutError = FString::Printf(TEXT("Cannot import .vrm: %s."),
					*TessaronIntegrations::DescribeUnavailableReason(TEXT("VRM4U")));
				return false;
			}
			ITessaronVrmImporter* Importer = static_cast<ITessaronVrmImporter*>(
				Features.GetModularFeatureImplementation(ITessaronVrmImporter::GetModularFeatureName(), 0));
			TArray<UObject*> Objects;
			const bool bImported = Importer->Import(File, HandOff.Destination, Objects, OutError);
			// What the importer returned is the project's, whether it then reports success or not: stamped and
			// saved here, once; the job's finish checks it.
			TArray<FString> Made;
			for (UObject* Object : Objects)
			{
				if (Object)
				{
					Stamp(Object, HandOff);
					State.Imported.Add(MakeShared<FJsonValueString>(Object->GetPathName()));
					Made.Add(Object->GetPathName());
				}
			}
			TessaronJobFinish::SaveAndCheck(Made);
			CollectGarbage(GIsEditor ? RF_Standalone : RF_NoFlags);
			if (bImported)
			{
				State.ImportedFiles.Add(File);
			}
			return bImported;
		}

		void RunRoute(const FHandOff& HandOff, const TSharedRef<FRunState>& State, FImportDone OnDone)
		{
			const FAssetImportDownloadResult& Result = HandOff.Result;
			FString Error;
			switch (Result.Kind)
			{
			case EAssetImportPayloadKind::Mesh:
			{
				if (Result.Files.Num() == 0)
				{
					OnDone(false, TEXT("Mesh import: no files in result."));
					return;
				}
				const FString Extension = FPaths::GetExtension(Result.Files[0].Path).ToLower();
				if (Extension == TEXT("vrm") || Extension == TEXT("vrma"))
				{
					const bool bImported = ImportVrmFile(Result.Files[0].Path, HandOff, *State, Error);
					OnDone(bImported, Error);
					return;
				}
				const FString& File = Result.Files[0].Path;
				ImportFileWithAssetTools(File, HandOff.Destination, ChooseAssetName(File, HandOff.Destination, nullptr, HandOff, *State), HandOff, State,
					TMap<FString, FString>(), [File, State, OnDone = MoveTemp(OnDone)](bool bImported, const TArray<TSharedPtr<FJsonValue>>& Paths, const FString& Reason)
				{
					if (bImported)
					{
						State->Imported.Append(Paths);
						State->ImportedFiles.Add(File);
					}
					OnDone(bImported, Reason);
				});
				return;
			}
			case EAssetImportPayloadKind::Pack:
				ImportPack(HandOff, State, MoveTemp(OnDone));
				return;
			case EAssetImportPayloadKind::TextureSet:
			{
				bool bOpacity = false;
				for (const FAssetImportFile& File : Result.Files)
				{
					bOpacity |= File.Role.Equals(TEXT("opacity"), ESearchCase::IgnoreCase);
				}
				State->Extras->SetBoolField(TEXT("masked"), bOpacity);
				ImportTextureSetAsMaterialInstance(HandOff, State, MoveTemp(OnDone));
				return;
			}
			case EAssetImportPayloadKind::Hdri:
				ImportHdri(HandOff, State, MoveTemp(OnDone));
				return;
			case EAssetImportPayloadKind::UnrealContent:
				ImportUnrealContent(HandOff, State, MoveTemp(OnDone));
				return;
			default:
				OnDone(false, FString());
				return;
			}
		}

		// The job's end once its route is done: failed with what was not imported, or completed once what it made
		// is on disk.
		void FinishDownloadResult(const FHandOff& HandOff, const FRunState& State, bool bImported, const FString& Error)
		{
			if (!bImported)
			{
				TSharedPtr<FJsonObject> Details;
				if (State.NotImported.Num() > 0)
				{
					Details = MakeShared<FJsonObject>();
					Details->SetArrayField(TEXT("not_imported"), State.NotImported);
				}
				TessaronJobFinish::Fail(HandOff.JobId, Error, Details);
				return;
			}
			const FAssetImportDownloadResult& Result = HandOff.Result;
			TSharedPtr<FJsonObject> Json = MakeShared<FJsonObject>();
			Json->SetStringField(TEXT("source"), HandOff.VendorId);
			Json->SetStringField(TEXT("original_id"), HandOff.ModelId);
			Json->SetStringField(TEXT("original_url"), HandOff.OriginalUrl);
			Json->SetStringField(TEXT("license"), Result.Meta.License);
			Json->SetStringField(TEXT("author"), Result.Meta.Author);
			// What was imported, not merely what came first: a pack's first file may be one that failed.
			const FString FirstPath = State.ImportedFiles.Num() > 0 ? State.ImportedFiles[0] : FString();
			Json->SetStringField(TEXT("chosen_format"), FirstPath.IsEmpty() ? FString() : FPaths::GetExtension(FirstPath).ToLower());
			Json->SetStringField(TEXT("local_file"), FirstPath);
			Json->SetArrayField(TEXT("imported_paths"), State.Imported);
			TessaronImportNames::WriteRenames(State.Renames, Json);
			for (const auto& Pair : State.Extras->Values)
			{
				Json->SetField(Pair.Key, Pair.Value);
			}
			for (const auto& Flag : Result.Flags)
			{
				Json->SetBoolField(Flag.Key, Flag.Value);
			}
			if (Result.Warnings.Num() > 0)
			{
				TArray<TSharedPtr<FJsonValue>> Values;
				for (const FString& Warning : Result.Warnings)
				{
					Values.Add(MakeShared<FJsonValueString>(Warning));
				}
				Json->SetArrayField(TEXT("warnings"), Values);
			}
			if (Result.Kind == EAssetImportPayloadKind::Pack)
			{
				Json->SetNumberField(TEXT("skipped_files"), HandOff.SkippedCount);
				// A pack completes when any file was imported; what was not is listed, never dropped.
				Json->SetArrayField(TEXT("not_imported"), State.NotImported);
			}
			// Done means on disk: an asset the project cannot keep fails the job, naming it.
			TessaronJobFinish::Finish(HandOff.JobId, { TessaronJobFinish::Output(State.Imported) }, ETessaronCreditPool::None, Json,
				TEXT("Import not saved"));
		}

		void ImportDownloadResult(const FHandOff& HandOff)
		{
			// The client canceled the job while its files came in: it adds nothing to the project.
			if (TessaronAssetGen::IsJobCanceled(HandOff.JobId))
			{
				return;
			}
			const TSharedRef<FRunState> State = MakeShared<FRunState>();
			State->NotImported = NotImportedJson(HandOff.NotRead);
			RunRoute(HandOff, State, [HandOff, State](bool bImported, const FString& Error)
			{
				FinishDownloadResult(HandOff, *State, bImported, Error);
			});
		}
	}

	void ScheduleImportOnGameThread(const FString& JobId, const FAssetImportDownloadResult& Result, const FString& Destination,
		const FString& VendorId, const FString& ModelId, const FString& OriginalUrl, int32 SkippedCount, const TArray<FNotImportedFile>& NotRead)
	{
		using namespace ImportByKind;
		FHandOff HandOff { JobId, Result, Destination, VendorId, ModelId, OriginalUrl, SkippedCount, NotRead };
		FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateLambda([HandOff = MoveTemp(HandOff)](float)
		{
			ImportDownloadResult(HandOff);
			return false;
		}), 0.0f);
	}

	void StampImportMetadata(UObject* Object, const FString& VendorId, const FString& ModelId, const FString& OriginalUrl,
		const FString& License, const FString& Author)
	{
		TessaronImportNames::Stamp(Object, { VendorId, ModelId, OriginalUrl, License, Author });
	}

	bool SaveImportedAsset(UObject* Object)
	{
		UPackage* Package = Object ? Object->GetOutermost() : nullptr;
		if (!Package)
		{
			return false;
		}
		Package->MarkPackageDirty();
		const FString Filename = FPackageName::LongPackageNameToFilename(Package->GetName(), FPackageName::GetAssetPackageExtension());
		FSavePackageArgs Args;
		Args.TopLevelFlags = RF_Public | RF_Standalone;
		Args.SaveFlags = SAVE_NoError;
		Args.bWarnOfLongFilename = true;
		Args.bSlowTask = true;
		return TessaronCore::SavePackageSafe(Package, Object, *Filename, Args);
	}
}
