#include "AssetGen/TessaronModelImport.h"

#include "AssetGen/TessaronAssetGen3DLocal.h"
#include "AssetGen/TessaronPackageBackup.h"

#include "Animation/AnimSequence.h"
#include "Animation/Skeleton.h"
#include "AssetImportTask.h"
#include "AssetRegistry/AssetRegistryModule.h"
#include "AssetRegistry/IAssetRegistry.h"
#include "AssetToolsModule.h"
#include "Containers/Ticker.h"
#include "EditorAssetLibrary.h"
#include "Engine/SkeletalMesh.h"
#include "Engine/StaticMesh.h"
#include "Factories/FbxImportUI.h"
#include "HAL/FileManager.h"
#include "Misc/Guid.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "ObjectTools.h"
#include "TessaronOwnedFiles.h"
#include "TessaronLog.h"
#include "Registry/TessaronJobFinish.h"
#include "TessaronScopedGuards.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

namespace TessaronModelImportLocal
{
	void AddOnce(TArray<FString>& List, const FString& Path)
	{
		for (const FString& Existing : List)
		{
			if (Existing.Equals(Path, ESearchCase::IgnoreCase))
			{
				return;
			}
		}
		List.Add(Path);
	}

	void Sort(UObject* Object, FTessaronModelImportResult& Result)
	{
		const FString Path = Object->GetPathName();
		if (Object->IsA<USkeletalMesh>())
		{
			if (Result.SkeletalMeshPath.IsEmpty())
			{
				Result.SkeletalMeshPath = Path;
			}
		}
		else if (Object->IsA<USkeleton>())
		{
			if (Result.SkeletonPath.IsEmpty())
			{
				Result.SkeletonPath = Path;
			}
		}
		else if (Object->IsA<UAnimSequence>())
		{
			AddOnce(Result.AnimationPaths, Path);
		}
		else if (Object->IsA<UStaticMesh>())
		{
			if (Result.StaticMeshPath.IsEmpty())
			{
				Result.StaticMeshPath = Path;
			}
		}
		else
		{
			AddOnce(Result.OtherAssetPaths, Path);
		}
	}

	UAssetImportTask* MakeTask(const FString& SourcePath, const FString& DestinationPath, const FString& DestinationName, UObject* Options)
	{
		UAssetImportTask* Task = NewObject<UAssetImportTask>(GetTransientPackage());
		Task->Filename = SourcePath;
		Task->DestinationPath = DestinationPath;
		Task->DestinationName = DestinationName;
		// The task writes into a staging folder of its own; its assets take their names afterwards.
		Task->bReplaceExisting = true;
		Task->bReplaceExistingSettings = false;
		Task->bAutomated = true;
		// Saved once, after the provenance is stamped, through the job's save step: the packages this import
		// wrote and no other.
		Task->bSave = false;
		Task->bAsync = false;
		Task->Factory = nullptr;
		Task->Options = Options;
		return Task;
	}

	UFbxImportUI* MakeFbxOptions(bool bAnimationOnly, USkeleton* Skeleton, bool bImportAnimations)
	{
		UFbxImportUI* Options = NewObject<UFbxImportUI>(GetTransientPackage());
		Options->MeshTypeToImport = bAnimationOnly ? FBXIT_Animation : FBXIT_SkeletalMesh;
		Options->bImportAsSkeletal = true;
		Options->bImportMesh = !bAnimationOnly;
		Options->Skeleton = Skeleton;
		Options->bImportAnimations = bAnimationOnly || bImportAnimations;
		Options->bImportMaterials = !bAnimationOnly;
		Options->bImportTextures = !bAnimationOnly;
		if (Options->AnimSequenceImportData)
		{
			// Keys the engine would otherwise strip keep the generated clips' timing as authored.
			Options->AnimSequenceImportData->bRemoveRedundantKeys = false;
		}
		return Options;
	}

	// Runs one task with the message log's pop-ups closed.
	void RunTask(UAssetImportTask* Task)
	{
		Tessaron::Diagnostics::FScopedNoMessageLogPopup NoPopups;
		FAssetToolsModule::GetModule().ImportAssetTasks({Task});
	}

	TArray<FAssetData> NewAssetsUnder(IAssetRegistry& Registry, const FString& PackagePath, bool bRecursive, const TSet<FSoftObjectPath>& Existing)
	{
		Registry.ScanPathsSynchronous({PackagePath}, true);
		TArray<FAssetData> Assets;
		Registry.GetAssetsByPath(FName(*PackagePath), Assets, bRecursive, false);
		TArray<FAssetData> Out;
		for (const FAssetData& Asset : Assets)
		{
			if (!Existing.Contains(Asset.GetSoftObjectPath()))
			{
				Out.Add(Asset);
			}
		}
		return Out;
	}
}

