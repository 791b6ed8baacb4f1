// Stand-in for the engine's Animation/AnimSequence.h: UAnimSequence, one animation clip on a skeleton.
// The stand-in keeps its skeleton and its play length, not its tracks.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class USkeleton;

UCLASS()
class ENGINE_API UAnimSequence : public UObject
{
	GENERATED_BODY()

public:
	UAnimSequence() = default;

	USkeleton* GetSkeleton() const { return Skeleton; }
	void SetSkeleton(USkeleton* InSkeleton) { Skeleton = InSkeleton; }
	float GetPlayLength() const { return SequenceLength; }

	UPROPERTY()
	USkeleton* Skeleton = nullptr;

	UPROPERTY()
	float SequenceLength = 0.0f;
};
