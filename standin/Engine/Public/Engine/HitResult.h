// Stand-in for the engine's Engine/HitResult.h: FHitResult, what a trace reports of the surface it hit.
#pragma once

#include "CoreMinimal.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif
#include "UObject/WeakObjectPtr.h"

class AActor;
class UPrimitiveComponent;

struct ENGINE_API FHitResult
{
	// Fraction of the way from TraceStart to TraceEnd at which the hit happened (1 without a hit).
	float Time = 1.0f;
	float Distance = 0.0f;
	FVector Location = FVector::ZeroVector;
	FVector ImpactPoint = FVector::ZeroVector;
	FVector Normal = FVector::ZeroVector;
	FVector ImpactNormal = FVector::ZeroVector;
	FVector TraceStart = FVector::ZeroVector;
	FVector TraceEnd = FVector::ZeroVector;
	uint8 bBlockingHit : 1 = false;
	uint8 bStartPenetrating : 1 = false;
	TWeakObjectPtr<UPrimitiveComponent> Component;

	FHitResult() = default;

	UPrimitiveComponent* GetComponent() const { return Component.Get(); }
	// The component's owner.
	AActor* GetActor() const;
	bool IsValidBlockingHit() const { return bBlockingHit && !bStartPenetrating; }
};
