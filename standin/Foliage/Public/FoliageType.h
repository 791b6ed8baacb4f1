// Stand-in for the engine's FoliageType.h: UFoliageType, the placement settings of one kind of foliage.
#pragma once

#include "CoreMinimal.h"
#include "Math/Interval.h"
#include "UObject/Class.h"
#include "UObject/Object.h"

#ifndef FOLIAGE_API
#define FOLIAGE_API
#endif

template <>
struct TBaseStructure<FFloatInterval>
{
	FOLIAGE_API static UScriptStruct* Get();
};
template <>
struct TBaseStructure<FInt32Interval>
{
	FOLIAGE_API static UScriptStruct* Get();
};

class UStaticMesh;

UCLASS(Abstract)
class FOLIAGE_API UFoliageType : public UObject
{
	GENERATED_BODY()

public:
	UFoliageType();

	// The mesh the type places (null for a type that places none).
	virtual UStaticMesh* GetStaticMesh() const { return nullptr; }
	virtual void SetStaticMesh(UStaticMesh* InStaticMesh) {}

	// Instances per 1000 x 1000 units when painting.
	UPROPERTY(EditAnywhere, Category = Painting)
	float Density = 100.0f;

	UPROPERTY(EditAnywhere, Category = InstanceSettings)
	FFloatInterval ScaleX = FFloatInterval(1.0f, 1.0f);
	UPROPERTY(EditAnywhere, Category = InstanceSettings)
	FFloatInterval ScaleY = FFloatInterval(1.0f, 1.0f);
	UPROPERTY(EditAnywhere, Category = InstanceSettings)
	FFloatInterval ScaleZ = FFloatInterval(1.0f, 1.0f);

	UPROPERTY(EditAnywhere, Category = Placement)
	FFloatInterval ZOffset = FFloatInterval(0.0f, 0.0f);
	UPROPERTY(EditAnywhere, Category = Placement)
	uint32 AlignToNormal : 1;
	UPROPERTY(EditAnywhere, Category = Placement)
	uint32 RandomYaw : 1;
	// Degrees from flat that a surface may lean for an instance to be placed on it.
	UPROPERTY(EditAnywhere, Category = Placement)
	FFloatInterval GroundSlopeAngle = FFloatInterval(0.0f, 30.0f);

	UPROPERTY(EditAnywhere, Category = InstanceSettings)
	FInt32Interval CullDistance = FInt32Interval(0, 0);
};