TSet<FSoftObjectPath> TessaronAssetGen::CollectAssetsUnder(IAssetRegistry& Registry, const FString& PackagePath)
{
	Registry.ScanPathsSynchronous({PackagePath}, true);
	TArray<FAssetData> Assets;
	Registry.GetAssetsByPath(FName(*PackagePath), Assets, true, false);
	TSet<FSoftObjectPath> Paths;
	for (const FAssetData& Asset : Assets)
	{
		Paths.Add(Asset.GetSoftObjectPath());
	}
	return Paths;
}

namespace TessaronModelImportLocal
{
	// The packages of every object path in Paths, added to Packages once.
	void AddPackagesOf(const TArray<FString>& Paths, TArray<FString>& Packages)
	{
		for (const FString& Path : Paths)
		{
			AddOnce(Packages, FPackageName::ObjectPathToPackageName(Path));
		}
	}

	// Saves what the import wrote: the packages of what it reports and Planned (the names it chose, which an
	// importer may replace without listing them). Another package's unsaved state, in the same folder or not,
	// is none of its business. Empty when all are on disk, else why not.
	FString SaveWritten(const TArray<FString>& Reported, const TArray<FString>& Planned)
	{
		TArray<FString> Written;
		AddPackagesOf(Reported, Written);
		for (const FString& Package : Planned)
		{
			// A planned name this import did not make after all is nothing of its own to save.
			if (FindPackage(nullptr, *Package))
			{
				AddOnce(Written, Package);
			}
		}
		const TArray<FString> Unsaved = TessaronJobFinish::SaveAndCheck(Written);
		return Unsaved.IsEmpty() ? FString() : TessaronJobFinish::DescribeUnsaved(Unsaved);
	}

	// What one import made: the objects the task reports and the assets that appeared under Folder.
	TArray<UObject*> ImportInto(const FString& SourcePath, const FString& Folder, const FString& DestinationName, bool bSkeletalFbx,
		bool bImportAnimations)
	{
		FModuleManager::LoadModuleChecked<FAssetToolsModule>(TEXT("AssetTools"));
		IAssetRegistry& Registry = FModuleManager::LoadModuleChecked<FAssetRegistryModule>(TEXT("AssetRegistry")).Get();
		UObject* Options = bSkeletalFbx && SourcePath.EndsWith(TEXT(".fbx"), ESearchCase::IgnoreCase) ? MakeFbxOptions(false, nullptr, bImportAnimations) : nullptr;
		UAssetImportTask* Task = MakeTask(SourcePath, Folder, DestinationName, Options);
		const TSet<FSoftObjectPath> Existing = TessaronAssetGen::CollectAssetsUnder(Registry, Folder);
		RunTask(Task);
		TArray<UObject*> Made;
		for (UObject* Object : Task->GetObjects())
		{
			// An object the importer replaced while it ran (two parts of one name) is garbage, no part of the model.
			if (IsValid(Object))
			{
				Made.AddUnique(Object);
			}
		}
		for (const FAssetData& Asset : NewAssetsUnder(Registry, Folder, true, Existing))
		{
			if (UObject* Object = Asset.GetAsset())
			{
				Made.AddUnique(Object);
			}
		}
		return Made;
	}

	// The sequences an animation import made, bound to Skeleton.
	TArray<UObject*> ImportAnimationInto(const FString& SourcePath, const FString& Folder, const FString& DestinationName, USkeleton* Skeleton)
	{
		FModuleManager::LoadModuleChecked<FAssetToolsModule>(TEXT("AssetTools"));
		IAssetRegistry& Registry = FModuleManager::LoadModuleChecked<FAssetRegistryModule>(TEXT("AssetRegistry")).Get();
		UAssetImportTask* Task = MakeTask(SourcePath, Folder, DestinationName, MakeFbxOptions(true, Skeleton, true));
		const TSet<FSoftObjectPath> Existing = TessaronAssetGen::CollectAssetsUnder(Registry, Folder);
		RunTask(Task);
		TArray<UObject*> Made;
		for (UObject* Object : Task->GetObjects())
		{
			if (IsValid(Object) && Object->IsA<UAnimSequence>())
			{
				Made.AddUnique(Object);
			}
		}
		for (const FAssetData& Asset : NewAssetsUnder(Registry, Folder, false, Existing))
		{
			if (!Asset.AssetName.ToString().StartsWith(DestinationName, ESearchCase::IgnoreCase))
			{
				continue;
			}
			UObject* Object = Asset.GetAsset();
			if (Object && Object->IsA<UAnimSequence>())
			{
				Made.AddUnique(Object);
			}
		}
		return Made;
	}

