// Stand-in for the engine's Math/Rotator.h: FRotator, an orientation as pitch, yaw and roll in degrees.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Math/UnrealMathUtility.h"
#include "Math/Vector.h"

struct FRotator
{
	// Rotation about the right axis (Y), nose up positive.
	double Pitch = 0.0;
	// Rotation about the up axis (Z), turning right positive.
	double Yaw = 0.0;
	// Rotation about the forward axis (X).
	double Roll = 0.0;

	FRotator() = default;
	constexpr FRotator(double InPitch, double InYaw, double InRoll)
		: Pitch(InPitch)
		, Yaw(InYaw)
		, Roll(InRoll)
	{
	}

	static const FRotator ZeroRotator;

	bool operator==(const FRotator& R) const { return Pitch == R.Pitch && Yaw == R.Yaw && Roll == R.Roll; }
	bool operator!=(const FRotator& R) const { return !(*this == R); }
	bool Equals(const FRotator& R, double Tolerance = UE_KINDA_SMALL_NUMBER) const
	{
		return FMath::Abs(NormalizeAxis(Pitch - R.Pitch)) <= Tolerance && FMath::Abs(NormalizeAxis(Yaw - R.Yaw)) <= Tolerance
			&& FMath::Abs(NormalizeAxis(Roll - R.Roll)) <= Tolerance;
	}
	bool IsNearlyZero(double Tolerance = UE_KINDA_SMALL_NUMBER) const { return Equals(ZeroRotator, Tolerance); }

	// An angle in (-180, 180].
	static double NormalizeAxis(double Angle)
	{
		double Wrapped = Angle - 360.0 * FMath::FloorToDouble(Angle / 360.0);
		return Wrapped > 180.0 ? Wrapped - 360.0 : Wrapped;
	}

	// The rotated vector (the engine's rotation order: roll, then pitch, then yaw).
	FVector RotateVector(const FVector& V) const;
	FVector UnrotateVector(const FVector& V) const;

	// "P=0.000000 Y=90.000000 R=0.000000".
	FString ToString() const { return FString::Printf(TEXT("P=%f Y=%f R=%f"), Pitch, Yaw, Roll); }
};

inline const FRotator FRotator::ZeroRotator(0.0, 0.0, 0.0);

namespace StandIn::Math
{
	// The rotator's axes as rows: X (forward), Y (right), Z (up) after rotation.
	struct FRotationAxes
	{
		FVector X;
		FVector Y;
		FVector Z;
	};
	FRotationAxes GetAxes(const FRotator& Rotator);
	// The rotator whose axes these are (orthonormal rows).
	FRotator RotatorFromAxes(const FRotationAxes& Axes);
}

inline FVector FRotator::RotateVector(const FVector& V) const
{
	const StandIn::Math::FRotationAxes Axes = StandIn::Math::GetAxes(*this);
	return Axes.X * V.X + Axes.Y * V.Y + Axes.Z * V.Z;
}

inline FVector FRotator::UnrotateVector(const FVector& V) const
{
	const StandIn::Math::FRotationAxes Axes = StandIn::Math::GetAxes(*this);
	return FVector(FVector::DotProduct(V, Axes.X), FVector::DotProduct(V, Axes.Y), FVector::DotProduct(V, Axes.Z));
}
