// Stand-in for the engine's WorldPartition/WorldPartition.h: the partition of a world into cells that load
// on demand. The stand-in keeps only the descriptors of its actors, each with a loaded flag.
#pragma once

#include "CoreMinimal.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif
#include "UObject/Object.h"
#include "WorldPartition/WorldPartitionActorDescInstance.h"

class UWorld;

UCLASS()
class ENGINE_API UWorldPartition : public UObject
{
	GENERATED_BODY()

public:
	UWorldPartition() = default;

	bool IsInitialized() const { return bInitialized; }

	// Stand-in only.
	void SetInitialized(bool bInInitialized) { bInitialized = bInInitialized; }
	FWorldPartitionActorDescInstance& AddActorDesc(const FWorldPartitionActorDescInstance& Desc) { return ActorDescs.Add_GetRef(Desc); }
	const TArray<FWorldPartitionActorDescInstance>& GetActorDescs() const { return ActorDescs; }

private:
	bool bInitialized = true;
	TArray<FWorldPartitionActorDescInstance> ActorDescs;
};

namespace StandIn
{
	// Gives the world a partition (initialised, with no descriptors), or returns the one it has.
	ENGINE_API UWorldPartition* EnableWorldPartition(UWorld* World);
}
