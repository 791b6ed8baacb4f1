// Stand-in for the engine's Math/NumericLimits.h: MIN_/MAX_ constants and TNumericLimits.
#pragma once

#include "CoreTypes.h"

#include <cfloat>
#include <climits>

#define MIN_uint8 ((uint8)0x00)
#define MIN_uint16 ((uint16)0x0000)
#define MIN_uint32 ((uint32)0x00000000)
#define MIN_uint64 ((uint64)0x0000000000000000)
#define MIN_int8 ((int8)-128)
#define MIN_int16 ((int16)-32768)
#define MIN_int32 ((int32)0x80000000)
#define MIN_int64 ((int64)0x8000000000000000)

#define MAX_uint8 ((uint8)0xff)
#define MAX_uint16 ((uint16)0xffff)
#define MAX_uint32 ((uint32)0xffffffff)
#define MAX_uint64 ((uint64)0xffffffffffffffff)
#define MAX_int8 ((int8)0x7f)
#define MAX_int16 ((int16)0x7fff)
#define MAX_int32 ((int32)0x7fffffff)
#define MAX_int64 ((int64)0x7fffffffffffffff)

#define MIN_flt (1.175494351e-38F)
#define MAX_flt (3.402823466e+38F)
#define MIN_dbl (2.2250738585072014e-308)
#define MAX_dbl (1.7976931348623158e+308)

// Min() is the smallest value for integers and the smallest positive normal value for floating types;
// Lowest() is the most negative value for both, as in the engine.
template <typename NumericType>
struct TNumericLimits;

template <typename NumericType>
struct TNumericLimits<const NumericType> : public TNumericLimits<NumericType> {};

template <typename NumericType>
struct TNumericLimits<volatile NumericType> : public TNumericLimits<NumericType> {};

template <typename NumericType>
struct TNumericLimits<const volatile NumericType> : public TNumericLimits<NumericType> {};

#define STANDIN_INTEGER_LIMITS(Type, MinV, MaxV) \
	template <> \
	struct TNumericLimits<Type> \
	{ \
		typedef Type NumericType; \
		static constexpr NumericType Min() { return MinV; } \
		static constexpr NumericType Max() { return MaxV; } \
		static constexpr NumericType Lowest() { return Min(); } \
	};

STANDIN_INTEGER_LIMITS(uint8, MIN_uint8, MAX_uint8)
STANDIN_INTEGER_LIMITS(uint16, MIN_uint16, MAX_uint16)
STANDIN_INTEGER_LIMITS(uint32, MIN_uint32, MAX_uint32)
STANDIN_INTEGER_LIMITS(uint64, MIN_uint64, MAX_uint64)
STANDIN_INTEGER_LIMITS(int8, MIN_int8, MAX_int8)
STANDIN_INTEGER_LIMITS(int16, MIN_int16, MAX_int16)
STANDIN_INTEGER_LIMITS(int32, MIN_int32, MAX_int32)
STANDIN_INTEGER_LIMITS(int64, MIN_int64, MAX_int64)
// int64 is 'long long' as in the engine, so 'long' (std::int64_t, size_t's kin) needs its own entry.
STANDIN_INTEGER_LIMITS(long, LONG_MIN, LONG_MAX)
STANDIN_INTEGER_LIMITS(unsigned long, 0UL, ULONG_MAX)
STANDIN_INTEGER_LIMITS(char, (char)CHAR_MIN, (char)CHAR_MAX)
STANDIN_INTEGER_LIMITS(char16_t, (char16_t)0, (char16_t)0xffff)
STANDIN_INTEGER_LIMITS(char8_t, (char8_t)0, (char8_t)0xff)

#undef STANDIN_INTEGER_LIMITS

template <>
struct TNumericLimits<float>
{
	typedef float NumericType;
	static constexpr NumericType Min() { return MIN_flt; }
	static constexpr NumericType Max() { return MAX_flt; }
	static constexpr NumericType Lowest() { return -Max(); }
};

template <>
struct TNumericLimits<double>
{
	typedef double NumericType;
	static constexpr NumericType Min() { return MIN_dbl; }
	static constexpr NumericType Max() { return MAX_dbl; }
	static constexpr NumericType Lowest() { return -Max(); }
};

template <>
struct TNumericLimits<bool>
{
	typedef bool NumericType;
	static constexpr NumericType Min() { return false; }
	static constexpr NumericType Max() { return true; }
	static constexpr NumericType Lowest() { return false; }
};
