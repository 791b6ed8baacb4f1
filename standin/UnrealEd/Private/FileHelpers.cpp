// The editor's map and package saving and loading, and opening the project's startup map.
#include "FileHelpers.h"
#include "StandIn/SavePrompt.h"

#include <atomic>

#include "Editor.h"
#include "Engine/World.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/OutputDeviceRedirector.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/Reflection.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UObjectHash.h"

DEFINE_LOG_CATEGORY_STATIC(LogFileHelpers, Log, All);

STANDIN_BEGIN_CLASS(UEditorLoadingAndSavingUtils, UBlueprintFunctionLibrary, "/Script/UnrealEd")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

namespace
{
	enum class EDirtyKind
	{
		Content,
		World,
		Any,
	};

	void CollectDirty(TArray<UPackage*>& Out, EDirtyKind Kind, const FEditorFileUtils::FShouldIgnorePackageFunctionRef& ShouldIgnore)
	{
		TArray<UObject*> Packages;
		GetObjectsOfClass(UPackage::StaticClass(), Packages);
		TArray<UPackage*> Found;
		for (UObject* Object : Packages)
		{
			UPackage* Package = static_cast<UPackage*>(Object);
			if (!Package->IsDirty() || Package->GetOuter() || Package == GetTransientPackage() || Package->HasAnyPackageFlags(PKG_CompiledIn))
			{
				continue;
			}
			const bool bIsMap = Package->ContainsMap();
			if ((Kind == EDirtyKind::Content && bIsMap) || (Kind == EDirtyKind::World && !bIsMap) || ShouldIgnore(Package))
			{
				continue;
			}
			Found.Add(Package);
		}
		Found.Sort([](const UPackage& A, const UPackage& B) { return A.GetName().Compare(B.GetName(), ESearchCase::IgnoreCase) < 0; });
		Out.Append(Found);
	}

	// The world a map package holds, loading the package when needed.
	UWorld* LoadWorld(const FString& NameOrFile)
	{
		FString PackageName = FPackageName::ObjectPathToPackageName(NameOrFile.TrimStartAndEnd());
		if (FPaths::FileExists(NameOrFile) && !FPackageName::TryConvertFilenameToLongPackageName(NameOrFile, PackageName))
		{
			UE_LOG(LogFileHelpers, Error, TEXT("Cannot open map '%s': the file is not under a content folder"), *NameOrFile);
			return nullptr;
		}
		UPackage* Package = LoadPackage(nullptr, *PackageName, LOAD_None);
		if (!Package)
		{
			UE_LOG(LogFileHelpers, Error, TEXT("Cannot open map '%s'"), *NameOrFile);
			return nullptr;
		}
		UWorld* World = Cast<UWorld>(Package->FindAssetInPackage());
		if (!World)
		{
			UE_LOG(LogFileHelpers, Error, TEXT("Cannot open map '%s': the package holds no world"), *NameOrFile);
		}
		return World;
	}

	UWorld* OpenInEditor(UWorld* World)
	{
		if (!World || !GEditor)
		{
			return World;
		}
		FWorldContext& Context = GEditor->GetEditorWorldContext();
		if (UWorld* Previous = Context.World(); Previous && Previous != World)
		{
			Previous->WorldType = EWorldType::Inactive;
		}
		World->WorldType = EWorldType::Editor;
		Context.SetCurrentWorld(World);
		GEditor->ResetTransaction(FText::FromString(TEXT("Map opened")));
		UE_LOG(LogFileHelpers, Log, TEXT("Opened map %s"), *World->GetPackage()->GetName());
		return World;
	}

	FString FilenameFor(const UPackage* Package)
	{
		FString Filename;
		FPackageName::TryConvertLongPackageNameToFilename(Package->GetName(), Filename,
			Package->ContainsMap() ? FPackageName::GetMapPackageExtension() : FPackageName::GetAssetPackageExtension());
		return Filename;
	}
}

