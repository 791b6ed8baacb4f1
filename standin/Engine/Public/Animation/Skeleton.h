// Stand-in for the engine's Animation/Skeleton.h: USkeleton, the bone hierarchy that skeletal meshes and
// animation sequences share. The stand-in keeps the bone names only.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

UCLASS()
class ENGINE_API USkeleton : public UObject
{
	GENERATED_BODY()

public:
	USkeleton() = default;

	// Stand-in only.
	const TArray<FString>& GetStandInBoneNames() const { return BoneNames; }
	void SetStandInBoneNames(TArray<FString> InBoneNames) { BoneNames = MoveTemp(InBoneNames); }

	UPROPERTY()
	TArray<FString> BoneNames;
};
