// Stand-in for the engine's Engine/PostProcessVolume.h: a volume whose post-process settings apply inside
// it, or everywhere when unbound.
#pragma once

#include "CoreMinimal.h"
#include "Engine/Scene.h"
#include "GameFramework/Actor.h"

UCLASS()
class ENGINE_API APostProcessVolume : public AActor
{
	GENERATED_BODY()

public:
	APostProcessVolume();

	FPostProcessSettings Settings;
	// Higher priorities win where volumes overlap.
	float Priority = 0.f;
	float BlendRadius = 100.f;
	float BlendWeight = 1.f;
	uint32 bEnabled : 1;
	uint32 bUnbound : 1;
};
