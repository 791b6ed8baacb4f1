// Stand-in for the engine's LandscapeComponent.h: the surface of a landscape. The stand-in's landscape is
// flat: one plane at the actor's height over its vertex grid, which line traces hit.
#pragma once

#include "CoreMinimal.h"
#include "Components/PrimitiveComponent.h"

#ifndef LANDSCAPE_API
#define LANDSCAPE_API
#endif

UCLASS()
class LANDSCAPE_API ULandscapeComponent : public UPrimitiveComponent
{
	GENERATED_BODY()

public:
	ULandscapeComponent() = default;

	bool LineTraceComponent(FHitResult& OutHit, const FVector Start, const FVector End, const struct FCollisionQueryParams& Params) override;
};