	// A folder of its own below the destination, where a new model is imported before it takes its names.
	FString MakeStagingPath(const FString& DestinationPath)
	{
		return DestinationPath / TEXT("_TessaronStaging") / FGuid::NewGuid().ToString(EGuidFormats::Digits);
	}

	// The name the importer gives the main asset: the destination name, else the file's base name made fit.
	FString ImporterAssetName(const FString& SourcePath, const FString& DestinationName)
	{
		FString Name = DestinationName.IsEmpty() ? FPaths::GetBaseFilename(SourcePath) : DestinationName;
		const FString Invalid(TessaronAssetGen3DLocal::InvalidNameCharacters);
		for (TCHAR& Char : Name)
		{
			int32 Unused = INDEX_NONE;
			if (Invalid.FindChar(Char, Unused))
			{
				Char = TEXT('_');
			}
		}
		return Name;
	}

	// Deletes what is left under a staging folder and its folders on disk (the parent only once it is empty).
	void DiscardStaging(IAssetRegistry& Registry, const FString& StagingPath)
	{
		for (const FSoftObjectPath& Asset : TessaronAssetGen::CollectAssetsUnder(Registry, StagingPath))
		{
			if (!UEditorAssetLibrary::DeleteAsset(Asset.ToString()))
			{
				UE_LOG(LogTessaron, Warning, TEXT("An import left %s behind: it could not be deleted"), *Asset.ToString());
			}
		}
		FString Folder;
		if (FPackageName::TryConvertLongPackageNameToFilename(StagingPath / TEXT("x"), Folder))
		{
			Folder = FPaths::GetPath(Folder);
			// The staging folder lies in the project's content: a link inside it goes as a link, never what it names.
			FString Error;
			if (TessaronOwnedFiles::IsBelowProject(Folder))
			{
				TessaronOwnedFiles::DeleteTree(TessaronOwnedFiles::ProjectRoot(), Folder, Error);
			}
			else
			{
				IFileManager::Get().DeleteDirectory(*Folder, false, true);
			}
			IFileManager::Get().DeleteDirectory(*FPaths::GetPath(Folder), false, false);
		}
	}

	// One asset an import made in its staging folder: its name below the folder (the base in place of the name the
	// importer was given), its class, the asset, and where the base stands in the name when the importer made the
	// name from it (INDEX_NONE for a name from inside the file).
	struct FStagedAsset
	{
		FString Name;
		UClass* Class = nullptr;
		TWeakObjectPtr<UObject> Object;
		int32 BaseAt = INDEX_NONE;
	};

	// What an import made, before it takes its names.
	struct FStaged
	{
		FString DestinationPath;
		FString StagingPath;
		// The base the importer named the assets after.
		FString Base;
		TArray<FStagedAsset> Assets;
		// What the importer put outside the staging folder: it stays where it is.
		TArray<TWeakObjectPtr<UObject>> Elsewhere;
	};

	// The name a model is imported under in its staging folder: a word no file's own names hold, so that what the
	// importer named after it is told apart from a name inside the file that merely looks made from the model's name
	// ("M_Tree_Bark", an artist's material, beside the model Tree).
	FString MakeStagingBase()
	{
		return FString(TEXT("TsnBase")) + FGuid::NewGuid().ToString(EGuidFormats::Digits).Left(12);
	}

	// Where the importer put Given (the name it was asked to use) in Name: Given found in it when it is a word of no
	// file's (a staging base); else at the start, as an animation's "<Base>_…".
	int32 FindGivenName(const FString& Name, const FString& Given, bool bGivenIsStagingBase)
	{
		if (Given.IsEmpty())
		{
			return INDEX_NONE;
		}
		if (bGivenIsStagingBase)
		{
			return Name.Find(Given, ESearchCase::CaseSensitive);
		}
		const bool bAtStart = Name.Len() >= Given.Len() && Name.Left(Given.Len()).Equals(Given, ESearchCase::IgnoreCase)
			&& (Name.Len() == Given.Len() || Name[Given.Len()] == TEXT('_'));
		return bAtStart ? 0 : INDEX_NONE;
	}

