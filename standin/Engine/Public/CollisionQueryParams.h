// Stand-in for the engine's CollisionQueryParams.h: the options of a scene query.
#pragma once

#include "CoreMinimal.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class AActor;

// The engine passes a tag and a stat id; the stand-in keeps no stats, so only the tag remains.
#define SCENE_QUERY_STAT(Name) FName(TEXT(#Name))

struct ENGINE_API FCollisionQueryParams
{
	FName TraceTag;
	bool bTraceComplex = false;
	bool bReturnFaceIndex = false;
	bool bReturnPhysicalMaterial = false;

	FCollisionQueryParams() = default;
	FCollisionQueryParams(FName InTraceTag, bool bInTraceComplex = false, const AActor* InIgnoreActor = nullptr)
		: TraceTag(InTraceTag)
		, bTraceComplex(bInTraceComplex)
	{
		AddIgnoredActor(InIgnoreActor);
	}

	void AddIgnoredActor(const AActor* InIgnoreActor)
	{
		if (InIgnoreActor)
		{
			IgnoredActors.AddUnique(InIgnoreActor);
		}
	}
	bool IsIgnored(const AActor* Actor) const { return IgnoredActors.Contains(Actor); }

private:
	TArray<const AActor*> IgnoredActors;
};

// How the query responds to each channel; the stand-in's surfaces block every channel.
struct ENGINE_API FCollisionResponseParams
{
	static const FCollisionResponseParams DefaultResponseParam;
};
