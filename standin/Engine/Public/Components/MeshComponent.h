// Stand-in for the engine's Components/MeshComponent.h: UMeshComponent, the base of mesh components.
#pragma once

#include "CoreMinimal.h"
#include "Components/PrimitiveComponent.h"

UCLASS(Abstract)
class ENGINE_API UMeshComponent : public UPrimitiveComponent
{
	GENERATED_BODY()

public:
	UMeshComponent() = default;
};