	// What Made holds in StagingPath, named with Base where the importer put Given (a staging base from
	// MakeStagingBase, or Base itself).
	FStaged Stage(const FString& DestinationPath, const FString& StagingPath, const FString& Base, const FString& Given, const TArray<UObject*>& Made)
	{
		const bool bStagingBase = !Given.Equals(Base, ESearchCase::CaseSensitive);
		FStaged Staged{ DestinationPath, StagingPath, Base, {}, {} };
		TSet<FString> Seen;
		for (UObject* Object : Made)
		{
			const FString Package = Object->GetOutermost()->GetName();
			if (!Package.StartsWith(StagingPath + TEXT("/"), ESearchCase::IgnoreCase))
			{
				Staged.Elsewhere.Add(Object);
				continue;
			}
			const FString StagedName = Package.Mid(StagingPath.Len() + 1);
			if (Seen.Contains(StagedName.ToLower()) || Object->GetOuter() != Object->GetOutermost())
			{
				continue;
			}
			Seen.Add(StagedName.ToLower());
			// With the base in place, a name inside the file may equal one made from the base (a material named as
			// its model): both are kept, and the names chosen tell them apart.
			const int32 BaseAt = FindGivenName(StagedName, Given, bStagingBase);
			const FString Name = BaseAt == INDEX_NONE ? StagedName : StagedName.Left(BaseAt) + Base + StagedName.Mid(BaseAt + Given.Len());
			Staged.Assets.Add({ Name, Object->GetClass(), Object, BaseAt });
			// Not saved by a save of all while its names are chosen: it reaches disk under its own name or not at all.
			Object->GetOutermost()->SetDirtyFlag(false);
		}
		return Staged;
	}

	TArray<FTessaronPlannedAsset> PlanOf(const FStaged& Staged)
	{
		TArray<FTessaronPlannedAsset> Planned;
		for (const FStagedAsset& Asset : Staged.Assets)
		{
			Planned.Add({ Asset.Name, Asset.Class, Asset.BaseAt });
		}
		return Planned;
	}

	// Whatever the editor holds that points at the earlier asset points at the new one: a level that shows the
	// earlier model shows the new one, as after an import over it. Each referencer's package is added to
	// OutTouched, with whether it was dirty, the first time it is met.
	void TakeOverReferences(UObject* Earlier, UObject* Replacement, TMap<FString, bool>& OutTouched)
	{
		FReferencerInformationList Referencers;
		UObject* Target = Earlier;
		if (!IsReferenced(Target, RF_NoFlags, EInternalObjectFlags::None, true, &Referencers))
		{
			return;
		}
		TSet<UObject*> Within;
		for (const FReferencerInformation& Referencer : Referencers.ExternalReferences)
		{
			Within.Add(Referencer.Referencer);
		}
		if (Within.IsEmpty())
		{
			return;
		}
		for (UObject* Referencer : Within)
		{
			UPackage* Package = Referencer->GetOutermost();
			if (!OutTouched.Contains(Package->GetName()))
			{
				OutTouched.Add(Package->GetName(), Package->IsDirty());
			}
		}
		TArray<UObject*> Old = { Earlier };
		FReplaceRequest Request{ Replacement, Old };
		ObjectTools::ForceReplaceReferences(MakeArrayView(&Request, 1), Within);
	}

	// Where staged assets went: the objects under their names, the base chosen, the names that moved on and the
	// assets that were new to the destination; or why they did not move.
	struct FPlaced
	{
		FString Error;
		FString Chosen;
		TArray<FTessaronImportRename> Renames;
		TArray<UObject*> Objects;
		TArray<FString> NewPaths;
		// An earlier asset that gave up its name, kept whole until the import is saved: a failed import puts it back,
		// with the user's unsaved edit, where a reload from its file would hold the failed import's object or lose
		// that edit.
		struct FRetired
		{
			UObject* Earlier = nullptr;
			// What took its name; null when the move failed.
			UObject* Replacement = nullptr;
			FString PackageName;
			bool bPackageWasDirty = false;
		};
		TArray<FRetired> Retired;
		// The packages of what referred to a retired asset, and whether each was dirty before: a failed import
		// that gives the references back leaves them as the user had them.
		TMap<FString, bool> Referencers;
	};

