#include "AssetGen/TessaronImportTask.h"

#include "AssetImportTask.h"
#include "AssetToolsModule.h"
#include "Misc/PackageName.h"
#include "Modules/ModuleManager.h"
#include "TessaronScopedGuards.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

TArray<UObject*> TessaronAssetGen::ImportFileUnattended(const FString& File, const FString& Package, bool bReplaceExisting)
{
	UAssetImportTask* Task = NewObject<UAssetImportTask>(GetTransientPackage());
	Task->Filename = File;
	Task->DestinationPath = FPackageName::GetLongPackagePath(Package);
	Task->DestinationName = FPackageName::GetShortName(Package);
	Task->bReplaceExisting = bReplaceExisting;
	Task->bReplaceExistingSettings = false;
	Task->bAutomated = true;
	// The caller sets what the import does not (looping, compression) and its job saves once.
	Task->bSave = false;
	Task->bAsync = false;
	Task->Factory = nullptr;
	{
		Tessaron::Diagnostics::FScopedNoMessageLogPopup NoPopups;
		FModuleManager::LoadModuleChecked<FAssetToolsModule>(TEXT("AssetTools")).Get().ImportAssetTasks({Task});
	}
	return Task->GetObjects();
}
