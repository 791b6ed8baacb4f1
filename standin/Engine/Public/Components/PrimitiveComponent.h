// Stand-in for the engine's Components/PrimitiveComponent.h: UPrimitiveComponent, a scene component with
// geometry (nothing of rendering is modelled; collision only as line traces against simple shapes).
#pragma once

#include "CoreMinimal.h"
#include "Components/SceneComponent.h"
#include "Engine/HitResult.h"

UCLASS(Abstract)
class ENGINE_API UPrimitiveComponent : public USceneComponent
{
	GENERATED_BODY()

public:
	UPrimitiveComponent() = default;

	// The first blocking hit of the segment on this component; the stand-in's base has no shape to hit.
	virtual bool LineTraceComponent(FHitResult& OutHit, const FVector Start, const FVector End, const struct FCollisionQueryParams& Params)
	{
		return false;
	}
};
