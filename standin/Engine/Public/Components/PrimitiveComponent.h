// Stand-in for the engine's Components/PrimitiveComponent.h: UPrimitiveComponent, a scene component with
// geometry (nothing of rendering or collision is modelled).
#pragma once

#include "CoreMinimal.h"
#include "Components/SceneComponent.h"

UCLASS(Abstract)
class ENGINE_API UPrimitiveComponent : public USceneComponent
{
	GENERATED_BODY()

public:
	UPrimitiveComponent() = default;
};
