// Stand-in for the engine's MeshDescription.h: the editable source geometry of one level of detail of a
// static mesh. The stand-in's description is a copy of the mesh's plain triangles.
#pragma once

#include "CoreMinimal.h"
#include "Engine/StaticMesh.h"

struct FMeshDescription
{
	StandIn::FMeshGeometry Geometry;

	int32 Vertices() const { return Geometry.Positions.Num(); }
	int32 Triangles() const { return Geometry.NumTriangles(); }
};