	// The staged asset at its name in the destination: an earlier asset there (this source's own, as the names
	// were chosen) gives up its name and its references, and is listed in OutPlaced.Retired until the import ends.
	UObject* MoveToName(UObject* Object, const FString& PackageName, bool& bOutNew, FPlaced& OutPlaced)
	{
		const FString ShortName = FPackageName::GetShortName(PackageName);
		const FString ObjectPath = PackageName + TEXT(".") + ShortName;
		UObject* Earlier = StaticFindObject(UObject::StaticClass(), nullptr, *ObjectPath);
		bOutNew = !Earlier && !FindPackage(nullptr, *PackageName) && !FPackageName::DoesPackageExist(PackageName);
		if (!Earlier && !bOutNew)
		{
			Earlier = LoadObject<UObject>(nullptr, *ObjectPath, nullptr, LOAD_NoWarn | LOAD_Quiet);
		}
		FPlaced::FRetired* Retired = nullptr;
		if (Earlier)
		{
			Retired = &OutPlaced.Retired.AddDefaulted_GetRef();
			Retired->Earlier = Earlier;
			Retired->PackageName = PackageName;
			Retired->bPackageWasDirty = Earlier->GetOutermost()->IsDirty();
			TakeOverReferences(Earlier, Object, OutPlaced.Referencers);
			Earlier->Rename(nullptr, GetTransientPackage(), REN_DontCreateRedirectors | REN_NonTransactional | REN_DoNotDirty);
		}
		UPackage* Package = CreatePackage(*PackageName);
		const FString OldPath = Object->GetPathName();
		if (!Object->Rename(*ShortName, Package, REN_DontCreateRedirectors | REN_NonTransactional | REN_DoNotDirty))
		{
			return nullptr;
		}
		FAssetRegistryModule::AssetRenamed(Object, OldPath);
		Object->MarkPackageDirty();
		if (Retired)
		{
			Retired->Replacement = Object;
		}
		return Object;
	}

	// The import is saved: what it replaced is garbage, and an undo never brings it back over the saved model.
	void DropRetired(const FPlaced& Placed)
	{
		for (const FPlaced::FRetired& Retired : Placed.Retired)
		{
			Retired.Earlier->MarkAsGarbage();
		}
	}

	// The import failed: each earlier asset takes back its name and what the replacement took over from it, last
	// moved first, and its package and those of its referencers are as dirty as the user had left them. The
	// packages given back, for the put-back to leave in memory.
	TArray<FString> RestoreRetired(const FPlaced& Placed)
	{
		TArray<FString> HeldAgain;
		TMap<FString, bool> Touched;
		for (int32 Index = Placed.Retired.Num() - 1; Index >= 0; --Index)
		{
			const FPlaced::FRetired& Retired = Placed.Retired[Index];
			const FString ShortName = FPackageName::GetShortName(Retired.PackageName);
			if (Retired.Replacement)
			{
				TakeOverReferences(Retired.Replacement, Retired.Earlier, Touched);
				Retired.Replacement->Rename(nullptr, GetTransientPackage(), REN_DontCreateRedirectors | REN_NonTransactional | REN_DoNotDirty);
				Retired.Replacement->MarkAsGarbage();
			}
			UPackage* Package = CreatePackage(*Retired.PackageName);
			const FString OldPath = Retired.Earlier->GetPathName();
			if (Retired.Earlier->Rename(*ShortName, Package, REN_DontCreateRedirectors | REN_NonTransactional | REN_DoNotDirty))
			{
				FAssetRegistryModule::AssetRenamed(Retired.Earlier, OldPath);
				HeldAgain.Add(Retired.PackageName);
			}
			Package->SetDirtyFlag(Retired.bPackageWasDirty);
		}
		for (const TPair<FString, bool>& Referencer : Placed.Referencers)
		{
			if (UPackage* Package = FindPackage(nullptr, *Referencer.Key))
			{
				Package->SetDirtyFlag(Referencer.Value);
			}
		}
		return HeldAgain;
	}

