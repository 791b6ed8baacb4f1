// Stand-in for the engine's MovieSceneSection.h: a span of a track with its channels.
#pragma once

#include "CoreMinimal.h"
#include "Channels/MovieSceneChannelProxy.h"
#include "Math/Range.h"
#include "Misc/FrameNumber.h"
#include "UObject/Object.h"

#ifndef MOVIESCENE_API
#define MOVIESCENE_API
#endif

class FJsonObject;

UCLASS(Abstract)
class MOVIESCENE_API UMovieSceneSection : public UObject
{
	GENERATED_BODY()

public:
	UMovieSceneSection() = default;

	TRange<FFrameNumber> GetRange() const { return SectionRange; }
	void SetRange(const TRange<FFrameNumber>& NewRange) { SectionRange = NewRange; }
	bool HasStartFrame() const { return SectionRange.GetLowerBound().IsClosed(); }
	bool HasEndFrame() const { return SectionRange.GetUpperBound().IsClosed(); }
	FFrameNumber GetInclusiveStartFrame() const;
	FFrameNumber GetExclusiveEndFrame() const;
	void SetStartFrame(TRangeBound<FFrameNumber> NewStartFrame) { SectionRange.SetLowerBound(NewStartFrame); }
	void SetEndFrame(TRangeBound<FFrameNumber> NewEndFrame) { SectionRange.SetUpperBound(NewEndFrame); }

	FMovieSceneChannelProxy& GetChannelProxy() const { return const_cast<FMovieSceneChannelProxy&>(ChannelProxy); }

	// Stand-in only: what a section keeps beside its range when its sequence is saved.
	virtual void StandInSaveData(FJsonObject& Data) const;
	virtual void StandInLoadData(const FJsonObject& Data);

protected:
	FMovieSceneChannelProxy ChannelProxy;

private:
	TRange<FFrameNumber> SectionRange = TRange<FFrameNumber>::All();
};
