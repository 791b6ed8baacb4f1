// Stand-in for the engine's Sound/SoundBase.h: USoundBase, the base of playable sound assets.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

UCLASS(Abstract)
class ENGINE_API USoundBase : public UObject
{
	GENERATED_BODY()

public:
	USoundBase() = default;

	// Seconds; the engine's INDEFINITELY_LOOPING_DURATION for looping sounds is not modelled.
	virtual float GetDuration() const { return Duration; }

	UPROPERTY(Category = Developer, AssetRegistrySearchable, VisibleAnywhere)
	float Duration = 0.0f;
};
