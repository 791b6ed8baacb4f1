// Stand-in for the engine's InstancedFoliage.h: one placed foliage instance and the instances of one type.
#pragma once

#include "CoreMinimal.h"
#include "Misc/Guid.h"
#include "UObject/Class.h"

#ifndef FOLIAGE_API
#define FOLIAGE_API
#endif

class UActorComponent;
class UFoliageType;

USTRUCT()
struct FOLIAGE_API FFoliageInstance
{
	GENERATED_BODY()

	UPROPERTY()
	FVector Location = FVector::ZeroVector;
	UPROPERTY()
	FRotator Rotation = FRotator::ZeroRotator;
	// The rotation before the instance was aligned to its surface.
	UPROPERTY()
	FRotator PreAlignRotation = FRotator::ZeroRotator;
	UPROPERTY()
	FVector3f DrawScale3D = FVector3f(1.0f, 1.0f, 1.0f);
	UPROPERTY()
	float ZOffset = 0.0f;
	UPROPERTY()
	uint32 Flags = 0;
	UPROPERTY()
	FGuid ProceduralGuid;
	// The surface the instance stands on (not saved: the engine keeps a base id instead).
	UActorComponent* BaseComponent = nullptr;

	FFoliageInstance() = default;
	FTransform GetInstanceWorldTransform() const { return FTransform(Rotation, Location, FVector(DrawScale3D)); }
};

USTRUCT()
struct FOLIAGE_API FFoliageInfo
{
	GENERATED_BODY()

	UPROPERTY()
	TArray<FFoliageInstance> Instances;

	FFoliageInfo() = default;

	void AddInstance(const UFoliageType* InSettings, const FFoliageInstance& InNewInstance) { Instances.Add(InNewInstance); }
	// Removes the instances at those indices (the last instance moves into each freed slot, as the engine's).
	void RemoveInstances(TArrayView<const int32> InInstancesToRemove, bool RebuildFoliageTree);
};