bool FEditorFileUtils::FShouldIgnorePackage::Default(UPackage* Package)
{
	return !Package || Package->GetName().StartsWith(TEXT("/Temp/")) || Package->GetName().StartsWith(TEXT("/Memory/"));
}

void FEditorFileUtils::GetDirtyContentPackages(TArray<UPackage*>& OutDirtyPackages, const FShouldIgnorePackageFunctionRef& ShouldIgnorePackageFunction)
{
	CollectDirty(OutDirtyPackages, EDirtyKind::Content, ShouldIgnorePackageFunction);
}

void FEditorFileUtils::GetDirtyWorldPackages(TArray<UPackage*>& OutDirtyPackages, const FShouldIgnorePackageFunctionRef& ShouldIgnorePackageFunction)
{
	CollectDirty(OutDirtyPackages, EDirtyKind::World, ShouldIgnorePackageFunction);
}

void FEditorFileUtils::GetDirtyPackages(TArray<UPackage*>& OutDirtyPackages, const FShouldIgnorePackageFunctionRef& ShouldIgnorePackageFunction)
{
	CollectDirty(OutDirtyPackages, EDirtyKind::Any, ShouldIgnorePackageFunction);
}

FEditorFileUtils::EPromptReturnCode FEditorFileUtils::PromptForCheckoutAndSave(const TArray<UPackage*>& PackagesToSave, bool bCheckDirty,
	bool bPromptToSave, TArray<UPackage*>* OutFailedPackages, bool bAlreadyCheckedOut, bool bCanBeDeclined)
{
	FSavePackageArgs SaveArgs;
	SaveArgs.TopLevelFlags = RF_Standalone;
	SaveArgs.SaveFlags = SAVE_NoError;
	SaveArgs.Error = GLog;
	bool bAllSaved = true;
	for (UPackage* Package : PackagesToSave)
	{
		if (!Package || (bCheckDirty && !Package->IsDirty()))
		{
			continue;
		}
		const FString Filename = FilenameFor(Package);
		if (Filename.IsEmpty() || !UPackage::SavePackage(Package, Package->FindAssetInPackage(), *Filename, SaveArgs))
		{
			UE_LOG(LogFileHelpers, Warning, TEXT("Failed to save package %s"), *Package->GetName());
			bAllSaved = false;
			if (OutFailedPackages)
			{
				OutFailedPackages->Add(Package);
			}
		}
	}
	return bAllSaved ? PR_Success : PR_Failure;
}

namespace FileHelpersSavePrompt
{
	std::atomic<StandIn::ESavePromptAnswer> Answer{StandIn::ESavePromptAnswer::Save};
	std::atomic<int32> Count{0};
}

bool FEditorFileUtils::SaveDirtyPackages(const bool bPromptUserToSave, const bool bSaveMapPackages, const bool bSaveContentPackages,
	const bool bFastSave, const bool bNotifyNoPackagesSaved, const bool bCanBeDeclined, bool* bOutPackagesNeededSaving)
{
	TArray<UPackage*> Packages;
	if (bSaveMapPackages)
	{
		GetDirtyWorldPackages(Packages);
	}
	if (bSaveContentPackages)
	{
		GetDirtyContentPackages(Packages);
	}
	if (bOutPackagesNeededSaving)
	{
		*bOutPackagesNeededSaving = Packages.Num() > 0;
	}
	if (Packages.Num() > 0 && bPromptUserToSave)
	{
		++FileHelpersSavePrompt::Count;
		switch (FileHelpersSavePrompt::Answer.load())
		{
		case StandIn::ESavePromptAnswer::Cancel:
			return false;
		case StandIn::ESavePromptAnswer::DontSave:
			return true;
		case StandIn::ESavePromptAnswer::Save:
			break;
		}
	}
	return Packages.Num() == 0 || PromptForCheckoutAndSave(Packages, true, bPromptUserToSave) == PR_Success;
}

void StandIn::SetSavePromptAnswer(ESavePromptAnswer Answer)
{
	FileHelpersSavePrompt::Answer = Answer;
}

