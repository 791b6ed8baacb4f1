// Stand-in for the engine's Generators/RectangleMeshGenerator.h: a flat grid of WidthVertexCount x
// HeightVertexCount vertices centred on Origin, in the plane whose normal is Normal (+Z by default).
#pragma once

#include "CoreMinimal.h"
#include "DynamicMesh/DynamicMesh3.h"

namespace UE::Geometry
{
	class GEOMETRYCORE_API FRectangleMeshGenerator : public FMeshShapeGenerator
	{
	public:
		FVector3d Origin = FVector3d(0.0, 0.0, 0.0);
		FVector3d Normal = FVector3d(0.0, 0.0, 1.0);
		double Width = 100.0;
		double Height = 100.0;
		int32 WidthVertexCount = 8;
		int32 HeightVertexCount = 8;

		FMeshShapeGenerator& Generate() override;
	};
}
