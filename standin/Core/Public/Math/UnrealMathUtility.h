// Stand-in for the engine's Math/UnrealMathUtility.h: FMath and the math constants.
#pragma once

#include "CoreTypes.h"
#include "Math/NumericLimits.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#define UE_PI (3.1415926535897932f)
#define UE_SMALL_NUMBER (1.e-8f)
#define UE_KINDA_SMALL_NUMBER (1.e-4f)
#define UE_BIG_NUMBER (3.4e+38f)
#define UE_EULERS_NUMBER (2.71828182845904523536f)
#define UE_GOLDEN_RATIO (1.6180339887498948482045868343656381f)
#define UE_FLOAT_NON_FRACTIONAL (8388608.f)
#define UE_DOUBLE_PI (3.141592653589793238462643383279502884197169399)
#define UE_DOUBLE_SMALL_NUMBER (1.e-8)
#define UE_DOUBLE_KINDA_SMALL_NUMBER (1.e-4)
#define UE_DOUBLE_BIG_NUMBER (3.4e+38)
#define UE_DOUBLE_EULERS_NUMBER (2.7182818284590452353602874713527)
#define UE_DOUBLE_NON_FRACTIONAL (4503599627370496.0)
#define UE_MAX_FLT (3.402823466e+38f)
#define UE_INV_PI (0.31830988618f)
#define UE_HALF_PI (1.57079632679f)
#define UE_TWO_PI (6.28318530717f)
#define UE_PI_SQUARED (9.86960440108f)
#define UE_DOUBLE_INV_PI (0.31830988618379067154)
#define UE_DOUBLE_HALF_PI (1.570796326794896619231321691639751442)
#define UE_DOUBLE_TWO_PI (6.283185307179586476925286766559005768)
#define UE_SQRT_2 (1.4142135623730950488016887242097f)
#define UE_INV_SQRT_2 (0.70710678118654752440084436210485f)
#define UE_DELTA (0.00001f)
#define UE_DOUBLE_DELTA (0.00001)
#define UE_FLOAT_NORMAL_THRESH (0.0001f)
#define UE_DOUBLE_NORMAL_THRESH (0.0001)

// The engine's older spellings, still in wide use.
#define PI UE_PI
#define SMALL_NUMBER UE_SMALL_NUMBER
#define KINDA_SMALL_NUMBER UE_KINDA_SMALL_NUMBER
#define BIG_NUMBER UE_BIG_NUMBER
#define EULERS_NUMBER UE_EULERS_NUMBER
#define INV_PI UE_INV_PI
#define HALF_PI UE_HALF_PI
#define TWO_PI UE_TWO_PI
#define DOUBLE_PI UE_DOUBLE_PI
#define DOUBLE_SMALL_NUMBER UE_DOUBLE_SMALL_NUMBER
#define DOUBLE_KINDA_SMALL_NUMBER UE_DOUBLE_KINDA_SMALL_NUMBER

struct FMath
{
	// ---- Comparison and clamping ----

	template <class T>
	static constexpr FORCEINLINE T Max(const T A, const T B)
	{
		return (B < A) ? A : B;
	}

	template <class T>
	static constexpr FORCEINLINE T Min(const T A, const T B)
	{
		return (A < B) ? A : B;
	}

	// Mixed arithmetic types promote to their common type, as the engine's mixed-type overloads do.
	template <class T, class U>
		requires(!std::is_same_v<T, U> && std::is_arithmetic_v<T> && std::is_arithmetic_v<U>)
	static constexpr FORCEINLINE std::common_type_t<T, U> Max(const T A, const U B)
	{
		using R = std::common_type_t<T, U>;
		return Max<R>(R(A), R(B));
	}

	template <class T, class U>
		requires(!std::is_same_v<T, U> && std::is_arithmetic_v<T> && std::is_arithmetic_v<U>)
	static constexpr FORCEINLINE std::common_type_t<T, U> Min(const T A, const U B)
	{
		using R = std::common_type_t<T, U>;
		return Min<R>(R(A), R(B));
	}

