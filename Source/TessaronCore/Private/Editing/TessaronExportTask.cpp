/*
 * Runs one asset export through a temporary task object with prompting turned off, and returns the
 * exporter's own success flag.
 */
#include "Editing/TessaronExportTask.h"

#include "AssetExportTask.h"
#include "Exporters/Exporter.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

bool Tessaron::RunUnattendedExportTask(UObject* Asset, UExporter* Exporter, const FString& Filename)
{
	UAssetExportTask* Task = NewObject<UAssetExportTask>(GetTransientPackage());
	// Kept from the collector while the exporter runs.
	Task->AddToRoot();
	Task->Object = Asset;
	Task->Exporter = Exporter;
	Task->Filename = Filename;
	Task->bReplaceIdentical = true;
	Task->bAutomated = true;
	Task->bSelected = false;
	Task->bPrompt = false;
	Task->bUseFileArchive = false;
	Task->bWriteEmptyFiles = false;
	const bool bExported = UExporter::RunAssetExportTask(Task);
	// Pairs with AddToRoot: an early return added above must unroot the task too, or it would
	// never be collected.
	Task->RemoveFromRoot();
	return bExported;
}
