// Stand-in for the engine's Engine/SkeletalMesh.h: USkeletalMesh, a skinned mesh asset bound to a skeleton.
// The stand-in keeps its skeleton and its triangle count, not its render data.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class USkeleton;

UCLASS()
class ENGINE_API USkeletalMesh : public UObject
{
	GENERATED_BODY()

public:
	USkeletalMesh() = default;

	USkeleton* GetSkeleton() const { return Skeleton; }
	void SetSkeleton(USkeleton* InSkeleton) { Skeleton = InSkeleton; }

	// Stand-in only: triangles of the first level of detail.
	int32 GetStandInNumTriangles() const { return NumTriangles; }
	void SetStandInNumTriangles(int32 InNumTriangles) { NumTriangles = InNumTriangles; }

	UPROPERTY()
	USkeleton* Skeleton = nullptr;

	UPROPERTY()
	int32 NumTriangles = 0;
};