	// Chooses the names of what Staged holds (every one free or Provenance's own, or all move on together, but a
	// name another file of the import has, which moves on alone), keeps what those packages hold now, then moves
	// the assets there. OnPlaced runs on the game thread.
	void Place(const FTessaronPackageBackup& Backup, const TSharedRef<FStaged>& Staged, const FTessaronImportSource& Provenance,
		const TMap<FString, FString>& Unavailable, TFunction<void(const FPlaced&)> OnPlaced)
	{
		IAssetRegistry& Registry = FModuleManager::LoadModuleChecked<FAssetRegistryModule>(TEXT("AssetRegistry")).Get();
		const TArray<FTessaronPlannedAsset> Planned = PlanOf(*Staged);
		FPlaced Placed;
		TArray<FString> Names;
		if (!TessaronImportNames::ChooseBaseName(Staged->DestinationPath, Staged->Base, Planned, Provenance, Placed.Chosen, Names, Placed.Renames,
				Placed.Error, Unavailable))
		{
			DiscardStaging(Registry, Staged->StagingPath);
			OnPlaced(Placed);
			return;
		}
		TArray<FString> Targets;
		for (const FString& Name : Names)
		{
			Targets.Add(Staged->DestinationPath / Name);
		}
		Backup.Keep(Targets, [Staged, Provenance, Unavailable, Names, Targets, Placed = MoveTemp(Placed), OnPlaced = MoveTemp(OnPlaced)]() mutable
		{
			IAssetRegistry& Registry = FModuleManager::LoadModuleChecked<FAssetRegistryModule>(TEXT("AssetRegistry")).Get();
			// The editor went on while the earlier files were copied: a name taken meanwhile is not written over.
			FString Chosen;
			TArray<FString> NamesNow;
			TArray<FTessaronImportRename> Renames;
			FString Error;
			const bool bStillFree = TessaronImportNames::ChooseBaseName(Staged->DestinationPath, Staged->Base, PlanOf(*Staged), Provenance, Chosen,
				NamesNow, Renames, Error, Unavailable) && NamesNow == Names;
			bool bAllThere = true;
			for (const FStagedAsset& Asset : Staged->Assets)
			{
				// The object itself is asked: a deleted asset stays in memory as garbage until it is collected.
				bAllThere &= IsValid(Asset.Object.Get());
			}
			if (!bStillFree || !bAllThere)
			{
				Placed.Error = bAllThere ? FString::Printf(TEXT("the names of %s were taken while the import ran; nothing was replaced"), *Placed.Chosen)
										 : FString::Printf(TEXT("the imported model was deleted from %s before it took its place; nothing was replaced"), *Staged->StagingPath);
				DiscardStaging(Registry, Staged->StagingPath);
				OnPlaced(Placed);
				return;
			}
			for (int32 Index = 0; Index < Staged->Assets.Num(); ++Index)
			{
				bool bNew = false;
				UObject* Object = MoveToName(Staged->Assets[Index].Object.Get(), Targets[Index], bNew, Placed);
				if (!Object)
				{
					Placed.Error = FString::Printf(TEXT("could not move the imported %s to %s"), *Staged->Assets[Index].Name, *Targets[Index]);
					continue;
				}
				Placed.Objects.Add(Object);
				if (bNew)
				{
					Placed.NewPaths.Add(Object->GetPathName());
				}
			}
			for (const TWeakObjectPtr<UObject>& Object : Staged->Elsewhere)
			{
				if (IsValid(Object.Get()))
				{
					Placed.Objects.Add(Object.Get());
				}
			}
			DiscardStaging(Registry, Staged->StagingPath);
			OnPlaced(Placed);
		});
	}
}

void TessaronAssetGen::ImportModelFile(const FString& SourcePath, const FString& DestinationPath, const FString& DestinationName,
	bool bSkeletalFbx, bool bImportAnimations, FTessaronModelImportDone OnDone)
{
	ImportModelFile(SourcePath, DestinationPath, DestinationName, bSkeletalFbx, bImportAnimations,
		TessaronImportNames::ForGeneration(TessaronModelImportLocal::ImporterAssetName(SourcePath, DestinationName)), MoveTemp(OnDone));
}

void TessaronAssetGen::ImportModelFile(const FString& SourcePath, const FString& DestinationPath, const FString& DestinationName,
	bool bSkeletalFbx, bool bImportAnimations, const FTessaronImportSource& Provenance, FTessaronModelImportDone OnDone)
{
	ImportModelFile(SourcePath, DestinationPath, DestinationName, bSkeletalFbx, bImportAnimations, Provenance, TMap<FString, FString>(), MoveTemp(OnDone));
}

