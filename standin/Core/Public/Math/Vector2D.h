// Stand-in for the engine's Math/Vector2D.h: the 2-D vector (FVector2D double, FVector2f float).
#pragma once

#include "CoreTypes.h"
#include "Math/UnrealMathUtility.h"

namespace UE::Math
{
	template <typename T>
	struct TVector2
	{
		T X;
		T Y;

		static const TVector2 ZeroVector;
		static const TVector2 UnitVector;

		// Uninitialised, as the engine's default constructor.
		TVector2() = default;
		constexpr TVector2(T InX, T InY) : X(InX), Y(InY) {}
		explicit constexpr TVector2(T InF) : X(InF), Y(InF) {}

		// Between the float and double forms; explicit, as in the engine.
		template <typename FArg>
			requires(!std::is_same_v<T, FArg>)
		explicit constexpr TVector2(const TVector2<FArg>& From) : X(T(From.X)), Y(T(From.Y))
		{
		}

		constexpr TVector2 operator+(const TVector2& V) const { return TVector2(X + V.X, Y + V.Y); }
		constexpr TVector2 operator-(const TVector2& V) const { return TVector2(X - V.X, Y - V.Y); }
		constexpr TVector2 operator*(T Scale) const { return TVector2(X * Scale, Y * Scale); }
		constexpr TVector2 operator*(const TVector2& V) const { return TVector2(X * V.X, Y * V.Y); }
		constexpr TVector2 operator/(T Scale) const { return TVector2(X / Scale, Y / Scale); }
		TVector2& operator+=(const TVector2& V) { X += V.X; Y += V.Y; return *this; }
		TVector2& operator-=(const TVector2& V) { X -= V.X; Y -= V.Y; return *this; }

		constexpr bool operator==(const TVector2& V) const { return X == V.X && Y == V.Y; }
		constexpr bool operator!=(const TVector2& V) const { return !(*this == V); }
		bool Equals(const TVector2& V, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			return FMath::Abs(X - V.X) <= Tolerance && FMath::Abs(Y - V.Y) <= Tolerance;
		}

		T SizeSquared() const { return X * X + Y * Y; }
		T Size() const { return FMath::Sqrt(SizeSquared()); }
		static T DistSquared(const TVector2& A, const TVector2& B) { return (B - A).SizeSquared(); }
		static T Distance(const TVector2& A, const TVector2& B) { return (B - A).Size(); }
	};

	template <typename T>
	inline const TVector2<T> TVector2<T>::ZeroVector(T(0), T(0));
	template <typename T>
	inline const TVector2<T> TVector2<T>::UnitVector(T(1), T(1));
}

using FVector2D = UE::Math::TVector2<double>;
using FVector2f = UE::Math::TVector2<float>;
