// Stand-in for the engine's Containers/EnumAsByte.h: an old-style enum stored in one byte.
#pragma once

#include "CoreTypes.h"
#include "Templates/TypeHash.h"

#include <type_traits>

template <class TEnum>
class TEnumAsByte
{
public:
	using EnumType = TEnum;

	TEnumAsByte() = default;
	TEnumAsByte(TEnum InValue)
		: Value(static_cast<uint8>(InValue))
	{
	}
	explicit TEnumAsByte(int32 InValue)
		: Value(static_cast<uint8>(InValue))
	{
	}
	explicit TEnumAsByte(uint8 InValue)
		: Value(InValue)
	{
	}

	bool operator==(TEnum InValue) const { return static_cast<TEnum>(Value) == InValue; }
	bool operator==(TEnumAsByte InValue) const { return Value == InValue.Value; }
	operator TEnum() const { return static_cast<TEnum>(Value); }
	TEnum GetValue() const { return static_cast<TEnum>(Value); }
	uint8 GetIntValue() const { return Value; }

private:
	uint8 Value = 0;
};

template <class T>
uint32 GetTypeHash(const TEnumAsByte<T>& Enum)
{
	return GetTypeHash(Enum.GetIntValue());
}

template <typename T>
struct TIsTEnumAsByte : std::false_type
{
};
template <typename E>
struct TIsTEnumAsByte<TEnumAsByte<E>> : std::true_type
{
};
