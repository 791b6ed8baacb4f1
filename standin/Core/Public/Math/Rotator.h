// Stand-in for the engine's Math/Rotator.h: pitch, yaw and roll in degrees.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Math/UnrealMathUtility.h"
#include "Math/Vector.h"

#include <cmath>

namespace UE::Math
{
	template <typename T>
	struct TQuat;

	template <typename T>
	struct TRotator
	{
		// Rotation about the right axis (Y), nose up positive.
		T Pitch = T(0);
		// Rotation about the up axis (Z), turning right positive.
		T Yaw = T(0);
		// Rotation about the forward axis (X).
		T Roll = T(0);

		static const TRotator ZeroRotator;

		TRotator() = default;
		explicit constexpr TRotator(T InF) : Pitch(InF), Yaw(InF), Roll(InF) {}
		constexpr TRotator(T InPitch, T InYaw, T InRoll) : Pitch(InPitch), Yaw(InYaw), Roll(InRoll) {}
		explicit TRotator(const TQuat<T>& Quat);

		constexpr bool operator==(const TRotator& R) const { return Pitch == R.Pitch && Yaw == R.Yaw && Roll == R.Roll; }
		constexpr bool operator!=(const TRotator& R) const { return !(*this == R); }

		// Compares the normalised axes, so 0 and 360 are equal.
		bool Equals(const TRotator& R, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			return FMath::Abs(NormalizeAxis(Pitch - R.Pitch)) <= Tolerance && FMath::Abs(NormalizeAxis(Yaw - R.Yaw)) <= Tolerance
				&& FMath::Abs(NormalizeAxis(Roll - R.Roll)) <= Tolerance;
		}

		bool IsZero() const { return Pitch == T(0) && Yaw == T(0) && Roll == T(0); }
		bool IsNearlyZero(T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const { return Equals(ZeroRotator, Tolerance); }

		TQuat<T> Quaternion() const;

		// The rotated vector (the engine's rotation order: roll, then pitch, then yaw).
		TVector<T> RotateVector(const TVector<T>& V) const;
		TVector<T> UnrotateVector(const TVector<T>& V) const;

		// "P=0.000000 Y=90.000000 R=0.000000".
		FString ToString() const { return FString::Printf(TEXT("P=%f Y=%f R=%f"), double(Pitch), double(Yaw), double(Roll)); }

		// (-180, 180].
		static T NormalizeAxis(T Angle)
		{
			Angle = std::fmod(Angle, T(360));
			if (Angle < T(0))
			{
				Angle += T(360);
			}
			if (Angle > T(180))
			{
				Angle -= T(360);
			}
			return Angle;
		}
	};

	template <typename T>
	inline const TRotator<T> TRotator<T>::ZeroRotator(T(0), T(0), T(0));
}

using FRotator = UE::Math::TRotator<double>;
using FRotator3d = UE::Math::TRotator<double>;
using FRotator3f = UE::Math::TRotator<float>;

namespace StandIn::Math
{
	// A rotator's axes as rows: X (forward), Y (right), Z (up) after rotation.
	template <typename T>
	struct TRotationAxes
	{
		UE::Math::TVector<T> X;
		UE::Math::TVector<T> Y;
		UE::Math::TVector<T> Z;
	};
	using FRotationAxes = TRotationAxes<double>;

	template <typename T>
	TRotationAxes<T> GetAxes(const UE::Math::TRotator<T>& Rotator)
	{
		const T ToRadians = T(UE_DOUBLE_PI) / T(180);
		const T SP = std::sin(Rotator.Pitch * ToRadians);
		const T CP = std::cos(Rotator.Pitch * ToRadians);
		const T SY = std::sin(Rotator.Yaw * ToRadians);
		const T CY = std::cos(Rotator.Yaw * ToRadians);
		const T SR = std::sin(Rotator.Roll * ToRadians);
		const T CR = std::cos(Rotator.Roll * ToRadians);
		TRotationAxes<T> Axes;
		Axes.X = UE::Math::TVector<T>(CP * CY, CP * SY, SP);
		Axes.Y = UE::Math::TVector<T>(SR * SP * CY - CR * SY, SR * SP * SY + CR * CY, -SR * CP);
		Axes.Z = UE::Math::TVector<T>(-(CR * SP * CY + SR * SY), CY * SR - CR * SP * SY, CR * CP);
		return Axes;
	}

	// The rotator whose axes these are (orthonormal rows).
	template <typename T>
	UE::Math::TRotator<T> RotatorFromAxes(const TRotationAxes<T>& Axes)
	{
		const T ToDegrees = T(180) / T(UE_DOUBLE_PI);
		const T Pitch = std::atan2(Axes.X.Z, std::sqrt(Axes.X.X * Axes.X.X + Axes.X.Y * Axes.X.Y)) * ToDegrees;
		const T Yaw = std::atan2(Axes.X.Y, Axes.X.X) * ToDegrees;
		const T Roll = std::atan2(-Axes.Y.Z, Axes.Z.Z) * ToDegrees;
		return UE::Math::TRotator<T>(Pitch, Yaw, Roll);
	}
}

namespace UE::Math
{
	template <typename T>
	TVector<T> TRotator<T>::RotateVector(const TVector<T>& V) const
	{
		const StandIn::Math::TRotationAxes<T> Axes = StandIn::Math::GetAxes(*this);
		return Axes.X * V.X + Axes.Y * V.Y + Axes.Z * V.Z;
	}

	template <typename T>
	TVector<T> TRotator<T>::UnrotateVector(const TVector<T>& V) const
	{
		const StandIn::Math::TRotationAxes<T> Axes = StandIn::Math::GetAxes(*this);
		return TVector<T>(TVector<T>::DotProduct(V, Axes.X), TVector<T>::DotProduct(V, Axes.Y), TVector<T>::DotProduct(V, Axes.Z));
	}
}

#include "Math/Quat.h"
