// Stand-in for the engine's Math/Vector2D.h: TVector2, a 2D vector (FVector2D in double, FVector2f in float).
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Math/MathFwd.h"
#include "Math/UnrealMathUtility.h"

namespace UE::Math
{
	template <typename T>
	struct TVector2
	{
		using FReal = T;

		T X = 0;
		T Y = 0;

		static const TVector2 ZeroVector;
		static const TVector2 UnitVector;

		constexpr TVector2() = default;
		constexpr explicit TVector2(T InF) : X(InF), Y(InF) {}
		constexpr TVector2(T InX, T InY) : X(InX), Y(InY) {}
		constexpr explicit TVector2(EForceInit) {}
		template <typename U>
			requires(!std::is_same_v<T, U>)
		constexpr explicit TVector2(const TVector2<U>& Other) : X((T)Other.X), Y((T)Other.Y)
		{
		}

		constexpr TVector2 operator+(const TVector2& V) const { return TVector2(X + V.X, Y + V.Y); }
		constexpr TVector2 operator-(const TVector2& V) const { return TVector2(X - V.X, Y - V.Y); }
		constexpr TVector2 operator*(T Scale) const { return TVector2(X * Scale, Y * Scale); }
		constexpr TVector2 operator*(const TVector2& V) const { return TVector2(X * V.X, Y * V.Y); }
		constexpr TVector2 operator/(T Scale) const { return TVector2(X / Scale, Y / Scale); }
		TVector2& operator+=(const TVector2& V) { X += V.X; Y += V.Y; return *this; }
		TVector2& operator-=(const TVector2& V) { X -= V.X; Y -= V.Y; return *this; }
		T SizeSquared() const { return X * X + Y * Y; }
		static T DistSquared(const TVector2& A, const TVector2& B) { return (B - A).SizeSquared(); }
		static T Distance(const TVector2& A, const TVector2& B) { return (B - A).Size(); }
		constexpr bool operator==(const TVector2& V) const { return X == V.X && Y == V.Y; }
		constexpr bool operator!=(const TVector2& V) const { return !(*this == V); }
		T Size() const { return FMath::Sqrt(X * X + Y * Y); }
		bool IsZero() const { return X == 0 && Y == 0; }
		bool Equals(const TVector2& V, T Tolerance = (T)UE_KINDA_SMALL_NUMBER) const
		{
			return FMath::Abs(X - V.X) <= Tolerance && FMath::Abs(Y - V.Y) <= Tolerance;
		}

		// "X=1.000 Y=2.000".
		FString ToString() const { return FString::Printf(TEXT("X=%3.3f Y=%3.3f"), (double)X, (double)Y); }
	};

	template <typename T> const TVector2<T> TVector2<T>::ZeroVector(0, 0);
	template <typename T> const TVector2<T> TVector2<T>::UnitVector(1, 1);
}
