// Stand-in for the engine's InputActionValue.h: the value an input action carries (a bool or one to three axes).
#pragma once

#include "CoreMinimal.h"
#include "Math/Vector.h"
#include "Math/Vector2D.h"

enum class EInputActionValueType : uint8
{
	Boolean,
	Axis1D,
	Axis2D,
	Axis3D,
};

struct FInputActionValue
{
	FInputActionValue() = default;
	FInputActionValue(bool bInValue) : Value(bInValue ? 1.0 : 0.0, 0.0, 0.0), ValueType(EInputActionValueType::Boolean) {}
	FInputActionValue(float InValue) : Value(InValue, 0.0, 0.0), ValueType(EInputActionValueType::Axis1D) {}
	FInputActionValue(const FVector2D& InValue) : Value(InValue.X, InValue.Y, 0.0), ValueType(EInputActionValueType::Axis2D) {}
	FInputActionValue(const FVector& InValue) : Value(InValue), ValueType(EInputActionValueType::Axis3D) {}
	FInputActionValue(EInputActionValueType InValueType, FVector InValue) : Value(InValue), ValueType(InValueType)
	{
		if (ValueType != EInputActionValueType::Axis3D)
		{
			Value.Z = 0.0;
			if (ValueType != EInputActionValueType::Axis2D)
			{
				Value.Y = 0.0;
			}
		}
	}

	EInputActionValueType GetValueType() const { return ValueType; }
	double GetMagnitudeSq() const { return Value.X * Value.X + Value.Y * Value.Y + Value.Z * Value.Z; }
	bool IsNonZero(float Tolerance = UE_KINDA_SMALL_NUMBER) const { return GetMagnitudeSq() >= double(Tolerance) * double(Tolerance); }

	template <typename T>
	T Get() const;

private:
	FVector Value = FVector(0.0, 0.0, 0.0);
	EInputActionValueType ValueType = EInputActionValueType::Boolean;
};

template <> inline bool FInputActionValue::Get<bool>() const { return IsNonZero(); }
template <> inline float FInputActionValue::Get<float>() const { return float(Value.X); }
template <> inline FVector2D FInputActionValue::Get<FVector2D>() const { return FVector2D(Value.X, Value.Y); }
template <> inline FVector FInputActionValue::Get<FVector>() const { return Value; }
