// UExporter: finding an exporter for an object and file type, and running export tasks.
#include "Exporters/Exporter.h"

#include "AssetExportTask.h"
#include "Kismet/BlueprintFunctionLibrary.h"
#include "Misc/Paths.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UObjectHash.h"

DEFINE_LOG_CATEGORY_STATIC(LogExporter, Log, All);

STANDIN_BEGIN_CLASS(UExporter, UObject, "/Script/Engine")
	STANDIN_CLASS_FLAGS(CLASS_Abstract | CLASS_Transient);
	STANDIN_PROPERTY(SupportedClass, CPF_None);
	STANDIN_PROPERTY(FormatExtension, CPF_None);
	STANDIN_PROPERTY(FormatDescription, CPF_None);
	STANDIN_PROPERTY(PreferredFormatIndex, CPF_None);
	STANDIN_PROPERTY(bText, CPF_None);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UAssetExportTask, UObject, "/Script/Engine")
	STANDIN_CLASS_FLAGS(CLASS_Transient);
	STANDIN_PROPERTY(Object, CPF_Edit | CPF_BlueprintVisible, "Category=Misc");
	STANDIN_PROPERTY(Exporter, CPF_Edit | CPF_BlueprintVisible, "Category=Misc");
	STANDIN_PROPERTY(Filename, CPF_Edit | CPF_BlueprintVisible, "Category=Misc");
	STANDIN_PROPERTY(bSelected, CPF_Edit | CPF_BlueprintVisible, "Category=Misc");
	STANDIN_PROPERTY(bReplaceIdentical, CPF_Edit | CPF_BlueprintVisible, "Category=Misc");
	STANDIN_PROPERTY(bPrompt, CPF_Edit | CPF_BlueprintVisible, "Category=Misc");
	STANDIN_PROPERTY(bAutomated, CPF_Edit | CPF_BlueprintVisible, "Category=Misc");
	STANDIN_PROPERTY(bUseFileArchive, CPF_Edit | CPF_BlueprintVisible, "Category=Misc");
	STANDIN_PROPERTY(bWriteEmptyFiles, CPF_Edit | CPF_BlueprintVisible, "Category=Misc");
	STANDIN_PROPERTY(IgnoreObjectList, CPF_Edit | CPF_BlueprintVisible, "Category=Misc");
	STANDIN_PROPERTY(Options, CPF_Edit | CPF_BlueprintVisible, "Category=Misc");
	STANDIN_PROPERTY(Errors, CPF_Edit | CPF_BlueprintVisible, "Category=Misc");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UBlueprintFunctionLibrary, UObject, "/Script/Engine")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

bool UExporter::SupportsObject(UObject* Object) const
{
	return Object && SupportedClass && Object->IsA(SupportedClass);
}

UExporter* UExporter::FindExporter(UObject* Object, const TCHAR* Filetype)
{
	if (!Object || !Filetype)
	{
		return nullptr;
	}
	const FString Type(Filetype);
	TArray<UClass*> ExporterClasses;
	GetDerivedClasses(UExporter::StaticClass(), ExporterClasses);
	for (UClass* Class : ExporterClasses)
	{
		if (Class->HasAnyClassFlags(CLASS_Abstract))
		{
			continue;
		}
		const UExporter* Default = Cast<UExporter>(Class->GetDefaultObject(true));
		if (!Default || !Default->SupportsObject(Object))
		{
			continue;
		}
		for (const FString& Extension : Default->FormatExtension)
		{
			if (Extension.Equals(Type, ESearchCase::IgnoreCase))
			{
				return NewObject<UExporter>(GetTransientPackage(), Class);
			}
		}
	}
	return nullptr;
}

bool UExporter::RunAssetExportTask(UAssetExportTask* Task)
{
	if (!Task || !Task->Object)
	{
		return false;
	}
	UExporter* Exporter = Task->Exporter ? Task->Exporter : FindExporter(Task->Object, *FPaths::GetExtension(Task->Filename));
	if (!Exporter)
	{
		Task->Errors.Add(FString::Printf(TEXT("No exporter found for %s to '%s'"), *Task->Object->GetPathName(), *Task->Filename));
		return false;
	}
	if (!Exporter->SupportsObject(Task->Object))
	{
		Task->Errors.Add(FString::Printf(TEXT("%s cannot export %s"), *Exporter->GetClass()->GetName(), *Task->Object->GetPathName()));
		return false;
	}
	Exporter->ExportTask = Task;
	const bool bExported = Exporter->ExportToFile(Task->Object, Task->Filename, Task->Errors);
	Exporter->ExportTask = nullptr;
	if (!bExported)
	{
		UE_LOG(LogExporter, Warning, TEXT("Export of %s to '%s' failed"), *Task->Object->GetPathName(), *Task->Filename);
	}
	return bExported;
}

bool UExporter::RunAssetExportTasks(const TArray<UAssetExportTask*>& ExportTasks)
{
	bool bAllExported = true;
	for (UAssetExportTask* Task : ExportTasks)
	{
		bAllExported &= RunAssetExportTask(Task);
	}
	return bAllExported;
}

void UExporter::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UExporter* This = static_cast<UExporter*>(InThis);
	Collector.AddReferencedObject(This->ExportTask, This);
	UObject::AddReferencedObjects(InThis, Collector);
}
