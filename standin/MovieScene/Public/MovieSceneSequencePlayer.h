// Stand-in for the engine's MovieSceneSequencePlayer.h: what a playback position request holds.
#pragma once

#include "CoreMinimal.h"
#include "Misc/FrameTime.h"

// Which frames a position is in: the sequence's display rate or its tick resolution.
enum class EMovieSceneTimeUnit : uint8
{
	DisplayRate,
	TickResolution,
};

enum class EMovieScenePositionType : uint8
{
	Frame,
	Time,
	MarkedFrame,
	Timecode,
};

enum class EUpdatePositionMethod : uint8
{
	Play,
	Jump,
	Scrub,
};

struct FMovieSceneSequencePlaybackParams
{
	FMovieSceneSequencePlaybackParams() = default;
	FMovieSceneSequencePlaybackParams(FFrameTime InFrame, EUpdatePositionMethod InUpdateMethod)
		: Frame(InFrame), PositionType(EMovieScenePositionType::Frame), UpdateMethod(InUpdateMethod) {}

	FFrameTime Frame;
	float Time = 0.f;
	FString MarkedFrame;
	EMovieScenePositionType PositionType = EMovieScenePositionType::Frame;
	EUpdatePositionMethod UpdateMethod = EUpdatePositionMethod::Play;
	bool bHasJumped = false;
};
