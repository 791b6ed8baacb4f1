// Stand-in for the engine's Misc/FrameRate.h: a frame rate as a fraction of frames per second.
#pragma once

#include "CoreTypes.h"
#include "Misc/FrameTime.h"

struct FFrameRate
{
	constexpr FFrameRate() : Numerator(60000), Denominator(1) {}
	constexpr FFrameRate(uint32 InNumerator, uint32 InDenominator) : Numerator(int32(InNumerator)), Denominator(int32(InDenominator)) {}

	double AsDecimal() const { return double(Numerator) / double(Denominator); }
	bool IsValid() const { return Denominator > 0; }

	friend bool operator==(const FFrameRate& A, const FFrameRate& B) { return A.Numerator == B.Numerator && A.Denominator == B.Denominator; }
	friend bool operator!=(const FFrameRate& A, const FFrameRate& B) { return !(A == B); }

	int32 Numerator;
	int32 Denominator;
};