	template <class T>
	static constexpr FORCEINLINE T Max3(const T A, const T B, const T C)
	{
		return Max(Max(A, B), C);
	}

	template <class T>
	static constexpr FORCEINLINE T Min3(const T A, const T B, const T C)
	{
		return Min(Min(A, B), C);
	}

	template <class T>
	static constexpr FORCEINLINE T Clamp(const T X, const T MinValue, const T MaxValue)
	{
		return (X < MinValue) ? MinValue : (X < MaxValue) ? X : MaxValue;
	}

	template <class T, class U, class V>
		requires(!(std::is_same_v<T, U> && std::is_same_v<T, V>) && std::is_arithmetic_v<T> && std::is_arithmetic_v<U> && std::is_arithmetic_v<V>)
	static constexpr FORCEINLINE std::common_type_t<T, U, V> Clamp(const T X, const U MinValue, const V MaxValue)
	{
		using R = std::common_type_t<T, U, V>;
		return Clamp<R>(R(X), R(MinValue), R(MaxValue));
	}

	template <class T>
	static constexpr FORCEINLINE T Abs(const T A)
	{
		return (A < T(0)) ? -A : A;
	}

	static FORCEINLINE float Abs(const float A) { return std::fabs(A); }
	static FORCEINLINE double Abs(const double A) { return std::fabs(A); }

	template <class T>
	static constexpr FORCEINLINE T Sign(const T A)
	{
		return (A > T(0)) ? T(1) : ((A < T(0)) ? T(-1) : T(0));
	}

	template <class T>
	static constexpr FORCEINLINE T Square(const T A)
	{
		return A * A;
	}

	template <class T>
	static constexpr FORCEINLINE T Cube(const T A)
	{
		return A * A * A;
	}

	// Min <= Test < Max
	template <class T, class U>
	static constexpr FORCEINLINE bool IsWithin(const T& TestValue, const U& MinValue, const U& MaxValue)
	{
		return (TestValue >= MinValue) && (TestValue < MaxValue);
	}

	// Min <= Test <= Max
	template <class T, class U>
	static constexpr FORCEINLINE bool IsWithinInclusive(const T& TestValue, const U& MinValue, const U& MaxValue)
	{
		return (TestValue >= MinValue) && (TestValue <= MaxValue);
	}

	template <class T>
	static constexpr T Wrap(const T X, const T Min, const T Max)
	{
		const T Size = Max - Min;
		if (Size == T(0))
		{
			return Max;
		}
		T EndVal = X;
		while (EndVal < Min)
		{
			EndVal += Size;
		}
		while (EndVal > Max)
		{
			EndVal -= Size;
		}
		return EndVal;
	}

	// ---- Rounding (the engine rounds halves up, towards +infinity) ----

	static constexpr FORCEINLINE int32 TruncToInt32(float F) { return int32(F); }
	static constexpr FORCEINLINE int32 TruncToInt32(double F) { return int32(F); }
	static constexpr FORCEINLINE int64 TruncToInt64(double F) { return int64(F); }
	static constexpr FORCEINLINE int32 TruncToInt(float F) { return TruncToInt32(F); }
	static constexpr FORCEINLINE int64 TruncToInt(double F) { return TruncToInt64(F); }
	static FORCEINLINE float TruncToFloat(float F) { return std::trunc(F); }
	static FORCEINLINE double TruncToDouble(double F) { return std::trunc(F); }
	static FORCEINLINE double TruncToFloat(double F) { return std::trunc(F); }

	static FORCEINLINE int32 FloorToInt32(float F) { return int32(std::floor(F)); }
	static FORCEINLINE int32 FloorToInt32(double F) { return int32(std::floor(F)); }
	static FORCEINLINE int64 FloorToInt64(double F) { return int64(std::floor(F)); }
	static FORCEINLINE int32 FloorToInt(float F) { return FloorToInt32(F); }
	static FORCEINLINE int64 FloorToInt(double F) { return FloorToInt64(F); }
	static FORCEINLINE float FloorToFloat(float F) { return std::floor(F); }
	static FORCEINLINE double FloorToFloat(double F) { return std::floor(F); }
	static FORCEINLINE double FloorToDouble(double F) { return std::floor(F); }

