// Stand-in for the engine's Math/Matrix.h: FMatrix, only as a rotation built from three axes (and a
// translation) and turned back into a rotator.
#pragma once

#include "CoreTypes.h"
#include "Math/Rotator.h"
#include "Math/Vector.h"

#include <cmath>

struct FMatrix
{
	// Rows: the X, Y and Z axes, then the origin.
	FVector Axes[3];
	FVector Origin;

	FMatrix(const FVector& InX, const FVector& InY, const FVector& InZ, const FVector& InW)
		: Axes{InX, InY, InZ}
		, Origin(InW)
	{
	}

	// The rotator whose rotation matrix has these axes (pitch and yaw from X, roll from Y and Z).
	FRotator Rotator() const
	{
		const double ToDegrees = 180.0 / UE_DOUBLE_PI;
		const FVector& X = Axes[0];
		const FVector& Y = Axes[1];
		const FVector& Z = Axes[2];
		FRotator Result(std::atan2(X.Z, std::sqrt(X.X * X.X + X.Y * X.Y)) * ToDegrees, std::atan2(X.Y, X.X) * ToDegrees, 0.0);
		const double Yaw = Result.Yaw / ToDegrees;
		// The Y axis of the rotation with that pitch and yaw and no roll.
		const FVector UnrolledY(-std::sin(Yaw), std::cos(Yaw), 0.0);
		Result.Roll = std::atan2(FVector::DotProduct(Z, UnrolledY), FVector::DotProduct(Y, UnrolledY)) * ToDegrees;
		return Result;
	}
};
