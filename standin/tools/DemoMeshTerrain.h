// The mesh-terrain demo content: the material /Game/Materials/M_Ground, the mesh /Game/Meshes/SM_Flat (four
// corners, no triangles) and the 16-bit greyscale heightmap Heightmaps/Demo129.png beside the project file.
#pragma once

#include "CoreMinimal.h"

class UPackage;

namespace DemoMeshTerrain
{
	// The packages to save.
	TArray<UPackage*> MakeAssets();
	// Writes the heightmap; false when the file cannot be written.
	bool WriteHeightmap(const FString& ProjectDir);
}