	static FORCEINLINE int32 RoundToInt32(float F) { return FloorToInt32(F + 0.5f); }
	static FORCEINLINE int32 RoundToInt32(double F) { return FloorToInt32(F + 0.5); }
	static FORCEINLINE int64 RoundToInt64(double F) { return FloorToInt64(F + 0.5); }
	static FORCEINLINE int32 RoundToInt(float F) { return RoundToInt32(F); }
	static FORCEINLINE int64 RoundToInt(double F) { return RoundToInt64(F); }
	static FORCEINLINE float RoundToFloat(float F) { return FloorToFloat(F + 0.5f); }
	static FORCEINLINE double RoundToFloat(double F) { return FloorToDouble(F + 0.5); }
	static FORCEINLINE double RoundToDouble(double F) { return FloorToDouble(F + 0.5); }

	static FORCEINLINE int32 CeilToInt32(float F) { return int32(std::ceil(F)); }
	static FORCEINLINE int32 CeilToInt32(double F) { return int32(std::ceil(F)); }
	static FORCEINLINE int64 CeilToInt64(double F) { return int64(std::ceil(F)); }
	static FORCEINLINE int32 CeilToInt(float F) { return CeilToInt32(F); }
	static FORCEINLINE int64 CeilToInt(double F) { return CeilToInt64(F); }
	static FORCEINLINE float CeilToFloat(float F) { return std::ceil(F); }
	static FORCEINLINE double CeilToFloat(double F) { return std::ceil(F); }
	static FORCEINLINE double CeilToDouble(double F) { return std::ceil(F); }

	// Halves away from zero / towards zero / towards negative infinity.
	static FORCEINLINE float RoundHalfFromZero(float F) { return std::round(F); }
	static FORCEINLINE double RoundHalfFromZero(double F) { return std::round(F); }
	static FORCEINLINE float RoundHalfToZero(float F) { return (F < 0.0f) ? -std::ceil(-F - 0.5f) : std::ceil(F - 0.5f); }
	static FORCEINLINE double RoundHalfToZero(double F) { return (F < 0.0) ? -std::ceil(-F - 0.5) : std::ceil(F - 0.5); }
	static FORCEINLINE float RoundFromZero(float F) { return (F < 0.0f) ? std::floor(F) : std::ceil(F); }
	static FORCEINLINE double RoundFromZero(double F) { return (F < 0.0) ? std::floor(F) : std::ceil(F); }
	static FORCEINLINE float RoundToZero(float F) { return std::trunc(F); }
	static FORCEINLINE double RoundToZero(double F) { return std::trunc(F); }
	static FORCEINLINE float RoundToNegativeInfinity(float F) { return std::floor(F); }
	static FORCEINLINE double RoundToNegativeInfinity(double F) { return std::floor(F); }
	static FORCEINLINE float RoundToPositiveInfinity(float F) { return std::ceil(F); }
	static FORCEINLINE double RoundToPositiveInfinity(double F) { return std::ceil(F); }

	// Value - floor(Value): always in [0, 1).
	static FORCEINLINE float Frac(float Value) { return Value - FloorToFloat(Value); }
	static FORCEINLINE double Frac(double Value) { return Value - FloorToDouble(Value); }
	// Value - trunc(Value): keeps the sign of Value.
	static FORCEINLINE float Fractional(float Value) { return Value - TruncToFloat(Value); }
	static FORCEINLINE double Fractional(double Value) { return Value - TruncToDouble(Value); }

	// ---- Floating point ----

