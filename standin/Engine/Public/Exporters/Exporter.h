// Stand-in for the engine's Exporters/Exporter.h: UExporter, the base of the classes that write objects to
// files, found by object class and file type.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class UAssetExportTask;

UCLASS(Abstract, Transient)
class ENGINE_API UExporter : public UObject
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UExporter() = default;

	// A new exporter of a (non-abstract) exporter class that supports the object and lists Filetype
	// ("GLB", letter case ignored) among its extensions; null when there is none.
	static UExporter* FindExporter(UObject* Object, const TCHAR* Filetype);
	// Exports Task->Object to Task->Filename with Task->Exporter, or with the exporter found for the file's
	// extension; errors are added to Task->Errors. True when the exporter reported success.
	static bool RunAssetExportTask(UAssetExportTask* Task);
	static bool RunAssetExportTasks(const TArray<UAssetExportTask*>& ExportTasks);

	virtual bool SupportsObject(UObject* Object) const;

	// The class this exporter writes (subclasses included).
	UPROPERTY()
	UClass* SupportedClass = nullptr;
	// File extensions without the dot ("gltf", "glb") and their descriptions.
	UPROPERTY()
	TArray<FString> FormatExtension;
	UPROPERTY()
	TArray<FString> FormatDescription;
	UPROPERTY()
	int32 PreferredFormatIndex = 0;
	UPROPERTY()
	bool bText = false;

	// The task being run, while RunAssetExportTask runs (not reflected: the task's class refers to this one).
	UAssetExportTask* ExportTask = nullptr;

protected:
	// Stand-in only: the exporter writes the file itself (the engine's exporters write into an archive).
	virtual bool ExportToFile(UObject* Object, const FString& Filename, TArray<FString>& OutErrors) { return false; }
};
