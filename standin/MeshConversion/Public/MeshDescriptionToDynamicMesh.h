// Stand-in for the engine's MeshDescriptionToDynamicMesh.h: copies a mesh description's vertices and
// triangles into an FDynamicMesh3 (a triangle whose indices are out of range or repeat is dropped).
#pragma once

#include "CoreMinimal.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "MeshDescription.h"

class FMeshDescriptionToDynamicMesh
{
public:
	bool bPrintDebugMessages = false;
	bool bEnableOutputGroups = true;

	void Convert(const FMeshDescription* MeshIn, UE::Geometry::FDynamicMesh3& MeshOut, bool bCopyTangents = false)
	{
		static_cast<void>(bCopyTangents);
		MeshOut.Clear();
		if (!MeshIn)
		{
			return;
		}
		for (const FVector& Position : MeshIn->Geometry.Positions)
		{
			MeshOut.AppendVertex(Position);
		}
		const TArray<int32>& Indices = MeshIn->Geometry.Indices;
		for (int32 Index = 0; Index + 2 < Indices.Num(); Index += 3)
		{
			MeshOut.AppendTriangle(Indices[Index], Indices[Index + 1], Indices[Index + 2]);
		}
	}
};
