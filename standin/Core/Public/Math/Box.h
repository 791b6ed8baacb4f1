// Stand-in for the engine's Math/Box.h: TBox, an axis-aligned box with a validity flag (FBox in double).
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Math/MathFwd.h"
#include "Math/Vector.h"

namespace UE::Math
{
	template <typename T>
	struct TBox
	{
		using FReal = T;

		TVector<T> Min;
		TVector<T> Max;
		// 1 once the box holds something.
		uint8 IsValid = 0;

		constexpr TBox() = default;
		constexpr explicit TBox(EForceInit) {}
		constexpr TBox(const TVector<T>& InMin, const TVector<T>& InMax) : Min(InMin), Max(InMax), IsValid(1) {}
		template <typename U>
			requires(!std::is_same_v<T, U>)
		constexpr explicit TBox(const TBox<U>& Other) : Min(TVector<T>(Other.Min)), Max(TVector<T>(Other.Max)), IsValid(Other.IsValid)
		{
		}

		bool operator==(const TBox& Other) const { return Min == Other.Min && Max == Other.Max && IsValid == Other.IsValid; }
		bool operator!=(const TBox& Other) const { return !(*this == Other); }
		// Grows the box to hold the point.
		TBox& operator+=(const TVector<T>& Point)
		{
			if (IsValid)
			{
				Min = TVector<T>(FMath::Min(Min.X, Point.X), FMath::Min(Min.Y, Point.Y), FMath::Min(Min.Z, Point.Z));
				Max = TVector<T>(FMath::Max(Max.X, Point.X), FMath::Max(Max.Y, Point.Y), FMath::Max(Max.Z, Point.Z));
			}
			else
			{
				Min = Max = Point;
				IsValid = 1;
			}
			return *this;
		}

		TVector<T> GetCenter() const { return (Min + Max) * T(0.5); }
		TVector<T> GetExtent() const { return (Max - Min) * T(0.5); }
		TVector<T> GetSize() const { return Max - Min; }
		bool IsInside(const TVector<T>& P) const
		{
			return P.X > Min.X && P.X < Max.X && P.Y > Min.Y && P.Y < Max.Y && P.Z > Min.Z && P.Z < Max.Z;
		}

		// "IsValid=true, Min=(X=... Y=... Z=...), Max=(...)".
		FString ToString() const
		{
			return FString::Printf(TEXT("IsValid=%s, Min=(%s), Max=(%s)"), IsValid ? TEXT("true") : TEXT("false"), *Min.ToString(), *Max.ToString());
		}
	};
}
