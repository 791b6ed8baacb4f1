// Stand-in for the engine's DynamicMesh/DynamicMesh3.h: FDynamicMesh3, an editable triangle mesh, and the
// shape generator base it can be built from. The stand-in keeps positions and triangles only.
#pragma once

#include "CoreMinimal.h"

#ifndef GEOMETRYCORE_API
#define GEOMETRYCORE_API
#endif

namespace UE::Geometry
{
	struct FIndex3i
	{
		int32 A = 0;
		int32 B = 0;
		int32 C = 0;

		FIndex3i() = default;
		FIndex3i(int32 InA, int32 InB, int32 InC) : A(InA), B(InB), C(InC) {}
		bool operator==(const FIndex3i& Other) const = default;
	};

	// What a generator fills in Generate(): positions and triangles indexing them.
	class GEOMETRYCORE_API FMeshShapeGenerator
	{
	public:
		virtual ~FMeshShapeGenerator() = default;
		virtual FMeshShapeGenerator& Generate() = 0;

		TArray<FVector3d> Vertices;
		TArray<FIndex3i> Triangles;
	};

	class GEOMETRYCORE_API FDynamicMesh3
	{
	public:
		FDynamicMesh3() = default;
		// The output of a generator whose Generate() already ran.
		explicit FDynamicMesh3(const FMeshShapeGenerator* Generator) { Copy(Generator); }

		// False when a triangle names a vertex that does not exist (it is skipped).
		bool Copy(const FMeshShapeGenerator* Generator);

		int32 AppendVertex(const FVector3d& Position);
		// The new triangle's id, or -1 when an index names no vertex.
		int32 AppendTriangle(int32 A, int32 B, int32 C);

		int32 VertexCount() const { return Positions.Num(); }
		int32 TriangleCount() const { return TriangleList.Num(); }
		int32 MaxVertexID() const { return Positions.Num(); }
		FVector3d GetVertex(int32 VertexID) const { return Positions[VertexID]; }
		FIndex3i GetTriangle(int32 TriangleID) const { return TriangleList[TriangleID]; }
		void Clear()
		{
			Positions.Reset();
			TriangleList.Reset();
		}

	private:
		TArray<FVector3d> Positions;
		TArray<FIndex3i> TriangleList;
	};
}
