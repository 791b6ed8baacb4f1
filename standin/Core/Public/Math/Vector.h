// Stand-in for the engine's Math/Vector.h: the 3-D vector (FVector is the double form).
#pragma once

#include "CoreTypes.h"
#include "Math/UnrealMathUtility.h"

namespace UE::Math
{
	template <typename T>
	struct TVector
	{
		T X;
		T Y;
		T Z;

		static const TVector ZeroVector;
		static const TVector OneVector;

		// Uninitialised, as the engine's default constructor.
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
	};

	template <typename T>
	inline const TVector<T> TVector<T>::ZeroVector(T(0), T(0), T(0));
	template <typename T>
	inline const TVector<T> TVector<T>::OneVector(T(1), T(1), T(1));
}

using FVector = UE::Math::TVector<double>;
using FVector3d = UE::Math::TVector<double>;
using FVector3f = UE::Math::TVector<float>;
