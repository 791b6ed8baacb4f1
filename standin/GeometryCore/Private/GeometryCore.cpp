// The stand-in's dynamic mesh and rectangle generator.
#include "DynamicMesh/DynamicMesh3.h"
#include "Generators/RectangleMeshGenerator.h"

namespace UE::Geometry
{
	bool FDynamicMesh3::Copy(const FMeshShapeGenerator* Generator)
	{
		Clear();
		if (!Generator)
		{
			return true;
		}
		for (const FVector3d& Vertex : Generator->Vertices)
		{
			AppendVertex(Vertex);
		}
		bool bAllKept = true;
		for (const FIndex3i& Triangle : Generator->Triangles)
		{
			bAllKept &= AppendTriangle(Triangle.A, Triangle.B, Triangle.C) >= 0;
		}
		return bAllKept;
	}

	int32 FDynamicMesh3::AppendVertex(const FVector3d& Position)
	{
		return Positions.Add(Position);
	}

	int32 FDynamicMesh3::AppendTriangle(int32 A, int32 B, int32 C)
	{
		if (!Positions.IsValidIndex(A) || !Positions.IsValidIndex(B) || !Positions.IsValidIndex(C) || A == B || B == C || A == C)
		{
			return -1;
		}
		return TriangleList.Add(FIndex3i(A, B, C));
	}

	FMeshShapeGenerator& FRectangleMeshGenerator::Generate()
	{
		Vertices.Reset();
		Triangles.Reset();
		const int32 CountX = FMath::Max(2, WidthVertexCount);
		const int32 CountY = FMath::Max(2, HeightVertexCount);
		// Only the default +Z facing is modelled; the grid lies in the XY plane through Origin.
		for (int32 Y = 0; Y < CountY; ++Y)
		{
			for (int32 X = 0; X < CountX; ++X)
			{
				const double U = double(X) / double(CountX - 1) - 0.5;
				const double V = double(Y) / double(CountY - 1) - 0.5;
				Vertices.Add(Origin + FVector3d(U * Width, V * Height, 0.0));
			}
		}
		for (int32 Y = 0; Y + 1 < CountY; ++Y)
		{
			for (int32 X = 0; X + 1 < CountX; ++X)
			{
				const int32 I00 = Y * CountX + X;
				const int32 I10 = I00 + 1;
				const int32 I01 = I00 + CountX;
				const int32 I11 = I01 + 1;
				Triangles.Add(FIndex3i(I00, I11, I10));
				Triangles.Add(FIndex3i(I00, I01, I11));
			}
		}
		return *this;
	}
}