int32 StandIn::GetSavePromptCount()
{
	return FileHelpersSavePrompt::Count;
}

void StandIn::ResetSavePrompt()
{
	FileHelpersSavePrompt::Answer = ESavePromptAnswer::Save;
	FileHelpersSavePrompt::Count = 0;
}

bool FEditorFileUtils::LoadMap(const FString& Filename, bool LoadAsTemplate, bool bShowProgress)
{
	return UEditorLoadingAndSavingUtils::LoadMap(Filename) != nullptr;
}

UWorld* UEditorLoadingAndSavingUtils::NewBlankMap(bool bSaveExistingMap)
{
	if (bSaveExistingMap)
	{
		SaveCurrentLevel();
	}
	return OpenInEditor(UWorld::CreateWorld(EWorldType::Editor, false));
}

UWorld* UEditorLoadingAndSavingUtils::LoadMap(const FString& Filename)
{
	UWorld* World = LoadWorld(Filename);
	return World ? OpenInEditor(World) : nullptr;
}

bool UEditorLoadingAndSavingUtils::SaveMap(UWorld* World, const FString& AssetPath)
{
	if (!World)
	{
		return false;
	}
	UPackage* Package = World->GetPackage();
	const FString Target = FPackageName::ObjectPathToPackageName(AssetPath);
	if (!Target.IsEmpty() && !Target.Equals(Package->GetName(), ESearchCase::IgnoreCase))
	{
		FText Reason;
		if (!FPackageName::IsValidLongPackageName(Target, false, &Reason))
		{
			UE_LOG(LogFileHelpers, Error, TEXT("Cannot save the map as '%s': %s"), *AssetPath, *Reason.ToString());
			return false;
		}
		if (!Package->Rename(*Target, nullptr, REN_Test))
		{
			UE_LOG(LogFileHelpers, Error, TEXT("Cannot save the map as '%s': a package of that name is loaded"), *AssetPath);
			return false;
		}
		Package->Rename(*Target, nullptr);
		World->Rename(*FPackageName::GetShortName(Target), nullptr);
	}
	return SavePackages({Package}, false);
}

bool UEditorLoadingAndSavingUtils::SavePackages(const TArray<UPackage*>& PackagesToSave, bool bOnlyDirty)
{
	return FEditorFileUtils::PromptForCheckoutAndSave(PackagesToSave, bOnlyDirty, false) == FEditorFileUtils::PR_Success;
}

bool UEditorLoadingAndSavingUtils::SaveDirtyPackages(const bool bSaveMapPackages, const bool bSaveContentPackages)
{
	return FEditorFileUtils::SaveDirtyPackages(false, bSaveMapPackages, bSaveContentPackages);
}

bool UEditorLoadingAndSavingUtils::SaveCurrentLevel()
{
	UWorld* World = GEditor ? GEditor->GetEditorWorldContext().World() : nullptr;
	return World && SavePackages({World->GetPackage()}, false);
}

void UEditorLoadingAndSavingUtils::GetDirtyMapPackages(TArray<UPackage*>& OutDirtyPackages)
{
	FEditorFileUtils::GetDirtyWorldPackages(OutDirtyPackages);
}

void UEditorLoadingAndSavingUtils::GetDirtyContentPackages(TArray<UPackage*>& OutDirtyPackages)
{
	FEditorFileUtils::GetDirtyContentPackages(OutDirtyPackages);
}

namespace StandIn
{
	UWorld* OpenEditorStartupMap()
	{
		FString StartupMap;
		if (!GConfig->GetString(TEXT("/Script/EngineSettings.GameMapsSettings"), TEXT("EditorStartupMap"), StartupMap, GEngineIni) || StartupMap.IsEmpty())
		{
			UE_LOG(LogFileHelpers, Log, TEXT("The project sets no EditorStartupMap; the editor starts with an untitled map"));
			return nullptr;
		}
		return UEditorLoadingAndSavingUtils::LoadMap(StartupMap);
	}
}