void TessaronAssetGen::ImportModelFile(const FString& SourcePath, const FString& DestinationPath, const FString& DestinationName,
	bool bSkeletalFbx, bool bImportAnimations, const FTessaronImportSource& Provenance, const TMap<FString, FString>& Unavailable,
	FTessaronModelImportDone OnDone)
{
	FTessaronPackageBackup::Begin([SourcePath, DestinationPath, DestinationName, bSkeletalFbx, bImportAnimations, Provenance, Unavailable,
		OnDone = MoveTemp(OnDone)](FTessaronPackageBackup Backup) mutable
	{
		using namespace TessaronModelImportLocal;
		IAssetRegistry& Registry = FModuleManager::LoadModuleChecked<FAssetRegistryModule>(TEXT("AssetRegistry")).Get();
		// What the destination holds is read from disk before anything else, as an import into it always did:
		// callers list the folder after a failure.
		Registry.ScanPathsSynchronous({DestinationPath}, true);
		// The import replaces assets of the same names (an earlier model's materials and textures, which its
		// mesh still uses): it is made in a staging folder, and a file that makes no model touches nothing.
		const FString Base = ImporterAssetName(SourcePath, DestinationName);
		const FString StagingPath = MakeStagingPath(DestinationPath);
		// A file with no name of its own fails in the importer as it always did.
		const FString StagingBase = Base.IsEmpty() ? Base : MakeStagingBase();
		const TArray<UObject*> Made = ImportInto(SourcePath, StagingPath, StagingBase, bSkeletalFbx, bImportAnimations);
		FTessaronModelImportResult Probe;
		for (UObject* Object : Made)
		{
			Sort(Object, Probe);
		}
		if (Probe.StaticMeshPath.IsEmpty() && Probe.SkeletalMeshPath.IsEmpty() && Probe.AnimationPaths.IsEmpty())
		{
			DiscardStaging(Registry, StagingPath);
			FTessaronModelImportResult Failed;
			Failed.Error = FString::Printf(TEXT("import produced no mesh/animation (source: %s)"), *SourcePath);
			OnDone(Failed);
			return;
		}
		const TSharedRef<FStaged> Staged = MakeShared<FStaged>(Stage(DestinationPath, StagingPath, Base, StagingBase, Made));
		Place(Backup, Staged, Provenance, Unavailable, [Backup, SourcePath, Provenance, OnDone = MoveTemp(OnDone)](const FPlaced& Placed) mutable
		{
			FTessaronModelImportResult Result;
			Result.AssetName = Placed.Chosen;
			Result.Renames = Placed.Renames;
			if (Placed.Objects.IsEmpty())
			{
				RestoreRetired(Placed);
				Result.Error = Placed.Error;
				OnDone(Result);
				return;
			}
			for (UObject* Object : Placed.Objects)
			{
				Sort(Object, Result);
				AddOnce(Result.ImportedPaths, Object->GetPathName());
				// Stamped on every asset it made, so a later import knows its own.
				TessaronImportNames::Stamp(Object, Provenance);
				Object->MarkPackageDirty();
			}
			Result.NewAssetPaths = Placed.NewPaths;
			const FString SaveError = Placed.Error.IsEmpty() ? SaveWritten(Result.ImportedPaths, Backup.PackageNames()) : FString();
			Result.bSuccess = !Result.StaticMeshPath.IsEmpty() || !Result.SkeletalMeshPath.IsEmpty() || Result.AnimationPaths.Num() > 0;
			if (!Placed.Error.IsEmpty())
			{
				Result.bSuccess = false;
				Result.Error = Placed.Error;
			}
			else if (!SaveError.IsEmpty())
			{
				// An import that exists only in memory is gone with the next editor start: not a result.
				Result.bSuccess = false;
				Result.SaveError = SaveError;
				Result.Error = FString::Printf(TEXT("the import was not saved: %s"), *SaveError);
			}
			if (Result.bSuccess)
			{
				DropRetired(Placed);
				OnDone(Result);
				return;
			}
			const TArray<FString> HeldAgain = RestoreRetired(Placed);
			Backup.PutBack(Result.Error, [Result, OnDone = MoveTemp(OnDone)](const FString& Error) mutable
			{
				Result.Error = Error;
				OnDone(Result);
			}, HeldAgain);
		});
	});
}

