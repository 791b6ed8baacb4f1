// Stand-in for the engine's Subsystems/WorldSubsystem.h: UWorldSubsystem, an object that lives with a world.
#pragma once

#include "CoreMinimal.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif
#include "UObject/Object.h"

class UWorld;

UCLASS(Abstract)
class ENGINE_API UWorldSubsystem : public UObject
{
	GENERATED_BODY()

public:
	UWorldSubsystem() = default;

	// The world it belongs to (its outer).
	UWorld* GetWorld() const override;
};
