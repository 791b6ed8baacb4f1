// Stand-in for the engine's heightmap importer: builds a new mesh-partition terrain at the origin from a
// heightmap image, partitioned into a grid of base-layer sections.
#pragma once

#include "CoreMinimal.h"

#ifndef MESHPARTITIONEDITOR_API
#define MESHPARTITIONEDITOR_API
#endif

class AMeshPartition;
class UWorld;
class FSourceControlHelper;

struct FHeightmapImportParams
{
	UWorld* World = nullptr;
	FString HeightmapFilePath;
	int32 VertexCountX = 505;
	int32 VertexCountY = 505;
	double SizeX = 51200.0;
	double SizeY = 51200.0;
	double SizeZ = 5120.0;
	int32 SectionCountX = 1;
	int32 SectionCountY = 1;
	bool bCreateDataLayers = false;
	int32 LODCount = 1;
	int32 SectionResolutionScale = 1;
};

class MESHPARTITIONEDITOR_API FHeightmapImporter
{
public:
	explicit FHeightmapImporter(const FHeightmapImportParams& InParams) : Params(InParams) {}

	// Reads the image (a PNG) and spawns the terrain and one base-layer actor per section; false with
	// GetErrorMessage() set when the file cannot be used.
	bool Import(FSourceControlHelper* SourceControlHelper = nullptr);

	AMeshPartition* GetMeshPartition() const { return MeshPartition; }
	const FString& GetErrorMessage() const { return ErrorMessage; }

private:
	FHeightmapImportParams Params;
	AMeshPartition* MeshPartition = nullptr;
	FString ErrorMessage;
};
