// Stand-in for the glTF exporter plug-in's Exporters/GLTFExporter.h: UGLTFExporter, the base of the
// exporters that write glTF 2.0 (".gltf" with the buffer embedded as a data URI, or binary ".glb").
// Positions are converted from the engine's space (centimetres, Z up, left-handed) to glTF's (metres by
// default, Y up, right-handed): glTF (x, y, z) = engine (Y, Z, -X) * scale.
#pragma once

#include "CoreMinimal.h"
#include "Exporters/Exporter.h"

#ifndef GLTFEXPORTER_API
#define GLTFEXPORTER_API
#endif

class AActor;
class UGLTFExportOptions;
class FGLTFBuilder;

struct FGLTFExportMessages
{
	TArray<FString> Suggestions;
	TArray<FString> Warnings;
	TArray<FString> Errors;
};

UCLASS(Abstract)
class GLTFEXPORTER_API UGLTFExporter : public UExporter
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UGLTFExporter();

	// Writes Object to FilePath (".gltf" or ".glb") with the exporter for its class; with SelectedActors
	// (a level export) only those actors. False with the reasons in OutMessages.Errors.
	static bool ExportToGLTF(UObject* Object, const FString& FilePath, const UGLTFExportOptions* Options = nullptr,
		const TSet<AActor*>& SelectedActors = TSet<AActor*>());
	static bool ExportToGLTF(UObject* Object, const FString& FilePath, const UGLTFExportOptions* Options, const TSet<AActor*>& SelectedActors,
		FGLTFExportMessages& OutMessages);

protected:
	bool ExportToFile(UObject* Object, const FString& Filename, TArray<FString>& OutErrors) override;
	// Adds the object's nodes and meshes; false with the reason when it has nothing to export.
	virtual bool AddObject(FGLTFBuilder& Builder, UObject* Object, FString& OutError) { return false; }

	// The actors a level export keeps (all when empty).
	TSet<AActor*> SelectedActors;
};
