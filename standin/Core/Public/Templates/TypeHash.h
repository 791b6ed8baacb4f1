// Stand-in for the engine's Templates/TypeHash.h: GetTypeHash for built-in types and the hash combiners.
#pragma once

#include "CoreTypes.h"

#include <cstring>
#include <type_traits>

// Mixes two hashes; order matters (HashCombine(A, B) != HashCombine(B, A) in general).
[[nodiscard]] inline constexpr uint32 HashCombine(uint32 A, uint32 C)
{
	uint32 B = 0x9e3779b9u;
	A += B;
	A -= B; A -= C; A ^= (C >> 13);
	B -= C; B -= A; B ^= (A << 8);
	C -= A; C -= B; C ^= (B >> 13);
	A -= B; A -= C; A ^= (C >> 12);
	B -= C; B -= A; B ^= (A << 16);
	C -= A; C -= B; C ^= (B >> 5);
	A -= B; A -= C; A ^= (C >> 3);
	B -= C; B -= A; B ^= (A << 10);
	C -= A; C -= B; C ^= (B >> 15);
	return C;
}

// Cheaper mix, fine for in-memory tables; its values may change between versions.
[[nodiscard]] inline constexpr uint32 HashCombineFast(uint32 A, uint32 B)
{
	return A ^ (B + 0x9e3779b9u + (A << 6) + (A >> 2));
}

namespace StandIn::Private
{
	[[nodiscard]] inline constexpr uint32 MixBits64(uint64 Value)
	{
		Value ^= Value >> 33;
		Value *= 0xff51afd7ed558ccdull;
		Value ^= Value >> 33;
		Value *= 0xc4ceb9fe1a85ec53ull;
		Value ^= Value >> 33;
		return static_cast<uint32>(Value);
	}
}

// Integers up to 32 bits hash to their own value; wider ones fold both halves.
template <typename T>
	requires(std::is_integral_v<T>)
[[nodiscard]] inline constexpr uint32 GetTypeHash(T Value)
{
	if constexpr (sizeof(T) <= 4)
	{
		return static_cast<uint32>(Value);
	}
	else
	{
		const uint64 Wide = static_cast<uint64>(Value);
		return static_cast<uint32>(Wide) + static_cast<uint32>(Wide >> 32) * 23u;
	}
}

template <typename T>
	requires(std::is_enum_v<T>)
[[nodiscard]] inline constexpr uint32 GetTypeHash(T Value)
{
	return GetTypeHash(static_cast<std::underlying_type_t<T>>(Value));
}

[[nodiscard]] inline uint32 GetTypeHash(float Value)
{
	if (Value == 0.0f)
	{
		Value = 0.0f; // -0 and +0 compare equal, so they must hash equal
	}
	uint32 Bits;
	std::memcpy(&Bits, &Value, sizeof(Bits));
	return Bits;
}

[[nodiscard]] inline uint32 GetTypeHash(double Value)
{
	if (Value == 0.0)
	{
		Value = 0.0;
	}
	uint64 Bits;
	std::memcpy(&Bits, &Value, sizeof(Bits));
	return GetTypeHash(Bits);
}

// Pointers are aligned, so the low bits carry little; mix them before use.
[[nodiscard]] inline uint32 PointerHash(const void* Key)
{
	return StandIn::Private::MixBits64(static_cast<uint64>(reinterpret_cast<UPTRINT>(Key)));
}

[[nodiscard]] inline uint32 PointerHash(const void* Key, uint32 C)
{
	return HashCombine(PointerHash(Key), C);
}

template <typename T>
[[nodiscard]] inline uint32 GetTypeHash(T* Value)
{
	return PointerHash(static_cast<const void*>(Value));
}

[[nodiscard]] inline uint32 GetTypeHash(std::nullptr_t)
{
	return PointerHash(nullptr);
}

// Hashes a value through whatever GetTypeHash overload argument-dependent lookup finds.
template <typename T>
[[nodiscard]] inline uint32 GetTypeHashHelper(const T& Value)
{
	return GetTypeHash(Value);
}