	static FORCEINLINE float Sqrt(float Value) { return std::sqrt(Value); }
	static FORCEINLINE double Sqrt(double Value) { return std::sqrt(Value); }
	static FORCEINLINE float InvSqrt(float F) { return 1.0f / std::sqrt(F); }
	static FORCEINLINE double InvSqrt(double F) { return 1.0 / std::sqrt(F); }
	static FORCEINLINE float Pow(float A, float B) { return std::pow(A, B); }
	static FORCEINLINE double Pow(double A, double B) { return std::pow(A, B); }
	template <class T, class U>
		requires(!std::is_same_v<T, U> && std::is_arithmetic_v<T> && std::is_arithmetic_v<U>)
	static FORCEINLINE double Pow(T A, U B)
	{
		return std::pow(double(A), double(B));
	}
	static FORCEINLINE float Exp(float Value) { return std::exp(Value); }
	static FORCEINLINE double Exp(double Value) { return std::exp(Value); }
	static FORCEINLINE float Exp2(float Value) { return std::exp2(Value); }
	static FORCEINLINE double Exp2(double Value) { return std::exp2(Value); }
	static FORCEINLINE float Loge(float Value) { return std::log(Value); }
	static FORCEINLINE double Loge(double Value) { return std::log(Value); }
	static FORCEINLINE float LogX(float Base, float Value) { return Loge(Value) / Loge(Base); }
	static FORCEINLINE double LogX(double Base, double Value) { return Loge(Value) / Loge(Base); }
	static FORCEINLINE float Log2(float Value) { return std::log2(Value); }
	static FORCEINLINE double Log2(double Value) { return std::log2(Value); }

	// Like fmod, but a divisor too close to zero gives 0 instead of NaN (the engine's behaviour).
	static FORCEINLINE float Fmod(float X, float Y)
	{
		const float AbsY = std::fabs(Y);
		if (AbsY <= UE_SMALL_NUMBER)
		{
			return 0.0f;
		}
		return std::fmod(X, Y);
	}
	static FORCEINLINE double Fmod(double X, double Y)
	{
		const double AbsY = std::fabs(Y);
		if (AbsY <= UE_DOUBLE_SMALL_NUMBER)
		{
			return 0.0;
		}
		return std::fmod(X, Y);
	}

	static FORCEINLINE bool IsNaN(float A) { return std::isnan(A); }
	static FORCEINLINE bool IsNaN(double A) { return std::isnan(A); }
	static FORCEINLINE bool IsFinite(float A) { return std::isfinite(A); }
	static FORCEINLINE bool IsFinite(double A) { return std::isfinite(A); }
	static FORCEINLINE bool IsNegativeOrNegativeZero(float A) { return std::signbit(A); }
	static FORCEINLINE bool IsNegativeOrNegativeZero(double A) { return std::signbit(A); }

	static FORCEINLINE bool IsNearlyEqual(float A, float B, float ErrorTolerance = UE_SMALL_NUMBER)
	{
		return Abs(A - B) <= ErrorTolerance;
	}
	static FORCEINLINE bool IsNearlyEqual(double A, double B, double ErrorTolerance = UE_DOUBLE_SMALL_NUMBER)
	{
		return Abs(A - B) <= ErrorTolerance;
	}
	template <class T, class U, class V = double>
		requires(!std::is_same_v<T, U> && std::is_arithmetic_v<T> && std::is_arithmetic_v<U>)
	static FORCEINLINE bool IsNearlyEqual(T A, U B, V ErrorTolerance = UE_DOUBLE_SMALL_NUMBER)
	{
		return Abs(double(A) - double(B)) <= double(ErrorTolerance);
	}

	static FORCEINLINE bool IsNearlyZero(float Value, float ErrorTolerance = UE_SMALL_NUMBER)
	{
		return Abs(Value) <= ErrorTolerance;
	}
	static FORCEINLINE bool IsNearlyZero(double Value, double ErrorTolerance = UE_DOUBLE_SMALL_NUMBER)
	{
		return Abs(Value) <= ErrorTolerance;
	}

	template <class T, class U>
	static constexpr FORCEINLINE T Lerp(const T& A, const T& B, const U& Alpha)
	{
		return T(A + Alpha * (B - A));
	}

	template <class T>
	static constexpr FORCEINLINE T GetRangePct(T MinValue, T MaxValue, T Value)
	{
		const T Divisor = MaxValue - MinValue;
		if (Divisor == T(0))
		{
			return (Value >= MaxValue) ? T(1) : T(0);
		}
		return (Value - MinValue) / Divisor;
	}

