// UEditorAssetLibrary: asset operations by path through the object loader, the asset registry and the
// editor's package saving.
#include "EditorAssetLibrary.h"

#include "AssetRegistry/AssetRegistryModule.h"
#include "FileHelpers.h"
#include "HAL/FileManager.h"
#include "Modules/ModuleManager.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "StandIn/PackageFiles.h"
#include "StandIn/Reflection.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UObjectHash.h"

DEFINE_LOG_CATEGORY_STATIC(LogEditorScripting, Log, All);

STANDIN_BEGIN_CLASS(UEditorAssetLibrary, UBlueprintFunctionLibrary, "/Script/EditorScriptingUtilities")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

namespace
{
	// "/Game/A/B", "/Game/A/B.B" or "Class'/Game/A/B.B'" -> "/Game/A/B.B"; empty (and an error logged) when
	// the path is not a valid asset path.
	FString ToObjectPath(const TCHAR* Caller, const FString& AnyPath)
	{
		FString Path = FPackageName::ExportTextPathToObjectPath(AnyPath.TrimStartAndEnd());
		const FString PackageName = FPackageName::ObjectPathToPackageName(Path);
		FText Reason;
		if (!FPackageName::IsValidLongPackageName(PackageName, false, &Reason))
		{
			UE_LOG(LogEditorScripting, Error, TEXT("%s. Failed to convert the path '%s' to an object path. %s"), Caller, *AnyPath, *Reason.ToString());
			return FString();
		}
		if (!Path.Contains(TEXT(".")))
		{
			Path += TEXT(".") + FPackageName::GetShortName(PackageName);
		}
		return Path;
	}

	FString ToFolder(const TCHAR* Caller, const FString& DirectoryPath)
	{
		FString Folder = DirectoryPath.TrimStartAndEnd();
		Folder.RemoveFromEnd(TEXT("/"));
		FText Reason;
		if (!FPackageName::IsValidLongPackageName(Folder, false, &Reason))
		{
			UE_LOG(LogEditorScripting, Error, TEXT("%s. The folder '%s' is not valid. %s"), Caller, *DirectoryPath, *Reason.ToString());
			return FString();
		}
		return Folder;
	}

	IAssetRegistry& Registry()
	{
		return FAssetRegistryModule::GetRegistry();
	}
}

bool UEditorAssetLibrary::DoesAssetExist(const FString& AssetPath)
{
	return FindAssetData(AssetPath).IsValid();
}

FAssetData UEditorAssetLibrary::FindAssetData(const FString& AssetPath)
{
	const FString ObjectPath = ToObjectPath(TEXT("FindAssetData"), AssetPath);
	return ObjectPath.IsEmpty() ? FAssetData() : Registry().GetAssetByObjectPath(FSoftObjectPath(ObjectPath));
}

UObject* UEditorAssetLibrary::LoadAsset(const FString& AssetPath)
{
	const FString ObjectPath = ToObjectPath(TEXT("LoadAsset"), AssetPath);
	if (ObjectPath.IsEmpty())
	{
		return nullptr;
	}
	UObject* Asset = StaticLoadObject(UObject::StaticClass(), nullptr, *ObjectPath, nullptr, LOAD_NoWarn);
	if (!Asset)
	{
		UE_LOG(LogEditorScripting, Error, TEXT("LoadAsset. Failed to find the asset '%s'."), *ObjectPath);
	}
	return Asset;
}

bool UEditorAssetLibrary::SaveAsset(const FString& AssetToSave, bool bOnlyIfIsDirty)
{
	UObject* Asset = LoadAsset(AssetToSave);
	return Asset && SaveLoadedAsset(Asset, bOnlyIfIsDirty);
}

bool UEditorAssetLibrary::SaveLoadedAsset(UObject* AssetToSave, bool bOnlyIfIsDirty)
{
	if (!IsValid(AssetToSave) || !AssetToSave->GetPackage())
	{
		UE_LOG(LogEditorScripting, Error, TEXT("SaveLoadedAsset. The asset is not valid."));
		return false;
	}
	UPackage* Package = AssetToSave->GetPackage();
	if (bOnlyIfIsDirty && !Package->IsDirty())
	{
		return true;
	}
	if (!UEditorLoadingAndSavingUtils::SavePackages({Package}, bOnlyIfIsDirty))
	{
		UE_LOG(LogEditorScripting, Error, TEXT("SaveLoadedAsset. Failed to save the package %s."), *Package->GetName());
		return false;
	}
	return true;
}

