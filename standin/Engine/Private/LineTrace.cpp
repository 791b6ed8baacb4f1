// Line traces: segments against the boxes of the loaded levels' primitive components.
#include "StandIn/LineTrace.h"

#include "CollisionQueryParams.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/Level.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"

#include <cmath>
#include <limits>

const FCollisionResponseParams FCollisionResponseParams::DefaultResponseParam;

AActor* FHitResult::GetActor() const
{
	const UPrimitiveComponent* Hit = Component.Get();
	return Hit ? Hit->GetOwner() : nullptr;
}

namespace StandIn
{
	bool LineTraceBox(const FTransform& Transform, const FBox& LocalBox, const FVector& Start, const FVector& End,
		UPrimitiveComponent* Component, FHitResult& OutHit)
	{
		if (!LocalBox.IsValid)
		{
			return false;
		}
		// Into the component's turned frame; the scale stays on the box so that normals need no fixing.
		const FQuat Rotation = Transform.GetRotation();
		const FVector Scale = Transform.GetScale3D();
		const FVector LocalStart = Rotation.Inverse().RotateVector(Start - Transform.GetLocation());
		const FVector LocalDir = Rotation.Inverse().RotateVector(End - Start);
		double Lo[3], Hi[3];
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			const double A = LocalBox.Min[Axis] * Scale[Axis];
			const double B = LocalBox.Max[Axis] * Scale[Axis];
			Lo[Axis] = FMath::Min(A, B);
			Hi[Axis] = FMath::Max(A, B);
		}
		double Enter = -std::numeric_limits<double>::infinity();
		double Exit = std::numeric_limits<double>::infinity();
		int32 EnterAxis = -1;
		double EnterSign = 0.0;
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			const double Origin = LocalStart[Axis];
			const double Dir = LocalDir[Axis];
			if (std::abs(Dir) < 1e-12)
			{
				if (Origin < Lo[Axis] || Origin > Hi[Axis])
				{
					return false;
				}
				continue;
			}
			double Near = (Lo[Axis] - Origin) / Dir;
			double Far = (Hi[Axis] - Origin) / Dir;
			if (Near > Far)
			{
				std::swap(Near, Far);
			}
			// The face entered first faces against the direction of travel (also for a flat box).
			const double Sign = Dir > 0.0 ? -1.0 : 1.0;
			if (Near > Enter)
			{
				Enter = Near;
				EnterAxis = Axis;
				EnterSign = Sign;
			}
			Exit = FMath::Min(Exit, Far);
		}
		if (Enter > Exit || Exit < 0.0 || Enter > 1.0)
		{
			return false;
		}
		const bool bStartsInside = Enter < 0.0 || EnterAxis < 0;
		FVector LocalNormal = FVector::ZeroVector;
		if (bStartsInside)
		{
			Enter = 0.0;
			LocalNormal = -LocalDir.GetSafeNormal();
		}
		else
		{
			LocalNormal[EnterAxis] = EnterSign;
		}
		const FVector Point = Start + (End - Start) * Enter;
		OutHit = FHitResult();
		OutHit.bBlockingHit = true;
		OutHit.bStartPenetrating = bStartsInside;
		OutHit.Time = static_cast<float>(Enter);
		OutHit.Distance = static_cast<float>((End - Start).Size() * Enter);
		OutHit.Location = Point;
		OutHit.ImpactPoint = Point;
		OutHit.Normal = Rotation.RotateVector(LocalNormal);
		OutHit.ImpactNormal = OutHit.Normal;
		OutHit.TraceStart = Start;
		OutHit.TraceEnd = End;
		OutHit.Component = Component;
		return true;
	}
}

bool UStaticMeshComponent::LineTraceComponent(FHitResult& OutHit, const FVector Start, const FVector End, const FCollisionQueryParams& Params)
{
	const UStaticMesh* Mesh = GetStaticMesh();
	if (!Mesh || !IsVisible())
	{
		return false;
	}
	FBox Bounds(ForceInit);
	for (const FVector& Position : Mesh->GetStandInGeometry().Positions)
	{
		Bounds += Position;
	}
	return StandIn::LineTraceBox(GetComponentTransform(), Bounds, Start, End, this, OutHit);
}

bool UWorld::LineTraceSingleByChannel(FHitResult& OutHit, const FVector& Start, const FVector& End, ECollisionChannel TraceChannel,
	const FCollisionQueryParams& Params, const FCollisionResponseParams& ResponseParam) const
{
	OutHit = FHitResult();
	OutHit.TraceStart = Start;
	OutHit.TraceEnd = End;
	bool bHit = false;
	for (ULevel* Level : GetLevels())
	{
		if (!Level)
		{
			continue;
		}
		for (AActor* Actor : Level->Actors)
		{
			if (!IsValid(Actor) || Params.IsIgnored(Actor))
			{
				continue;
			}
			TArray<UPrimitiveComponent*> Primitives;
			Actor->GetComponents(Primitives);
			for (UPrimitiveComponent* Primitive : Primitives)
			{
				FHitResult Hit;
				if (IsValid(Primitive) && Primitive->LineTraceComponent(Hit, Start, End, Params) && (!bHit || Hit.Time < OutHit.Time))
				{
					OutHit = Hit;
					bHit = true;
				}
			}
		}
	}
	return bHit;
}
