// Stand-in for the engine's FileHelpers.h: the editor's map and package loading and saving without dialogs.
#pragma once

#include "CoreMinimal.h"
#include "Kismet/BlueprintFunctionLibrary.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

class UPackage;
class UWorld;

class UNREALED_API FEditorFileUtils
{
public:
	enum EPromptReturnCode
	{
		PR_Success,
		PR_Failure,
		PR_Declined,
		PR_Cancelled,
	};

	struct FShouldIgnorePackage
	{
		// Leaves out packages that cannot be saved to a file (under /Temp/ or /Memory/).
		static bool Default(UPackage* Package);
	};
	typedef TFunctionRef<bool(UPackage*)> FShouldIgnorePackageFunctionRef;

	// Dirty packages without a world / with one / either, sorted by name, minus the ignored ones.
	static void GetDirtyContentPackages(TArray<UPackage*>& OutDirtyPackages, const FShouldIgnorePackageFunctionRef& ShouldIgnorePackageFunction = &FShouldIgnorePackage::Default);
	static void GetDirtyWorldPackages(TArray<UPackage*>& OutDirtyPackages, const FShouldIgnorePackageFunctionRef& ShouldIgnorePackageFunction = &FShouldIgnorePackage::Default);
	static void GetDirtyPackages(TArray<UPackage*>& OutDirtyPackages, const FShouldIgnorePackageFunctionRef& ShouldIgnorePackageFunction = &FShouldIgnorePackage::Default);

	// Saves each package to its file (.umap for a map). No dialogs here: a read-only file is not checked out
	// and its package fails (listed in OutFailedPackages, still dirty).
	static EPromptReturnCode PromptForCheckoutAndSave(const TArray<UPackage*>& PackagesToSave, bool bCheckDirty, bool bPromptToSave,
		TArray<UPackage*>* OutFailedPackages = nullptr, bool bAlreadyCheckedOut = false, bool bCanBeDeclined = true);
	static bool SaveDirtyPackages(const bool bPromptUserToSave, const bool bSaveMapPackages, const bool bSaveContentPackages,
		const bool bFastSave = false, const bool bNotifyNoPackagesSaved = false, const bool bCanBeDeclined = true,
		bool* bOutPackagesNeededSaving = nullptr);

	// Opens a map (package name, object path or file) as the editor world.
	static bool LoadMap(const FString& Filename, bool LoadAsTemplate = false, bool bShowProgress = true);
};

UCLASS()
class UNREALED_API UEditorLoadingAndSavingUtils : public UBlueprintFunctionLibrary
{
	GENERATED_BODY()

public:
	// A new untitled world under /Temp/ becomes the editor world.
	static UWorld* NewBlankMap(bool bSaveExistingMap);
	// Opens a map (package name, object path or file) as the editor world; null when it cannot be loaded.
	static UWorld* LoadMap(const FString& Filename);
	// Saves the world's package; with another AssetPath ("/Game/Maps/New") the world's package takes that
	// name first (save as).
	static bool SaveMap(UWorld* World, const FString& AssetPath);
	// True when every package that was to be saved was written (with bOnlyDirty, clean ones are skipped).
	static bool SavePackages(const TArray<UPackage*>& PackagesToSave, bool bOnlyDirty);
	static bool SaveDirtyPackages(const bool bSaveMapPackages, const bool bSaveContentPackages);
	static bool SaveCurrentLevel();
	static void GetDirtyMapPackages(TArray<UPackage*>& OutDirtyPackages);
	static void GetDirtyContentPackages(TArray<UPackage*>& OutDirtyPackages);
};
