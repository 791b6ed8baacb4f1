// Stand-in for the engine's Math/Vector.h: TVector, a 3D vector (FVector in double, FVector3f in float).
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Math/MathFwd.h"
#include "Math/UnrealMathUtility.h"
#include "Templates/TypeHash.h"

namespace UE::Math
{
	template <typename T>
	struct TVector
	{
		using FReal = T;

		T X = 0;
		T Y = 0;
		T Z = 0;

		static const TVector ZeroVector;
		static const TVector OneVector;
		static const TVector UpVector;
		static const TVector ForwardVector;
		static const TVector RightVector;

		constexpr TVector() = default;
		constexpr explicit TVector(T InF) : X(InF), Y(InF), Z(InF) {}
		constexpr TVector(T InX, T InY, T InZ) : X(InX), Y(InY), Z(InZ) {}
		constexpr explicit TVector(EForceInit) {}
		template <typename U>
			requires(!std::is_same_v<T, U>)
		constexpr explicit TVector(const TVector<U>& Other) : X((T)Other.X), Y((T)Other.Y), Z((T)Other.Z)
		{
		}

		constexpr TVector operator+(const TVector& V) const { return TVector(X + V.X, Y + V.Y, Z + V.Z); }
		constexpr TVector operator-(const TVector& V) const { return TVector(X - V.X, Y - V.Y, Z - V.Z); }
		constexpr TVector operator*(const TVector& V) const { return TVector(X * V.X, Y * V.Y, Z * V.Z); }
		constexpr TVector operator/(const TVector& V) const { return TVector(X / V.X, Y / V.Y, Z / V.Z); }
		constexpr TVector operator*(T Scale) const { return TVector(X * Scale, Y * Scale, Z * Scale); }
		constexpr TVector operator/(T Scale) const { return TVector(X / Scale, Y / Scale, Z / Scale); }
		constexpr TVector operator-() const { return TVector(-X, -Y, -Z); }
		TVector& operator+=(const TVector& V) { X += V.X; Y += V.Y; Z += V.Z; return *this; }
		TVector& operator-=(const TVector& V) { X -= V.X; Y -= V.Y; Z -= V.Z; return *this; }
		TVector& operator*=(T Scale) { X *= Scale; Y *= Scale; Z *= Scale; return *this; }
		constexpr bool operator==(const TVector& V) const { return X == V.X && Y == V.Y && Z == V.Z; }
		constexpr bool operator!=(const TVector& V) const { return !(*this == V); }
		// Dot product.
		constexpr T operator|(const TVector& V) const { return X * V.X + Y * V.Y + Z * V.Z; }
		// Cross product.
		constexpr TVector operator^(const TVector& V) const { return TVector(Y * V.Z - Z * V.Y, Z * V.X - X * V.Z, X * V.Y - Y * V.X); }
		T& operator[](int32 Index) { return Index == 0 ? X : (Index == 1 ? Y : Z); }
		T operator[](int32 Index) const { return Index == 0 ? X : (Index == 1 ? Y : Z); }

		static constexpr T DotProduct(const TVector& A, const TVector& B) { return A | B; }
		static constexpr TVector CrossProduct(const TVector& A, const TVector& B) { return A ^ B; }
		static T Dist(const TVector& A, const TVector& B) { return (A - B).Size(); }
		static T DistSquared(const TVector& A, const TVector& B) { return (A - B) | (A - B); }

		void Set(T InX, T InY, T InZ) { X = InX; Y = InY; Z = InZ; }
		T Size() const { return FMath::Sqrt(SizeSquared()); }
		constexpr T SizeSquared() const { return X * X + Y * Y + Z * Z; }
		bool IsZero() const { return X == 0 && Y == 0 && Z == 0; }
		bool IsNearlyZero(T Tolerance = (T)UE_KINDA_SMALL_NUMBER) const
		{
			return FMath::Abs(X) <= Tolerance && FMath::Abs(Y) <= Tolerance && FMath::Abs(Z) <= Tolerance;
		}
		bool Equals(const TVector& V, T Tolerance = (T)UE_KINDA_SMALL_NUMBER) const
		{
			return FMath::Abs(X - V.X) <= Tolerance && FMath::Abs(Y - V.Y) <= Tolerance && FMath::Abs(Z - V.Z) <= Tolerance;
		}
		TVector GetSafeNormal(T Tolerance = (T)UE_SMALL_NUMBER) const
		{
			const T Squared = SizeSquared();
			return Squared <= Tolerance ? TVector() : *this * (T(1) / FMath::Sqrt(Squared));
		}

		// "X=1.000 Y=2.000 Z=3.000".
		FString ToString() const { return FString::Printf(TEXT("X=%3.3f Y=%3.3f Z=%3.3f"), (double)X, (double)Y, (double)Z); }
	};

	template <typename T> const TVector<T> TVector<T>::ZeroVector(0, 0, 0);
	template <typename T> const TVector<T> TVector<T>::OneVector(1, 1, 1);
	template <typename T> const TVector<T> TVector<T>::UpVector(0, 0, 1);
	template <typename T> const TVector<T> TVector<T>::ForwardVector(1, 0, 0);
	template <typename T> const TVector<T> TVector<T>::RightVector(0, 1, 0);

	template <typename T>
	constexpr TVector<T> operator*(T Scale, const TVector<T>& V)
	{
		return V * Scale;
	}

	template <typename T>
	uint32 GetTypeHash(const TVector<T>& V)
	{
		return HashCombine(HashCombine(::GetTypeHash(V.X), ::GetTypeHash(V.Y)), ::GetTypeHash(V.Z));
	}
}