	template <class T>
	static FORCEINLINE T GridSnap(T Location, T Grid)
	{
		return (Grid == T(0)) ? Location : T(FloorToDouble((double(Location) + 0.5 * double(Grid)) / double(Grid)) * double(Grid));
	}

	// ---- Trigonometry ----

	static FORCEINLINE float Sin(float Value) { return std::sin(Value); }
	static FORCEINLINE double Sin(double Value) { return std::sin(Value); }
	static FORCEINLINE float Cos(float Value) { return std::cos(Value); }
	static FORCEINLINE double Cos(double Value) { return std::cos(Value); }
	static FORCEINLINE float Tan(float Value) { return std::tan(Value); }
	static FORCEINLINE double Tan(double Value) { return std::tan(Value); }
	static FORCEINLINE float Asin(float Value) { return std::asin(Clamp(Value, -1.0f, 1.0f)); }
	static FORCEINLINE double Asin(double Value) { return std::asin(Clamp(Value, -1.0, 1.0)); }
	static FORCEINLINE float Acos(float Value) { return std::acos(Clamp(Value, -1.0f, 1.0f)); }
	static FORCEINLINE double Acos(double Value) { return std::acos(Clamp(Value, -1.0, 1.0)); }
	static FORCEINLINE float Atan(float Value) { return std::atan(Value); }
	static FORCEINLINE double Atan(double Value) { return std::atan(Value); }
	static FORCEINLINE float Atan2(float Y, float X) { return std::atan2(Y, X); }
	static FORCEINLINE double Atan2(double Y, double X) { return std::atan2(Y, X); }
	static FORCEINLINE void SinCos(float* ScalarSin, float* ScalarCos, float Value)
	{
		*ScalarSin = std::sin(Value);
		*ScalarCos = std::cos(Value);
	}
	static FORCEINLINE void SinCos(double* ScalarSin, double* ScalarCos, double Value)
	{
		*ScalarSin = std::sin(Value);
		*ScalarCos = std::cos(Value);
	}

	static constexpr FORCEINLINE float DegreesToRadians(float DegVal) { return DegVal * (UE_PI / 180.f); }
	static constexpr FORCEINLINE double DegreesToRadians(double DegVal) { return DegVal * (UE_DOUBLE_PI / 180.0); }
	static constexpr FORCEINLINE float RadiansToDegrees(float RadVal) { return RadVal * (180.f / UE_PI); }
	static constexpr FORCEINLINE double RadiansToDegrees(double RadVal) { return RadVal * (180.0 / UE_DOUBLE_PI); }

	// Angle in (-180, 180].
	template <class T>
	static T UnwindDegrees(T A)
	{
		while (A > T(180))
		{
			A -= T(360);
		}
		while (A < T(-180))
		{
			A += T(360);
		}
		return A;
	}

	// Angle in (-PI, PI].
	template <class T>
	static T UnwindRadians(T A)
	{
		while (A > T(UE_DOUBLE_PI))
		{
			A -= T(UE_DOUBLE_TWO_PI);
		}
		while (A < T(-UE_DOUBLE_PI))
		{
			A += T(UE_DOUBLE_TWO_PI);
		}
		return A;
	}

	// ---- Integers and bits ----

	template <class T>
	static constexpr FORCEINLINE T DivideAndRoundUp(T Dividend, T Divisor)
	{
		return (Dividend + Divisor - 1) / Divisor;
	}

	template <class T>
	static constexpr FORCEINLINE T DivideAndRoundDown(T Dividend, T Divisor)
	{
		return Dividend / Divisor;
	}

	template <class T>
	static constexpr FORCEINLINE T DivideAndRoundNearest(T Dividend, T Divisor)
	{
		return (Dividend >= 0) ? (Dividend + Divisor / 2) / Divisor : (Dividend - Divisor / 2 + 1) / Divisor;
	}

	// True for 0 as well, like the engine's (Value & (Value - 1)) == 0.
	template <class T>
	static constexpr FORCEINLINE bool IsPowerOfTwo(T Value)
	{
		return (Value & (Value - 1)) == T(0);
	}

