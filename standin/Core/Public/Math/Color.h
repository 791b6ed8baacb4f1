// Stand-in for the engine's Math/Color.h: FLinearColor (linear float RGBA) and FColor (8-bit, stored B, G, R, A).
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Math/MathFwd.h"
#include "Math/UnrealMathUtility.h"

#ifndef CORE_API
#define CORE_API
#endif

// How 8-bit colour values map to light: linear, a 2.2 power curve or the sRGB curve.
enum class EGammaSpace : uint8
{
	Linear,
	Pow22,
	sRGB,
	Invalid,
};

struct CORE_API FLinearColor
{
	float R = 0.0f;
	float G = 0.0f;
	float B = 0.0f;
	float A = 0.0f;

	static const FLinearColor White;
	static const FLinearColor Gray;
	static const FLinearColor Black;
	static const FLinearColor Transparent;
	static const FLinearColor Red;
	static const FLinearColor Green;
	static const FLinearColor Blue;
	static const FLinearColor Yellow;

	constexpr FLinearColor() = default;
	constexpr explicit FLinearColor(EForceInit) {}
	constexpr FLinearColor(float InR, float InG, float InB, float InA = 1.0f) : R(InR), G(InG), B(InB), A(InA) {}
	// From an sRGB colour (alpha stays linear).
	explicit FLinearColor(const FColor& Color);

	static FLinearColor FromSRGBColor(const FColor& Color);

	constexpr bool operator==(const FLinearColor& C) const { return R == C.R && G == C.G && B == C.B && A == C.A; }
	constexpr bool operator!=(const FLinearColor& C) const { return !(*this == C); }
	bool Equals(const FLinearColor& C, float Tolerance = UE_KINDA_SMALL_NUMBER) const
	{
		return FMath::Abs(R - C.R) < Tolerance && FMath::Abs(G - C.G) < Tolerance && FMath::Abs(B - C.B) < Tolerance && FMath::Abs(A - C.A) < Tolerance;
	}

	// To 8-bit with the sRGB curve on R, G and B (values are clamped to 0..1 first).
	FColor ToFColorSRGB() const;
	// bSRGB picks the sRGB curve, else a straight scale.
	FColor ToFColor(const bool bSRGB) const;
	FColor QuantizeRound() const;

	// "(R=1.000000,G=0.000000,B=0.000000,A=1.000000)".
	FString ToString() const;
};

struct CORE_API FColor
{
	// Little-endian memory order, which is also the reflected member order.
	uint8 B = 0;
	uint8 G = 0;
	uint8 R = 0;
	uint8 A = 0;

	static const FColor White;
	static const FColor Black;
	static const FColor Transparent;
	static const FColor Red;
	static const FColor Green;
	static const FColor Blue;
	static const FColor Yellow;

	constexpr FColor() = default;
	constexpr explicit FColor(EForceInit) {}
	constexpr FColor(uint8 InR, uint8 InG, uint8 InB, uint8 InA = 255) : B(InB), G(InG), R(InR), A(InA) {}
	explicit FColor(uint32 InColor)
	{
		B = (uint8)(InColor & 0xFF);
		G = (uint8)((InColor >> 8) & 0xFF);
		R = (uint8)((InColor >> 16) & 0xFF);
		A = (uint8)((InColor >> 24) & 0xFF);
	}

	constexpr bool operator==(const FColor& C) const { return R == C.R && G == C.G && B == C.B && A == C.A; }
	constexpr bool operator!=(const FColor& C) const { return !(*this == C); }
	uint32 ToPackedARGB() const { return ((uint32)A << 24) | ((uint32)R << 16) | ((uint32)G << 8) | (uint32)B; }
	uint32 DWColor() const { return ToPackedARGB(); }

	// Each byte scaled to 0..1, without the sRGB curve.
	FLinearColor ReinterpretAsLinear() const { return FLinearColor(R / 255.f, G / 255.f, B / 255.f, A / 255.f); }
	// "RRGGBBAA" in upper-case hex.
	FString ToHex() const;
	// "(R=255,G=0,B=0,A=255)".
	FString ToString() const;
};

inline uint32 GetTypeHash(const FColor& Color)
{
	return Color.DWColor();
}
