// Stand-in for the engine's WorldPartition/WorldPartitionHelpers.h: walks over a partition's actor descriptors.
#pragma once

#include "CoreMinimal.h"
#include "WorldPartition/WorldPartition.h"

class FWorldPartitionHelpers
{
public:
	// Every descriptor of an actor of class ActorClass (or a subclass) whose bounds intersect Box, until
	// Func returns false.
	template <class ActorClass = AActor>
	static void ForEachIntersectingActorDescInstance(UWorldPartition* WorldPartition, const FBox& Box,
		TFunctionRef<bool(const FWorldPartitionActorDescInstance*)> Func)
	{
		if (!WorldPartition)
		{
			return;
		}
		for (const FWorldPartitionActorDescInstance& Desc : WorldPartition->GetActorDescs())
		{
			const FBox Bounds = Desc.GetEditorBounds();
			const bool bIntersects = Bounds.IsValid && Box.IsValid && Bounds.Min.X <= Box.Max.X && Bounds.Max.X >= Box.Min.X
				&& Bounds.Min.Y <= Box.Max.Y && Bounds.Max.Y >= Box.Min.Y && Bounds.Min.Z <= Box.Max.Z && Bounds.Max.Z >= Box.Min.Z;
			if (bIntersects && Desc.GetActorNativeClass() && Desc.GetActorNativeClass()->IsChildOf(ActorClass::StaticClass()) && !Func(&Desc))
			{
				return;
			}
		}
	}
};