void TessaronAssetGen::ImportAnimationOntoSkeleton(const FString& SourcePath, const FString& DestinationPath, const FString& DestinationName,
	USkeleton* Skeleton, FTessaronAnimationImportDone OnDone)
{
	if (!Skeleton)
	{
		OnDone(TArray<FString>(), TEXT("no skeleton to bind the animation to"), TArray<FTessaronImportRename>());
		return;
	}
	// As a model: made in a staging folder, then moved under a base that replaces nothing another source made.
	FTessaronPackageBackup::Begin([SourcePath, DestinationPath, DestinationName, Bound = TWeakObjectPtr<USkeleton>(Skeleton),
		OnDone = MoveTemp(OnDone)](FTessaronPackageBackup Backup) mutable
	{
		using namespace TessaronModelImportLocal;
		if (!Bound.IsValid())
		{
			OnDone(TArray<FString>(), TEXT("the skeleton to bind the animation to is gone"), TArray<FTessaronImportRename>());
			return;
		}
		IAssetRegistry& Registry = FModuleManager::LoadModuleChecked<FAssetRegistryModule>(TEXT("AssetRegistry")).Get();
		const FString Base = ImporterAssetName(SourcePath, DestinationName);
		const FString StagingPath = MakeStagingPath(DestinationPath);
		const TArray<UObject*> Made = ImportAnimationInto(SourcePath, StagingPath, DestinationName.IsEmpty() ? FString() : Base, Bound.Get());
		if (Made.IsEmpty())
		{
			DiscardStaging(Registry, StagingPath);
			OnDone(TArray<FString>(), FString::Printf(TEXT("animation import produced no AnimSequence (source: %s)"), *SourcePath), TArray<FTessaronImportRename>());
			return;
		}
		const TSharedRef<FStaged> Staged = MakeShared<FStaged>(Stage(DestinationPath, StagingPath, Base, Base, Made));
		const FTessaronImportSource Provenance = TessaronImportNames::ForGeneration(Base);
		Place(Backup, Staged, Provenance, TMap<FString, FString>(), [Backup, SourcePath, Provenance, OnDone = MoveTemp(OnDone)](const FPlaced& Placed) mutable
		{
			if (Placed.Objects.IsEmpty())
			{
				RestoreRetired(Placed);
				OnDone(TArray<FString>(), Placed.Error, TArray<FTessaronImportRename>());
				return;
			}
			TArray<FString> Paths;
			for (UObject* Object : Placed.Objects)
			{
				if (Object->IsA<UAnimSequence>())
				{
					AddOnce(Paths, Object->GetPathName());
				}
				TessaronImportNames::Stamp(Object, Provenance);
				Object->MarkPackageDirty();
			}
			FString Error = Placed.Error;
			if (Error.IsEmpty())
			{
				const FString SaveError = SaveWritten(Paths, Backup.PackageNames());
				if (!SaveError.IsEmpty())
				{
					Error = FString::Printf(TEXT("the animation import was not saved: %s"), *SaveError);
				}
			}
			if (Error.IsEmpty() && Paths.IsEmpty())
			{
				Error = FString::Printf(TEXT("animation import produced no AnimSequence (source: %s)"), *SourcePath);
			}
			if (Error.IsEmpty())
			{
				DropRetired(Placed);
				OnDone(Paths, FString(), Placed.Renames);
				return;
			}
			const TArray<FString> HeldAgain = RestoreRetired(Placed);
			Backup.PutBack(Error, [OnDone = MoveTemp(OnDone)](const FString& Reason) mutable { OnDone(TArray<FString>(), Reason, TArray<FTessaronImportRename>()); },
				HeldAgain);
		});
	});
}

void TessaronAssetGen::WriteImportResult(const FTessaronModelImportResult& Result, const TSharedPtr<FJsonObject>& Object)
{
	if (!Object.IsValid())
	{
		return;
	}
	if (!Result.StaticMeshPath.IsEmpty())
	{
		Object->SetStringField(TEXT("static_mesh_path"), Result.StaticMeshPath);
	}
	if (!Result.SkeletalMeshPath.IsEmpty())
	{
		Object->SetStringField(TEXT("skeletal_mesh_path"), Result.SkeletalMeshPath);
	}
	if (!Result.SkeletonPath.IsEmpty())
	{
		Object->SetStringField(TEXT("skeleton_path"), Result.SkeletonPath);
	}
	auto Strings = [](const TArray<FString>& List)
	{
		TArray<TSharedPtr<FJsonValue>> Values;
		for (const FString& Item : List)
		{
			Values.Add(MakeShared<FJsonValueString>(Item));
		}
		return Values;
	};
	Object->SetArrayField(TEXT("animation_paths"), Strings(Result.AnimationPaths));
	Object->SetArrayField(TEXT("created_assets"), Strings(Result.OtherAssetPaths));
	TessaronImportNames::WriteRenames(Result.Renames, Object);
}

void TessaronAssetGen::RunOnNextTick(TFunction<void()> Work)
{
	FTSTicker::GetCoreTicker().AddTicker(TEXT("TessaronAssetGenNextTick"), 0.0f, [Work = MoveTemp(Work)](float)
	{
		Work();
		return false;
	});
}

void TessaronAssetGen::RemoveNewAssets(const FTessaronModelImportResult& Result)
{
	for (const FString& Path : Result.NewAssetPaths)
	{
		// The import's own put-back may have removed it already.
		if (UEditorAssetLibrary::DoesAssetExist(Path) && !UEditorAssetLibrary::DeleteAsset(Path))
		{
			UE_LOG(LogTessaron, Warning, TEXT("A failed import left %s behind: it could not be deleted"), *Path);
		}
	}
}
