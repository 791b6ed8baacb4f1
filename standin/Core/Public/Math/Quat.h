// Stand-in for the engine's Math/Quat.h: rotation quaternions and their conversion from and to rotators.
#pragma once

#include "CoreTypes.h"
#include "Math/UnrealMathUtility.h"
#include "Math/Rotator.h"
#include "Math/Vector.h"

namespace UE::Math
{
	template <typename T>
	struct TQuat
	{
		T X;
		T Y;
		T Z;
		T W;

		static const TQuat Identity;

		// Uninitialised, as the engine's default constructor.
		TQuat() = default;
		constexpr TQuat(T InX, T InY, T InZ, T InW) : X(InX), Y(InY), Z(InZ), W(InW) {}
		explicit TQuat(const TRotator<T>& R) { *this = R.Quaternion(); }

		constexpr bool operator==(const TQuat& Q) const { return X == Q.X && Y == Q.Y && Z == Q.Z && W == Q.W; }
		constexpr bool operator!=(const TQuat& Q) const { return !(*this == Q); }

		// q and -q are the same rotation.
		bool Equals(const TQuat& Q, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			const auto Near = [Tolerance](const TQuat& A, const TQuat& B)
			{
				return FMath::Abs(A.X - B.X) <= Tolerance && FMath::Abs(A.Y - B.Y) <= Tolerance && FMath::Abs(A.Z - B.Z) <= Tolerance
					&& FMath::Abs(A.W - B.W) <= Tolerance;
			};
			return Near(*this, Q) || Near(*this, TQuat(-Q.X, -Q.Y, -Q.Z, -Q.W));
		}

		bool IsIdentity(T Tolerance = T(UE_SMALL_NUMBER)) const { return Equals(Identity, Tolerance); }

		TRotator<T> Rotator() const
		{
			const T SingularityTest = Z * X - W * Y;
			const T YawY = T(2) * (W * Z + X * Y);
			const T YawX = T(1) - T(2) * (Y * Y + Z * Z);
			const T Threshold = T(0.4999995);
			const T RadToDeg = T(180) / T(UE_DOUBLE_PI);
			TRotator<T> Result;
			Result.Yaw = std::atan2(YawY, YawX) * RadToDeg;
			if (SingularityTest < -Threshold)
			{
				Result.Pitch = T(-90);
				Result.Roll = TRotator<T>::NormalizeAxis(-Result.Yaw - T(2) * std::atan2(X, W) * RadToDeg);
			}
			else if (SingularityTest > Threshold)
			{
				Result.Pitch = T(90);
				Result.Roll = TRotator<T>::NormalizeAxis(Result.Yaw - T(2) * std::atan2(X, W) * RadToDeg);
			}
			else
			{
				Result.Pitch = std::asin(T(2) * SingularityTest) * RadToDeg;
				Result.Roll = std::atan2(T(-2) * (W * X + Y * Z), T(1) - T(2) * (X * X + Y * Y)) * RadToDeg;
			}
			return Result;
		}
	};

	template <typename T>
	inline const TQuat<T> TQuat<T>::Identity(T(0), T(0), T(0), T(1));

	template <typename T>
	TQuat<T> TRotator<T>::Quaternion() const
	{
		const T HalfRad = T(UE_DOUBLE_PI) / T(360);
		const T SP = std::sin(Pitch * HalfRad), CP = std::cos(Pitch * HalfRad);
		const T SY = std::sin(Yaw * HalfRad), CY = std::cos(Yaw * HalfRad);
		const T SR = std::sin(Roll * HalfRad), CR = std::cos(Roll * HalfRad);
		return TQuat<T>(CR * SP * SY - SR * CP * CY, -CR * SP * CY - SR * CP * SY, CR * CP * SY - SR * SP * CY, CR * CP * CY + SR * SP * SY);
	}

	template <typename T>
	TRotator<T>::TRotator(const TQuat<T>& Quat)
	{
		*this = Quat.Rotator();
	}
}

using FQuat = UE::Math::TQuat<double>;
using FQuat4d = UE::Math::TQuat<double>;
using FQuat4f = UE::Math::TQuat<float>;
