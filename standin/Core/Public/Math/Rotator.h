// Stand-in for the engine's Math/Rotator.h: TRotator, Pitch/Yaw/Roll in degrees (FRotator in double, FRotator3f in float).
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Math/MathFwd.h"
#include "Math/UnrealMathUtility.h"
#include "Math/Vector.h"

#include <cmath>

namespace UE::Math
{
	template <typename T>
	struct TRotator
	{
		using FReal = T;

		T Pitch = 0;
		T Yaw = 0;
		T Roll = 0;

		static const TRotator ZeroRotator;

		constexpr TRotator() = default;
		constexpr explicit TRotator(T InF) : Pitch(InF), Yaw(InF), Roll(InF) {}
		constexpr TRotator(T InPitch, T InYaw, T InRoll) : Pitch(InPitch), Yaw(InYaw), Roll(InRoll) {}
		constexpr explicit TRotator(EForceInit) {}
		explicit TRotator(const TQuat<T>& Quat);
		template <typename U>
			requires(!std::is_same_v<T, U>)
		constexpr explicit TRotator(const TRotator<U>& Other) : Pitch((T)Other.Pitch), Yaw((T)Other.Yaw), Roll((T)Other.Roll)
		{
		}

		constexpr TRotator operator+(const TRotator& R) const { return TRotator(Pitch + R.Pitch, Yaw + R.Yaw, Roll + R.Roll); }
		constexpr TRotator operator-(const TRotator& R) const { return TRotator(Pitch - R.Pitch, Yaw - R.Yaw, Roll - R.Roll); }
		constexpr bool operator==(const TRotator& R) const { return Pitch == R.Pitch && Yaw == R.Yaw && Roll == R.Roll; }
		constexpr bool operator!=(const TRotator& R) const { return !(*this == R); }

		bool IsZero() const { return Pitch == 0 && Yaw == 0 && Roll == 0; }
		bool IsNearlyZero(T Tolerance = (T)UE_KINDA_SMALL_NUMBER) const { return Equals(ZeroRotator, Tolerance); }
		// Compares the angles modulo 360.
		bool Equals(const TRotator& R, T Tolerance = (T)UE_KINDA_SMALL_NUMBER) const
		{
			return FMath::Abs(NormalizeAxis(Pitch - R.Pitch)) <= Tolerance && FMath::Abs(NormalizeAxis(Yaw - R.Yaw)) <= Tolerance
				&& FMath::Abs(NormalizeAxis(Roll - R.Roll)) <= Tolerance;
		}

		// Angle in [0, 360).
		static T ClampAxis(T Angle)
		{
			Angle = FMath::Fmod(Angle, (T)360);
			return Angle < 0 ? Angle + (T)360 : Angle;
		}
		// Angle in (-180, 180].
		static T NormalizeAxis(T Angle)
		{
			Angle = ClampAxis(Angle);
			return Angle > (T)180 ? Angle - (T)360 : Angle;
		}
		TRotator GetNormalized() const { return TRotator(NormalizeAxis(Pitch), NormalizeAxis(Yaw), NormalizeAxis(Roll)); }

		TQuat<T> Quaternion() const;

		// The rotated vector (the engine's rotation order: roll, then pitch, then yaw).
		TVector<T> RotateVector(const TVector<T>& V) const;
		TVector<T> UnrotateVector(const TVector<T>& V) const;

		// "P=10.000000 Y=20.000000 R=30.000000".
		FString ToString() const { return FString::Printf(TEXT("P=%f Y=%f R=%f"), (double)Pitch, (double)Yaw, (double)Roll); }
	};

	template <typename T> const TRotator<T> TRotator<T>::ZeroRotator(0, 0, 0);
}

#include "Math/Quat.h"

namespace UE::Math
{
	template <typename T>
	TRotator<T>::TRotator(const TQuat<T>& Quat)
	{
		*this = Quat.Rotator();
	}

	template <typename T>
	TQuat<T> TRotator<T>::Quaternion() const
	{
		const T HalfRadiansPerDegree = (T)(UE_DOUBLE_PI / 360.0);
		T SP, SY, SR, CP, CY, CR;
		FMath::SinCos(&SP, &CP, FMath::Fmod(Pitch, (T)360) * HalfRadiansPerDegree);
		FMath::SinCos(&SY, &CY, FMath::Fmod(Yaw, (T)360) * HalfRadiansPerDegree);
		FMath::SinCos(&SR, &CR, FMath::Fmod(Roll, (T)360) * HalfRadiansPerDegree);
		return TQuat<T>(
			CR * SP * SY - SR * CP * CY,
			-CR * SP * CY - SR * CP * SY,
			CR * CP * SY - SR * SP * CY,
			CR * CP * CY + SR * SP * SY);
	}
}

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
