// Stand-in for the engine's ActorPartition/ActorPartitionSubsystem.h: where partitioned actors (foliage,
// landscape splines) are kept.
#pragma once

#include "CoreMinimal.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif
#include "Subsystems/WorldSubsystem.h"

UCLASS()
class ENGINE_API UActorPartitionSubsystem : public UWorldSubsystem
{
	GENERATED_BODY()

public:
	UActorPartitionSubsystem() = default;

	// True when the world is partitioned: partitioned actors then live in grid cells, not in a level.
	bool IsLevelPartition() const;
};
