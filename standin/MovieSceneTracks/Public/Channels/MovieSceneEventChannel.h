// Stand-in for the engine's Channels/MovieSceneEventChannel.h: keyed events.
#pragma once

#include "CoreMinimal.h"
#include "Channels/MovieSceneDoubleChannel.h"
#include "Channels/MovieSceneEvent.h"
#include "Misc/FrameNumber.h"

#ifndef MOVIESCENETRACKS_API
#define MOVIESCENETRACKS_API
#endif

struct MOVIESCENETRACKS_API FMovieSceneEventChannel : public FMovieSceneChannel
{
	// The keys in time order; a key at a time that already has keys goes after them.
	struct FData
	{
		const TArray<FFrameNumber>& GetTimes() const { return Times; }
		const TArray<FMovieSceneEvent>& GetValues() const { return Values; }
		TArray<FFrameNumber> Times;
		TArray<FMovieSceneEvent> Values;
	};

	void AddKey(FFrameNumber Time, const FMovieSceneEvent& Event);
	const FData& GetData() const { return Data; }
	int32 GetNumKeys() const override { return Data.Times.Num(); }

private:
	FData Data;
};
