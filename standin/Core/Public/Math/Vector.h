// Stand-in for the engine's Math/Vector.h: the 3-D vector (FVector is the double form; X forward, Y right, Z up).
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Math/UnrealMathUtility.h"

#include <type_traits>

namespace UE::Math
{
	template <typename T>
	struct TVector
	{
		T X = T(0);
		T Y = T(0);
		T Z = T(0);

		static const TVector ZeroVector;
		static const TVector OneVector;

		TVector() = default;
		explicit constexpr TVector(T InF) : X(InF), Y(InF), Z(InF) {}
		constexpr TVector(T InX, T InY, T InZ) : X(InX), Y(InY), Z(InZ) {}

		// Between the float and double forms; explicit, as in the engine.
		template <typename FArg>
			requires(!std::is_same_v<T, FArg>)
		explicit constexpr TVector(const TVector<FArg>& From) : X(T(From.X)), Y(T(From.Y)), Z(T(From.Z))
		{
		}

		constexpr TVector operator+(const TVector& V) const { return TVector(X + V.X, Y + V.Y, Z + V.Z); }
		constexpr TVector operator-(const TVector& V) const { return TVector(X - V.X, Y - V.Y, Z - V.Z); }
		constexpr TVector operator*(T Scale) const { return TVector(X * Scale, Y * Scale, Z * Scale); }
		// Component-wise.
		constexpr TVector operator*(const TVector& V) const { return TVector(X * V.X, Y * V.Y, Z * V.Z); }
		constexpr TVector operator/(T Scale) const { return TVector(X / Scale, Y / Scale, Z / Scale); }
		constexpr TVector operator-() const { return TVector(-X, -Y, -Z); }
		TVector& operator+=(const TVector& V) { X += V.X; Y += V.Y; Z += V.Z; return *this; }
		TVector& operator-=(const TVector& V) { X -= V.X; Y -= V.Y; Z -= V.Z; return *this; }
		TVector& operator*=(T Scale) { X *= Scale; Y *= Scale; Z *= Scale; return *this; }

		// Exact comparison, as the engine's operator==.
		constexpr bool operator==(const TVector& V) const { return X == V.X && Y == V.Y && Z == V.Z; }
		constexpr bool operator!=(const TVector& V) const { return !(*this == V); }
		bool Equals(const TVector& V, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			return FMath::Abs(X - V.X) <= Tolerance && FMath::Abs(Y - V.Y) <= Tolerance && FMath::Abs(Z - V.Z) <= Tolerance;
		}

		T operator|(const TVector& V) const { return X * V.X + Y * V.Y + Z * V.Z; }
		T SizeSquared() const { return X * X + Y * Y + Z * Z; }
		T Size() const { return FMath::Sqrt(SizeSquared()); }
		bool IsZero() const { return X == T(0) && Y == T(0) && Z == T(0); }

		static T DotProduct(const TVector& A, const TVector& B) { return A.X * B.X + A.Y * B.Y + A.Z * B.Z; }
		static TVector CrossProduct(const TVector& A, const TVector& B)
		{
			return TVector(A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X);
		}

		// "X=1.000 Y=2.000 Z=3.000".
		FString ToString() const { return FString::Printf(TEXT("X=%3.3f Y=%3.3f Z=%3.3f"), double(X), double(Y), double(Z)); }
	};

	template <typename T>
	inline const TVector<T> TVector<T>::ZeroVector(T(0), T(0), T(0));
	template <typename T>
	inline const TVector<T> TVector<T>::OneVector(T(1), T(1), T(1));

	template <typename T>
	constexpr TVector<T> operator*(T Scale, const TVector<T>& V)
	{
		return V * Scale;
	}
}

using FVector = UE::Math::TVector<double>;
using FVector3d = UE::Math::TVector<double>;
using FVector3f = UE::Math::TVector<float>;
