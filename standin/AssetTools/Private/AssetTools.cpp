// IAssetTools: asset creation through factories.
#include "AssetToolsModule.h"

#include "AssetImportTask.h"
#include "AssetRegistry/AssetRegistryModule.h"
#include "Factories/Factory.h"
#include "Factories/SoundFactory.h"
#include "Factories/TextureFactory.h"
#include "FileHelpers.h"
#include "HAL/FileManager.h"
#include "Misc/Paths.h"
#include "StandIn/ImportTaskCounts.h"
#include "StandIn/ModelImport.h"
#include "UObject/Class.h"
#include "UObject/UObjectHash.h"
#include "CoreGlobals.h"
#include "Misc/PackageName.h"
#include "Modules/ModuleManager.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"
#include "UObject/UObjectGlobals.h"

DEFINE_LOG_CATEGORY_STATIC(LogAssetTools, Log, All);

namespace AssetToolsStandIn
{
	// Import tasks run per file, for StandIn::GetImportTaskCount; the game thread's only.
	TMap<FString, int32>& ImportTaskCounts()
	{
		static TMap<FString, int32> Counts;
		return Counts;
	}
}

int32 StandIn::GetImportTaskCount(const FString& File)
{
	const int32* Count = AssetToolsStandIn::ImportTaskCounts().Find(FPaths::ConvertRelativePathToFull(File));
	return Count ? *Count : 0;
}

namespace AssetToolsStandIn
{
	class FAssetTools final : public IAssetTools
	{
	public:
		UObject* CreateAsset(const FString& AssetName, const FString& PackagePath, UClass* AssetClass, UFactory* Factory, FName CallingContext) override
		{
			const FString PackageName = PackagePath + TEXT("/") + AssetName;
			FText Reason;
			if (!Factory || AssetName.IsEmpty() || !FPackageName::IsValidLongPackageName(PackageName, false, &Reason))
			{
				UE_LOG(LogAssetTools, Warning, TEXT("Cannot create an asset at %s: %s"), *PackageName, *Reason.ToString());
				return nullptr;
			}
			const FString ObjectPath = PackageName + TEXT(".") + AssetName;
			if (StaticFindObject(UObject::StaticClass(), ObjectPath) || FPackageName::DoesPackageExist(PackageName))
			{
				UE_LOG(LogAssetTools, Warning, TEXT("An asset already exists at %s"), *ObjectPath);
				return nullptr;
			}
			UClass* ClassToMake = AssetClass ? AssetClass : Factory->GetSupportedClass();
			UPackage* Package = CreatePackage(*PackageName);
			UObject* Asset = Factory->FactoryCreateNew(ClassToMake, Package, FName(*AssetName), RF_Public | RF_Standalone | RF_Transactional, nullptr, GWarn);
			if (!Asset)
			{
				return nullptr;
			}
			FAssetRegistryModule::AssetCreated(Asset);
			Asset->MarkPackageDirty();
			return Asset;
		}

		bool RenameAssets(const TArray<FAssetRenameData>& AssetsAndNames) const override
		{
			bool bAll = true;
			for (const FAssetRenameData& Data : AssetsAndNames)
			{
				bAll = RenameOne(Data) && bAll;
			}
			return bAll;
		}

		static bool RenameOne(const FAssetRenameData& Data)
		{
			UObject* Asset = Data.Asset.Get();
			const FString NewPackageName = Data.NewPackagePath + TEXT("/") + Data.NewName;
			if (!Asset || !IsValid(Asset) || !FPackageName::IsValidLongPackageName(NewPackageName))
			{
				return false;
			}
			if (StaticFindObject(UObject::StaticClass(), NewPackageName + TEXT(".") + Data.NewName) || FPackageName::DoesPackageExist(NewPackageName))
			{
				UE_LOG(LogAssetTools, Warning, TEXT("Cannot rename %s: %s exists"), *Asset->GetPathName(), *NewPackageName);
				return false;
			}
			UPackage* OldPackage = Asset->GetOutermost();
			const FString OldObjectPath = Asset->GetPathName();
			const FString OldFile = FPackageName::LongPackageNameToFilename(OldPackage->GetName(), FPackageName::GetAssetPackageExtension());
			UPackage* NewPackage = CreatePackage(*NewPackageName);
			if (!Asset->Rename(*Data.NewName, NewPackage, REN_None))
			{
				return false;
			}
			FAssetRegistryModule::AssetRenamed(Asset, OldObjectPath);
			NewPackage->MarkPackageDirty();
			FSavePackageArgs Args;
			Args.TopLevelFlags = RF_Public | RF_Standalone;
			Args.SaveFlags = SAVE_NoError;
			const FString NewFile = FPackageName::LongPackageNameToFilename(NewPackageName, FPackageName::GetAssetPackageExtension());
			if (UPackage::Save(NewPackage, Asset, *NewFile, Args).Result != ESavePackageResult::Success)
			{
				return false;
			}
			IFileManager::Get().Delete(*OldFile, false, true, true);
			return true;
		}

		void ImportAssetTasks(const TArray<UAssetImportTask*>& ImportTasks) const override
		{
			StandIn::LinkModelImporters();
			// The image and audio importers live in other libraries: named here so they are linked in (and so
			// registered) wherever the asset tools are.
			UTextureFactory::StaticClass();
			USoundFactory::StaticClass();
			for (UAssetImportTask* Task : ImportTasks)
			{
				if (Task)
				{
					ImportOne(*Task);
				}
			}
		}

