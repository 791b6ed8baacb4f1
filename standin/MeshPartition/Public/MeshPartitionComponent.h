// Stand-in for the engine's MeshPartitionComponent.h: the base of the component a mesh-partition terrain
// holds (the editor's own kind derives from it).
#pragma once

#include "CoreMinimal.h"
#include "Components/PrimitiveComponent.h"

#ifndef MESHPARTITION_API
#define MESHPARTITION_API
#endif

UCLASS()
class MESHPARTITION_API UMeshPartitionComponent : public UPrimitiveComponent
{
	GENERATED_BODY()

public:
	UMeshPartitionComponent() = default;
};
