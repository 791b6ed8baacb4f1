// Stand-in for the engine's Math/Quat.h: TQuat, a rotation quaternion (FQuat in double, FQuat4f in float).
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Math/MathFwd.h"
#include "Math/UnrealMathUtility.h"
#include "Math/Vector.h"

namespace UE::Math
{
	template <typename T>
	struct TQuat
	{
		using FReal = T;

		T X = 0;
		T Y = 0;
		T Z = 0;
		T W = 1;

		static const TQuat Identity;

		constexpr TQuat() = default;
		constexpr TQuat(T InX, T InY, T InZ, T InW) : X(InX), Y(InY), Z(InZ), W(InW) {}
		// ForceInitToZero gives the zero quaternion, ForceInit the identity.
		constexpr explicit TQuat(EForceInit ZeroOrNot) : W(ZeroOrNot == ForceInitToZero ? T(0) : T(1)) {}
		explicit TQuat(const TRotator<T>& R);
		TQuat(const TVector<T>& Axis, T AngleRad)
		{
			const T HalfAngle = T(0.5) * AngleRad;
			T S, C;
			FMath::SinCos(&S, &C, HalfAngle);
			X = S * Axis.X;
			Y = S * Axis.Y;
			Z = S * Axis.Z;
			W = C;
		}
		template <typename U>
			requires(!std::is_same_v<T, U>)
		constexpr explicit TQuat(const TQuat<U>& Other) : X((T)Other.X), Y((T)Other.Y), Z((T)Other.Z), W((T)Other.W)
		{
		}

		constexpr bool operator==(const TQuat& Q) const { return X == Q.X && Y == Q.Y && Z == Q.Z && W == Q.W; }
		constexpr bool operator!=(const TQuat& Q) const { return !(*this == Q); }
		// Rotation by Q, then by this.
		TQuat operator*(const TQuat& Q) const
		{
			return TQuat(
				W * Q.X + X * Q.W + Y * Q.Z - Z * Q.Y,
				W * Q.Y - X * Q.Z + Y * Q.W + Z * Q.X,
				W * Q.Z + X * Q.Y - Y * Q.X + Z * Q.W,
				W * Q.W - X * Q.X - Y * Q.Y - Z * Q.Z);
		}

		// A quaternion and its negation are the same rotation.
		bool Equals(const TQuat& Q, T Tolerance = (T)UE_KINDA_SMALL_NUMBER) const
		{
			const bool bSame = FMath::Abs(X - Q.X) <= Tolerance && FMath::Abs(Y - Q.Y) <= Tolerance && FMath::Abs(Z - Q.Z) <= Tolerance
				&& FMath::Abs(W - Q.W) <= Tolerance;
			const bool bNegated = FMath::Abs(X + Q.X) <= Tolerance && FMath::Abs(Y + Q.Y) <= Tolerance && FMath::Abs(Z + Q.Z) <= Tolerance
				&& FMath::Abs(W + Q.W) <= Tolerance;
			return bSame || bNegated;
		}
		bool IsIdentity(T Tolerance = (T)UE_SMALL_NUMBER) const { return Equals(Identity, Tolerance); }
		T SizeSquared() const { return X * X + Y * Y + Z * Z + W * W; }
		T Size() const { return FMath::Sqrt(SizeSquared()); }
		bool IsNormalized() const { return FMath::Abs(T(1) - SizeSquared()) < (T)0.01; }
		void Normalize(T Tolerance = (T)UE_SMALL_NUMBER)
		{
			const T Squared = SizeSquared();
			if (Squared >= Tolerance)
			{
				const T Scale = T(1) / FMath::Sqrt(Squared);
				X *= Scale;
				Y *= Scale;
				Z *= Scale;
				W *= Scale;
			}
			else
			{
				*this = Identity;
			}
		}
		TQuat GetNormalized(T Tolerance = (T)UE_SMALL_NUMBER) const
		{
			TQuat Result(*this);
			Result.Normalize(Tolerance);
			return Result;
		}
		TQuat Inverse() const { return TQuat(-X, -Y, -Z, W); }
		TVector<T> RotateVector(const TVector<T>& V) const
		{
			const TVector<T> Q(X, Y, Z);
			const TVector<T> TT = (Q ^ V) * T(2);
			return V + (TT * W) + (Q ^ TT);
		}

		TRotator<T> Rotator() const;

		// "X=0.000000000 Y=0.000000000 Z=0.000000000 W=1.000000000".
		FString ToString() const { return FString::Printf(TEXT("X=%.9f Y=%.9f Z=%.9f W=%.9f"), (double)X, (double)Y, (double)Z, (double)W); }
	};

	template <typename T> const TQuat<T> TQuat<T>::Identity(0, 0, 0, 1);
}

#include "Math/Rotator.h"

namespace UE::Math
{
	template <typename T>
	TQuat<T>::TQuat(const TRotator<T>& R)
	{
		*this = R.Quaternion();
	}

	template <typename T>
	TRotator<T> TQuat<T>::Rotator() const
	{
		const T SingularityTest = Z * X - W * Y;
		const T YawY = T(2) * (W * Z + X * Y);
		const T YawX = T(1) - T(2) * (Y * Y + Z * Z);
		const T SingularityThreshold = (T)0.4999995;
		const T RadToDeg = (T)(180.0 / UE_DOUBLE_PI);
		TRotator<T> Result;
		if (SingularityTest < -SingularityThreshold)
		{
			Result.Pitch = -90;
			Result.Yaw = FMath::Atan2(YawY, YawX) * RadToDeg;
			Result.Roll = TRotator<T>::NormalizeAxis(-Result.Yaw - T(2) * FMath::Atan2(X, W) * RadToDeg);
		}
		else if (SingularityTest > SingularityThreshold)
		{
			Result.Pitch = 90;
			Result.Yaw = FMath::Atan2(YawY, YawX) * RadToDeg;
			Result.Roll = TRotator<T>::NormalizeAxis(Result.Yaw - T(2) * FMath::Atan2(X, W) * RadToDeg);
		}
		else
		{
			Result.Pitch = FMath::Asin(T(2) * SingularityTest) * RadToDeg;
			Result.Yaw = FMath::Atan2(YawY, YawX) * RadToDeg;
			Result.Roll = FMath::Atan2(T(-2) * (W * X + Y * Z), T(1) - T(2) * (X * X + Y * Y)) * RadToDeg;
		}
		return Result;
	}
}
