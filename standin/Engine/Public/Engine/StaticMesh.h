// Stand-in for the engine's Engine/StaticMesh.h: UStaticMesh, a mesh asset. The stand-in keeps one level
// of detail as plain triangles (StandIn::FMeshGeometry) instead of render data.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

namespace StandIn
{
	// Triangles in the engine's space (centimetres, Z up): three indices per triangle into Positions;
	// Normals is empty or one per position.
	struct FMeshGeometry
	{
		TArray<FVector> Positions;
		TArray<FVector> Normals;
		TArray<int32> Indices;

		int32 NumTriangles() const { return Indices.Num() / 3; }
		// Whole triangles whose indices all name a position.
		bool IsValid(FString* OutReason = nullptr) const;
	};

	// The engine's basic shapes, built in memory: /Engine/BasicShapes/Cube (100 cm, centred) and
	// /Engine/BasicShapes/Plane (100 x 100 cm, facing up).
	ENGINE_API FMeshGeometry MakeCubeGeometry(double Size = 100.0);
	ENGINE_API FMeshGeometry MakePlaneGeometry(double Size = 100.0);
}

UCLASS()
class ENGINE_API UStaticMesh : public UObject
{
	GENERATED_BODY()

public:
	UStaticMesh() = default;

	int32 GetNumLODs() const { return Geometry.Positions.Num() > 0 ? 1 : 0; }
	int32 GetNumVertices(int32 LODIndex) const { return LODIndex == 0 ? Geometry.Positions.Num() : 0; }
	int32 GetNumTriangles(int32 LODIndex) const { return LODIndex == 0 ? Geometry.NumTriangles() : 0; }

	// Tags "Vertices", "Triangles" and "LODs" (numbers), as the engine's static mesh has.
	void GetAssetRegistryTags(FAssetRegistryTagsContext Context) const override;

	// Stand-in only.
	const StandIn::FMeshGeometry& GetStandInGeometry() const { return Geometry; }
	void SetStandInGeometry(StandIn::FMeshGeometry InGeometry) { Geometry = MoveTemp(InGeometry); }

	// The source geometry of a level of detail, a copy of the stand-in's triangles; null for a level the
	// mesh does not have (a mesh without vertices has none).
	struct FMeshDescription* GetMeshDescription(int32 LodIndex) const;

	// The file the mesh was imported from; made by the importer (null for meshes built in code).
	UPROPERTY(Instanced)
	class UAssetImportData* AssetImportData = nullptr;

private:
	StandIn::FMeshGeometry Geometry;
	mutable TSharedPtr<struct FMeshDescription> MeshDescription;
};