	private:
		// The engine's object-name sanitising: characters a name cannot hold become "_".
		static FString SanitizeAssetName(const FString& Name)
		{
			static const FString Invalid = TEXT("\"' ,/.:|&!~\n\r\t@#(){}[]=;^%$`");
			FString Out = Name;
			for (TCHAR& Char : Out)
			{
				int32 Unused = INDEX_NONE;
				if (Invalid.FindChar(Char, Unused))
				{
					Char = TEXT('_');
				}
			}
			return Out;
		}

		static UFactory* FindImportFactory(const FString& Filename)
		{
			const FString Extension = FPaths::GetExtension(Filename);
			TArray<UClass*> FactoryClasses;
			GetDerivedClasses(UFactory::StaticClass(), FactoryClasses);
			UFactory* Best = nullptr;
			for (UClass* Class : FactoryClasses)
			{
				if (Class->HasAnyClassFlags(CLASS_Abstract))
				{
					continue;
				}
				UFactory* Default = Cast<UFactory>(Class->GetDefaultObject(true));
				if (!Default || !Default->bEditorImport || !Default->SupportsFileExtension(Extension))
				{
					continue;
				}
				if (Best && Best->ImportPriority >= Default->ImportPriority)
				{
					continue;
				}
				UFactory* Candidate = NewObject<UFactory>(GetTransientPackage(), Class);
				if (Candidate->FactoryCanImport(Filename))
				{
					Best = Candidate;
				}
			}
			return Best;
		}

		static void ImportOne(UAssetImportTask& Task)
		{
			Task.Result.Reset();
			Task.ImportedObjectPaths.Reset();
			++ImportTaskCounts().FindOrAdd(FPaths::ConvertRelativePathToFull(Task.Filename));
			if (!IFileManager::Get().FileExists(*Task.Filename))
			{
				UE_LOG(LogAssetTools, Warning, TEXT("Import of '%s' failed: no such file"), *Task.Filename);
				return;
			}
			const FString AssetName =
				SanitizeAssetName(Task.DestinationName.IsEmpty() ? FPaths::GetBaseFilename(Task.Filename) : Task.DestinationName);
			const FString PackageName = Task.DestinationPath + TEXT("/") + AssetName;
			FText Reason;
			if (AssetName.IsEmpty() || !FPackageName::IsValidLongPackageName(PackageName, false, &Reason))
			{
				UE_LOG(LogAssetTools, Warning, TEXT("Import of '%s' failed: bad destination %s (%s)"), *Task.Filename, *PackageName,
					*Reason.ToString());
				return;
			}
			UFactory* Factory = Task.Factory ? Task.Factory : FindImportFactory(Task.Filename);
			if (!Factory)
			{
				UE_LOG(LogAssetTools, Warning, TEXT("Import of '%s' failed: no importer for its file type"), *Task.Filename);
				return;
			}

			const FString ObjectPath = PackageName + TEXT(".") + AssetName;
			UObject* Existing = StaticFindObject(UObject::StaticClass(), ObjectPath);
			if (!Existing && FPackageName::DoesPackageExist(PackageName))
			{
				Existing = StaticLoadObject(UObject::StaticClass(), nullptr, *ObjectPath);
			}
			if (Existing && !Task.bReplaceExisting)
			{
				UE_LOG(LogAssetTools, Warning, TEXT("Import of '%s' skipped: %s exists"), *Task.Filename, *ObjectPath);
				return;
			}
			if (Existing)
			{
				// The engine rebuilds the asset in place, and only once its factory has read the file: a file it
				// cannot read leaves the earlier asset as it was. The stand-in moves the old object aside while
				// the factory runs and retires it once something took its place, so whoever still holds it then
				// sees a garbage object.
				Existing->Rename(nullptr, GetTransientPackage(), REN_DoNotDirty | REN_NonTransactional);
			}

			UPackage* Package = CreatePackage(*PackageName);
			Factory->AssetImportTask = &Task;
			bool bCanceled = false;
			UObject* Imported = Factory->FactoryCreateFile(Factory->GetSupportedClass(), Package, FName(*AssetName),
				RF_Public | RF_Standalone | RF_Transactional, Task.Filename, *FPaths::GetExtension(Task.Filename), GWarn, bCanceled);
			TArray<UObject*> Made;
			if (Imported)
			{
				Made.Add(Imported);
			}
			for (UObject* Extra : Factory->GetAdditionalImportedObjects())
			{
				if (Extra && !Made.Contains(Extra))
				{
					Made.Add(Extra);
				}
			}
			Factory->AssetImportTask = nullptr;
			if (Made.IsEmpty())
			{
				if (Existing)
				{
					Existing->Rename(*AssetName, Package, REN_DoNotDirty | REN_NonTransactional);
				}
				UE_LOG(LogAssetTools, Warning, TEXT("Import of '%s' made nothing"), *Task.Filename);
				return;
			}
			if (Existing && !Made.Contains(Existing))
			{
				Existing->MarkAsGarbage();
			}
			TArray<UPackage*> Packages;
			for (UObject* Object : Made)
			{
				FAssetRegistryModule::AssetCreated(Object);
				Object->MarkPackageDirty();
				Task.Result.Add(Object);
				Task.ImportedObjectPaths.Add(Object->GetPathName());
				Packages.AddUnique(Object->GetOutermost());
			}
			if (Task.bSave && !UEditorLoadingAndSavingUtils::SavePackages(Packages, false))
			{
				UE_LOG(LogAssetTools, Warning, TEXT("Import of '%s': saving its packages failed"), *Task.Filename);
			}
		}
	};
}

IAssetTools& IAssetTools::Get()
{
	static AssetToolsStandIn::FAssetTools Tools;
	return Tools;
}

IAssetTools& FAssetToolsModule::GetModule()
{
	return FModuleManager::LoadModuleChecked<FAssetToolsModule>(TEXT("AssetTools")).Get();
}

IMPLEMENT_MODULE(FAssetToolsModule, AssetTools)