	static constexpr FORCEINLINE uint32 FloorLog2(uint32 Value) { return Value == 0 ? 0 : 31u - uint32(__builtin_clz(Value)); }
	static constexpr FORCEINLINE uint64 FloorLog2_64(uint64 Value) { return Value == 0 ? 0 : 63u - uint64(__builtin_clzll(Value)); }
	static constexpr FORCEINLINE uint32 CountLeadingZeros(uint32 Value) { return Value == 0 ? 32u : uint32(__builtin_clz(Value)); }
	static constexpr FORCEINLINE uint64 CountLeadingZeros64(uint64 Value) { return Value == 0 ? 64u : uint64(__builtin_clzll(Value)); }
	static constexpr FORCEINLINE uint32 CountTrailingZeros(uint32 Value) { return Value == 0 ? 32u : uint32(__builtin_ctz(Value)); }
	static constexpr FORCEINLINE uint64 CountTrailingZeros64(uint64 Value) { return Value == 0 ? 64u : uint64(__builtin_ctzll(Value)); }
	static constexpr FORCEINLINE uint32 CeilLogTwo(uint32 Arg) { return Arg <= 1 ? 0 : FloorLog2(Arg - 1) + 1; }
	static constexpr FORCEINLINE uint64 CeilLogTwo64(uint64 Arg) { return Arg <= 1 ? 0 : FloorLog2_64(Arg - 1) + 1; }
	static constexpr FORCEINLINE uint32 RoundUpToPowerOfTwo(uint32 Arg) { return 1u << CeilLogTwo(Arg); }
	static constexpr FORCEINLINE uint64 RoundUpToPowerOfTwo64(uint64 V) { return uint64(1) << CeilLogTwo64(V); }
	static constexpr FORCEINLINE int32 CountBits(uint64 Bits) { return __builtin_popcountll(Bits); }

	// ---- Random numbers from the C runtime, as the engine's global helpers use ----

	static FORCEINLINE int32 Rand() { return std::rand(); }
	static FORCEINLINE int32 Rand32() { return int32((uint32(std::rand()) << 16) ^ uint32(std::rand())); }
	static FORCEINLINE void RandInit(int32 Seed) { std::srand(uint32(Seed)); }

	// [0, 1], with 24 bits of the C runtime's value so every step is an exact float.
	static FORCEINLINE float FRand()
	{
		constexpr int32 RandMax = 0x00ffffff < RAND_MAX ? 0x00ffffff : RAND_MAX;
		return float(Rand() & RandMax) / float(RandMax);
	}

	// [0, A - 1]; 0 when A <= 0.
	static FORCEINLINE int32 RandHelper(int32 A)
	{
		return (A > 0) ? Min(TruncToInt(FRand() * float(A)), A - 1) : 0;
	}
	static FORCEINLINE int64 RandHelper64(int64 A)
	{
		return (A > 0) ? Min<int64>(TruncToInt(double(FRand()) * double(A)), A - 1) : 0;
	}

	// [Min, Max] inclusive.
	static FORCEINLINE int32 RandRange(int32 Min, int32 Max)
	{
		const int32 Range = (Max - Min) + 1;
		return Min + RandHelper(Range);
	}
	static FORCEINLINE int64 RandRange(int64 Min, int64 Max)
	{
		const int64 Range = (Max - Min) + 1;
		return Min + RandHelper64(Range);
	}
	static FORCEINLINE float RandRange(float InMin, float InMax) { return FRandRange(InMin, InMax); }
	static FORCEINLINE double RandRange(double InMin, double InMax) { return FRandRange(InMin, InMax); }
	static FORCEINLINE float FRandRange(float InMin, float InMax) { return InMin + (InMax - InMin) * FRand(); }
	static FORCEINLINE double FRandRange(double InMin, double InMax) { return InMin + (InMax - InMin) * double(FRand()); }
	static FORCEINLINE bool RandBool() { return RandRange(0, 1) == 1; }

	// The engine's seeded generator: same update as FRandomStream, fraction from the low 23 bits.
	static void SRandInit(int32 Seed);
	static int32 GetRandSeed();
	static float SRand();
};
