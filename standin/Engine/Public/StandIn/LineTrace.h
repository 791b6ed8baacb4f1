// Stand-in only: the shapes that line traces hit. A surface is a box in its component's space (a flat
// one is a plane patch), turned and placed by the component's transform.
#pragma once

#include "CoreMinimal.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif
#include "Engine/HitResult.h"

class UPrimitiveComponent;

namespace StandIn
{
	// The segment's first entry into LocalBox (scaled by the transform's scale, then turned and moved):
	// fills OutHit (point, normal of the face entered, time, component) and returns true. A segment that
	// starts inside the box hits at its start, with the normal facing back along the segment.
	ENGINE_API bool LineTraceBox(const FTransform& Transform, const FBox& LocalBox, const FVector& Start, const FVector& End,
		UPrimitiveComponent* Component, FHitResult& OutHit);
}
