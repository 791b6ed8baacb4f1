// Rotator axes and their inverse, the one place the stand-in turns angles into a basis.
#include "Math/Rotator.h"
#include "Math/Transform.h"

namespace StandIn::Math
{
	FRotationAxes GetAxes(const FRotator& Rotator)
	{
		const double ToRadians = UE_DOUBLE_PI / 180.0;
		const double SP = FMath::Sin(Rotator.Pitch * ToRadians);
		const double CP = FMath::Cos(Rotator.Pitch * ToRadians);
		const double SY = FMath::Sin(Rotator.Yaw * ToRadians);
		const double CY = FMath::Cos(Rotator.Yaw * ToRadians);
		const double SR = FMath::Sin(Rotator.Roll * ToRadians);
		const double CR = FMath::Cos(Rotator.Roll * ToRadians);
		FRotationAxes Axes;
		Axes.X = FVector(CP * CY, CP * SY, SP);
		Axes.Y = FVector(SR * SP * CY - CR * SY, SR * SP * SY + CR * CY, -SR * CP);
		Axes.Z = FVector(-(CR * SP * CY + SR * SY), CY * SR - CR * SP * SY, CR * CP);
		return Axes;
	}

	FRotator RotatorFromAxes(const FRotationAxes& Axes)
	{
		const double ToDegrees = 180.0 / UE_DOUBLE_PI;
		const double Pitch = FMath::Atan2(Axes.X.Z, FMath::Sqrt(Axes.X.X * Axes.X.X + Axes.X.Y * Axes.X.Y)) * ToDegrees;
		const double Yaw = FMath::Atan2(Axes.X.Y, Axes.X.X) * ToDegrees;
		const double Roll = FMath::Atan2(-Axes.Y.Z, Axes.Z.Z) * ToDegrees;
		return FRotator(Pitch, Yaw, Roll);
	}
}

FTransform FTransform::operator*(const FTransform& Parent) const
{
	const StandIn::Math::FRotationAxes Child = StandIn::Math::GetAxes(Rotation);
	StandIn::Math::FRotationAxes Combined;
	Combined.X = Parent.Rotation.RotateVector(Child.X);
	Combined.Y = Parent.Rotation.RotateVector(Child.Y);
	Combined.Z = Parent.Rotation.RotateVector(Child.Z);
	return FTransform(StandIn::Math::RotatorFromAxes(Combined), Parent.TransformPosition(Translation), Scale3D * Parent.Scale3D);
}
