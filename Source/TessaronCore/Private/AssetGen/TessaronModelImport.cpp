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
		// Every name the task writes was chosen to be free or this source's own (a trial in a staging folder
		// first): replacing lands a re-generation in its own slot and nowhere else.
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

	// Saves what the import wrote: the packages of what it reports and Planned (the names a trial showed it
	// writes, which an importer may replace without listing them). Another package's unsaved state, in the
	// same folder or not, is none of its business. Empty when all are on disk, else why not.
	FString SaveWritten(const FTessaronModelImportResult& Result, const TArray<FString>& Planned)
	{
		TArray<FString> Written;
		AddPackagesOf(Result.ImportedPaths, Written);
		AddPackagesOf(Result.NewAssetPaths, Written);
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

	// Whether an import is the trial that only tells the names a model makes (never saved: it is deleted once
	// read, and a save would write the whole model to disk under a folder the user never asked for), or the
	// import the project keeps.
	enum class EImportPass : uint8
	{
		Trial,
		Keep,
	};

	// Provenance, when set, is stamped on every asset the import makes, so a later import knows its own.
	FTessaronModelImportResult ImportInto(const FString& SourcePath, const FString& DestinationPath, const FString& DestinationName,
		bool bSkeletalFbx, bool bImportAnimations, const FTessaronImportSource* Provenance, const TArray<FString>& Planned, EImportPass Pass)
	{
		FTessaronModelImportResult Result;
		FModuleManager::LoadModuleChecked<FAssetToolsModule>(TEXT("AssetTools"));
		IAssetRegistry& Registry = FModuleManager::LoadModuleChecked<FAssetRegistryModule>(TEXT("AssetRegistry")).Get();
		UObject* Options = bSkeletalFbx && SourcePath.EndsWith(TEXT(".fbx"), ESearchCase::IgnoreCase) ? MakeFbxOptions(false, nullptr, bImportAnimations) : nullptr;
		UAssetImportTask* Task = MakeTask(SourcePath, DestinationPath, DestinationName, Options);
		const TSet<FSoftObjectPath> Existing = TessaronAssetGen::CollectAssetsUnder(Registry, DestinationPath);
		RunTask(Task);
		for (UObject* Object : Task->GetObjects())
		{
			if (Object)
			{
				Sort(Object, Result);
				AddOnce(Result.ImportedPaths, Object->GetPathName());
				if (Provenance)
				{
					TessaronImportNames::Stamp(Object, *Provenance);
					Object->MarkPackageDirty();
				}
				if (!Existing.Contains(FSoftObjectPath(Object)))
				{
					AddOnce(Result.NewAssetPaths, Object->GetPathName());
				}
			}
		}
		for (const FAssetData& Asset : NewAssetsUnder(Registry, DestinationPath, true, Existing))
		{
			if (UObject* Object = Asset.GetAsset())
			{
				Sort(Object, Result);
				if (Provenance)
				{
					TessaronImportNames::Stamp(Object, *Provenance);
					Object->MarkPackageDirty();
				}
				AddOnce(Result.NewAssetPaths, Object->GetPathName());
			}
		}
		const FString SaveError = Pass == EImportPass::Keep ? SaveWritten(Result, Planned) : FString();
		Result.bSuccess = !Result.StaticMeshPath.IsEmpty() || !Result.SkeletalMeshPath.IsEmpty() || Result.AnimationPaths.Num() > 0;
		if (!Result.bSuccess)
		{
			Result.Error = FString::Printf(TEXT("import produced no mesh/animation (source: %s)"), *SourcePath);
		}
		else if (!SaveError.IsEmpty())
		{
			// An import that exists only in memory is gone with the next editor start: not a result.
			Result.bSuccess = false;
			Result.SaveError = SaveError;
			Result.Error = FString::Printf(TEXT("the import was not saved: %s"), *SaveError);
		}
		return Result;
	}

	// A folder of its own below the destination, where a new model is tried before it may replace anything.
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

	// What a trial import made in its staging folder: each asset's name below the folder and its class.
	TArray<FTessaronPlannedAsset> PlanFromTrial(const TArray<FString>& ObjectPaths, const FString& StagingPath)
	{
		TArray<FTessaronPlannedAsset> Planned;
		TSet<FString> Seen;
		for (const FString& Path : ObjectPaths)
		{
			const FString Package = FPackageName::ObjectPathToPackageName(Path);
			UObject* Object = FindObject<UObject>(nullptr, *Path);
			if (!Object || !Package.StartsWith(StagingPath + TEXT("/"), ESearchCase::IgnoreCase))
			{
				continue;
			}
			const FString Name = Package.Mid(StagingPath.Len() + 1);
			if (!Seen.Contains(Name.ToLower()))
			{
				Seen.Add(Name.ToLower());
				Planned.Add({ Name, Object->GetClass() });
			}
		}
		return Planned;
	}

	// The files of the packages the import will write under the chosen base, as they are now.
	FTessaronPackageBackup KeepPlanned(const FString& DestinationPath, const TArray<FTessaronPlannedAsset>& Planned, const FString& Base,
		const FString& Chosen)
	{
		FTessaronPackageBackup Backup;
		for (const FTessaronPlannedAsset& Asset : Planned)
		{
			Backup.Keep(DestinationPath / TessaronImportNames::RenameAfterBase(Asset.Name, Base, Chosen));
		}
		return Backup;
	}

	// Deletes what a trial import made and its folders on disk (the parent only once it is empty).
	void DiscardStaging(IAssetRegistry& Registry, const FString& StagingPath)
	{
		for (const FSoftObjectPath& Asset : TessaronAssetGen::CollectAssetsUnder(Registry, StagingPath))
		{
			if (!UEditorAssetLibrary::DeleteAsset(Asset.ToString()))
			{
				UE_LOG(LogTessaron, Warning, TEXT("A trial import left %s behind: it could not be deleted"), *Asset.ToString());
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

	TArray<FString> ImportAnimationInto(const FString& SourcePath, const FString& DestinationPath, const FString& DestinationName,
		USkeleton* Skeleton, const FTessaronImportSource* Provenance, const TArray<FString>& Planned, EImportPass Pass, FString& OutError);
}

FTessaronModelImportResult TessaronAssetGen::ImportModelFile(const FString& SourcePath, const FString& DestinationPath, const FString& DestinationName,
	bool bSkeletalFbx, bool bImportAnimations)
{
	return ImportModelFile(SourcePath, DestinationPath, DestinationName, bSkeletalFbx, bImportAnimations,
		TessaronImportNames::ForGeneration(TessaronModelImportLocal::ImporterAssetName(SourcePath, DestinationName)));
}

FTessaronModelImportResult TessaronAssetGen::ImportModelFile(const FString& SourcePath, const FString& DestinationPath, const FString& DestinationName,
	bool bSkeletalFbx, bool bImportAnimations, const FTessaronImportSource& Provenance)
{
	using namespace TessaronModelImportLocal;
	// The import replaces assets of the same names (an earlier model's materials and textures, which its mesh
	// still uses): it is tried in a staging folder first, and a file that makes no model touches nothing.
	IAssetRegistry& Registry = FModuleManager::LoadModuleChecked<FAssetRegistryModule>(TEXT("AssetRegistry")).Get();
	// What the destination holds is read from disk before anything else, as an import into it always did:
	// callers list the folder after a failure.
	Registry.ScanPathsSynchronous({DestinationPath}, true);
	const FString Base = ImporterAssetName(SourcePath, DestinationName);
	const FString StagingPath = MakeStagingPath(DestinationPath);
	const FTessaronModelImportResult Trial = ImportInto(SourcePath, StagingPath, Base, bSkeletalFbx, bImportAnimations, nullptr, {}, EImportPass::Trial);
	TArray<FString> TrialPaths = Trial.ImportedPaths;
	TrialPaths.Append(Trial.NewAssetPaths);
	const TArray<FTessaronPlannedAsset> Planned = PlanFromTrial(TrialPaths, StagingPath);
	DiscardStaging(Registry, StagingPath);
	FTessaronModelImportResult Failed;
	if (!Trial.bSuccess)
	{
		Failed.Error = Trial.Error;
		Failed.SaveError = Trial.SaveError;
		return Failed;
	}
	// The trial told every name the import makes: each is free or this source's own, or all move on together.
	FString Chosen;
	TArray<FTessaronImportRename> Renames;
	if (!TessaronImportNames::ChooseBaseName(DestinationPath, Base, Planned, Provenance, Chosen, Renames, Failed.Error))
	{
		return Failed;
	}
	const FTessaronPackageBackup Backup = KeepPlanned(DestinationPath, Planned, Base, Chosen);
	FTessaronModelImportResult Result = ImportInto(SourcePath, DestinationPath, Chosen, bSkeletalFbx, bImportAnimations, &Provenance,
		Backup.PackageNames(), EImportPass::Keep);
	Result.AssetName = Chosen;
	Result.Renames = MoveTemp(Renames);
	if (!Result.bSuccess)
	{
		Backup.PutBack(Result.Error);
	}
	return Result;
}

// Provenance, when set, is stamped on every sequence the import makes.
TArray<FString> TessaronModelImportLocal::ImportAnimationInto(const FString& SourcePath, const FString& DestinationPath, const FString& DestinationName,
	USkeleton* Skeleton, const FTessaronImportSource* Provenance, const TArray<FString>& Planned, EImportPass Pass, FString& OutError)
{
	using namespace TessaronAssetGen;
	TArray<FString> Paths;
	FModuleManager::LoadModuleChecked<FAssetToolsModule>(TEXT("AssetTools"));
	IAssetRegistry& Registry = FModuleManager::LoadModuleChecked<FAssetRegistryModule>(TEXT("AssetRegistry")).Get();
	UAssetImportTask* Task = MakeTask(SourcePath, DestinationPath, DestinationName, MakeFbxOptions(true, Skeleton, true));
	const TSet<FSoftObjectPath> Existing = CollectAssetsUnder(Registry, DestinationPath);
	RunTask(Task);
	for (UObject* Object : Task->GetObjects())
	{
		if (Object && Object->IsA<UAnimSequence>())
		{
			AddOnce(Paths, Object->GetPathName());
		}
	}
	for (const FAssetData& Asset : NewAssetsUnder(Registry, DestinationPath, false, Existing))
	{
		if (!Asset.AssetName.ToString().StartsWith(DestinationName, ESearchCase::IgnoreCase))
		{
			continue;
		}
		UObject* Object = Asset.GetAsset();
		if (Object && Object->IsA<UAnimSequence>())
		{
			AddOnce(Paths, Object->GetPathName());
		}
	}
	for (const FString& Path : Paths)
	{
		UObject* Object = Provenance ? FindObject<UObject>(nullptr, *Path) : nullptr;
		if (Object)
		{
			TessaronImportNames::Stamp(Object, *Provenance);
			Object->MarkPackageDirty();
		}
	}
	FTessaronModelImportResult Written;
	Written.ImportedPaths = Paths;
	const FString SaveError = Pass == EImportPass::Keep ? SaveWritten(Written, Planned) : FString();
	if (Paths.Num() > 0 && !SaveError.IsEmpty())
	{
		OutError = FString::Printf(TEXT("the animation import was not saved: %s"), *SaveError);
		return TArray<FString>();
	}
	if (Paths.Num() == 0)
	{
		OutError = FString::Printf(TEXT("animation import produced no AnimSequence (source: %s)"), *SourcePath);
	}
	return Paths;
}

TArray<FString> TessaronAssetGen::ImportAnimationOntoSkeleton(const FString& SourcePath, const FString& DestinationPath, const FString& DestinationName,
	USkeleton* Skeleton, FString& OutError)
{
	using namespace TessaronModelImportLocal;
	if (!Skeleton)
	{
		OutError = TEXT("no skeleton to bind the animation to");
		return TArray<FString>();
	}
	// As a model: tried in a staging folder for the names it makes, then imported under a base that replaces
	// nothing another source made.
	IAssetRegistry& Registry = FModuleManager::LoadModuleChecked<FAssetRegistryModule>(TEXT("AssetRegistry")).Get();
	const FString Base = ImporterAssetName(SourcePath, DestinationName);
	const FString StagingPath = MakeStagingPath(DestinationPath);
	const TArray<FString> Trial = ImportAnimationInto(SourcePath, StagingPath, DestinationName.IsEmpty() ? FString() : Base, Skeleton, nullptr, {},
		EImportPass::Trial, OutError);
	const TArray<FTessaronPlannedAsset> Planned = PlanFromTrial(Trial, StagingPath);
	DiscardStaging(Registry, StagingPath);
	if (Trial.IsEmpty())
	{
		return TArray<FString>();
	}
	FString Chosen;
	TArray<FTessaronImportRename> Renames;
	if (!TessaronImportNames::ChooseBaseName(DestinationPath, Base, Planned, TessaronImportNames::ForGeneration(Base), Chosen, Renames, OutError))
	{
		return TArray<FString>();
	}
	const FTessaronPackageBackup Backup = KeepPlanned(DestinationPath, Planned, Base, Chosen);
	const FTessaronImportSource Provenance = TessaronImportNames::ForGeneration(Base);
	const TArray<FString> Paths = ImportAnimationInto(SourcePath, DestinationPath, DestinationName.IsEmpty() && Renames.IsEmpty() ? FString() : Chosen,
		Skeleton, &Provenance, Backup.PackageNames(), EImportPass::Keep, OutError);
	if (Paths.IsEmpty())
	{
		Backup.PutBack(OutError);
	}
	return Paths;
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
