// Stand-in for the engine's Math/Transform.h: FTransform, scale then rotation then translation.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Math/Rotator.h"
#include "Math/Vector.h"

struct FTransform
{
public:
	FTransform() = default;
	explicit FTransform(const FVector& InTranslation)
		: Translation(InTranslation)
	{
	}
	explicit FTransform(const FRotator& InRotation, const FVector& InTranslation = FVector::ZeroVector, const FVector& InScale3D = FVector::OneVector)
		: Rotation(InRotation)
		, Translation(InTranslation)
		, Scale3D(InScale3D)
	{
	}

	static const FTransform Identity;

	FVector GetLocation() const { return Translation; }
	FVector GetTranslation() const { return Translation; }
	FRotator Rotator() const { return Rotation; }
	FVector GetScale3D() const { return Scale3D; }
	void SetLocation(const FVector& V) { Translation = V; }
	void SetTranslation(const FVector& V) { Translation = V; }
	void SetRotation(const FRotator& R) { Rotation = R; }
	void SetScale3D(const FVector& V) { Scale3D = V; }

	// Scales, rotates and then translates a point.
	FVector TransformPosition(const FVector& V) const { return Rotation.RotateVector(V * Scale3D) + Translation; }
	FVector TransformVector(const FVector& V) const { return Rotation.RotateVector(V * Scale3D); }

	// A * B applies A first, then B (B is the parent of A). Scale is combined per axis.
	FTransform operator*(const FTransform& Parent) const;

	bool Equals(const FTransform& Other, double Tolerance = UE_KINDA_SMALL_NUMBER) const
	{
		return Translation.Equals(Other.Translation, Tolerance) && Rotation.Equals(Other.Rotation, Tolerance) && Scale3D.Equals(Other.Scale3D, Tolerance);
	}

	FString ToString() const { return Translation.ToString() + TEXT("|") + Rotation.ToString() + TEXT("|") + Scale3D.ToString(); }

private:
	FRotator Rotation;
	FVector Translation;
	FVector Scale3D = FVector::OneVector;
};

inline const FTransform FTransform::Identity;
