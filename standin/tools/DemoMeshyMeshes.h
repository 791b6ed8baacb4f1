// The 3D generation demo content: /Game/Demo/SM_Crate (a 12-triangle box), /Game/Demo/SM_Dense (a 50,000-triangle
// grid, above the face limit of the UV unwrap) and /Game/Demo/SK_Dummy_Skeleton (a small humanoid bone chain).
#pragma once

#include "CoreMinimal.h"

class UPackage;

namespace DemoMeshyMeshes
{
	// The packages to save.
	TArray<UPackage*> MakeAssets();
}