bool UEditorAssetLibrary::DeleteAsset(const FString& AssetPathToDelete)
{
	const FString ObjectPath = ToObjectPath(TEXT("DeleteAsset"), AssetPathToDelete);
	if (ObjectPath.IsEmpty())
	{
		return false;
	}
	if (!Registry().GetAssetByObjectPath(FSoftObjectPath(ObjectPath)).IsValid())
	{
		UE_LOG(LogEditorScripting, Error, TEXT("DeleteAsset. The asset '%s' doesn't exist."), *ObjectPath);
		return false;
	}
	const FString PackageName = FPackageName::ObjectPathToPackageName(ObjectPath);
	UPackage* Loaded = FindPackage(nullptr, *PackageName);
	FString Filename;
	const bool bHasFile = FPackageName::DoesPackageExist(PackageName, &Filename) && FPaths::FileExists(Filename);
	if (bHasFile && !IFileManager::Get().Delete(*Filename, false, false, true))
	{
		UE_LOG(LogEditorScripting, Error, TEXT("DeleteAsset. The file '%s' cannot be deleted (read-only?)."), *Filename);
		return false;
	}
	if (Loaded)
	{
		ForEachObjectWithOuter(Loaded, [](UObject* Object) {
			if (Object->IsAsset())
			{
				Registry().AssetDeleted(Object);
			}
		}, false);
		StandIn::DiscardPackage(Loaded);
	}
	if (bHasFile)
	{
		Registry().ScanFilesSynchronous({Filename});
	}
	return true;
}

bool UEditorAssetLibrary::DeleteLoadedAsset(UObject* AssetToDelete)
{
	if (!IsValid(AssetToDelete) || !AssetToDelete->IsAsset())
	{
		UE_LOG(LogEditorScripting, Error, TEXT("DeleteLoadedAsset. The asset is not valid."));
		return false;
	}
	return DeleteAsset(AssetToDelete->GetPathName());
}

TArray<FString> UEditorAssetLibrary::ListAssets(const FString& DirectoryPath, bool bRecursive, bool bIncludeFolder)
{
	TArray<FString> Result;
	const FString Folder = ToFolder(TEXT("ListAssets"), DirectoryPath);
	if (Folder.IsEmpty())
	{
		return Result;
	}
	TArray<FAssetData> Assets;
	Registry().GetAssetsByPath(FName(*Folder), Assets, bRecursive);
	for (const FAssetData& Asset : Assets)
	{
		Result.Add(Asset.GetObjectPathString());
	}
	if (bIncludeFolder)
	{
		TArray<FString> SubPaths;
		Registry().GetSubPaths(Folder, SubPaths, bRecursive);
		for (const FString& SubPath : SubPaths)
		{
			Result.Add(SubPath + TEXT("/"));
		}
	}
	return Result;
}

bool UEditorAssetLibrary::DoesDirectoryExist(const FString& DirectoryPath)
{
	const FString Folder = ToFolder(TEXT("DoesDirectoryExist"), DirectoryPath);
	FString OnDisk;
	if (Folder.IsEmpty() || !FPackageName::TryConvertLongPackageNameToFilename(Folder, OnDisk))
	{
		return false;
	}
	return FPaths::DirectoryExists(OnDisk) || Registry().HasAssets(FName(*Folder), true);
}

bool UEditorAssetLibrary::MakeDirectory(const FString& DirectoryPath)
{
	const FString Folder = ToFolder(TEXT("MakeDirectory"), DirectoryPath);
	FString OnDisk;
	return !Folder.IsEmpty() && FPackageName::TryConvertLongPackageNameToFilename(Folder, OnDisk) && IFileManager::Get().MakeDirectory(*OnDisk, true);
}

IMPLEMENT_MODULE(FDefaultModuleImpl, EditorScriptingUtilities)
