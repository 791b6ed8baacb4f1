// Stand-in for the engine's Math/Rotator.h: pitch, yaw and roll in degrees.
#pragma once

#include "CoreTypes.h"
#include "Math/UnrealMathUtility.h"

namespace UE::Math
{
	template <typename T>
	struct TQuat;

	template <typename T>
	struct TRotator
	{
		T Pitch;
		T Yaw;
		T Roll;

		static const TRotator ZeroRotator;

		// Uninitialised, as the engine's default constructor.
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

		TQuat<T> Quaternion() const;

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

#include "Math/Quat.h"
