// Stand-in for the engine's Misc/FrameTime.h: a frame number with a sub-frame in [0, 1).
#pragma once

#include "CoreTypes.h"
#include "Misc/FrameNumber.h"

struct FFrameTime
{
	constexpr FFrameTime() : FrameNumber(0), SubFrame(0.f) {}
	constexpr FFrameTime(int32 InFrameNumber) : FrameNumber(InFrameNumber), SubFrame(0.f) {}
	constexpr FFrameTime(FFrameNumber InFrameNumber) : FrameNumber(InFrameNumber), SubFrame(0.f) {}
	FFrameTime(FFrameNumber InFrameNumber, float InSubFrame) : FrameNumber(InFrameNumber), SubFrame(InSubFrame) {}

	FFrameNumber GetFrame() const { return FrameNumber; }
	float GetSubFrame() const { return SubFrame; }
	FFrameNumber FloorToFrame() const { return FrameNumber; }

	FFrameNumber FrameNumber;

private:
	float SubFrame;
};
