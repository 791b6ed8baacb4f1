// Stand-in for the engine's Tracks/MovieScene3DTransformTrack.h: the transform of a bound actor.
#pragma once

#include "CoreMinimal.h"
#include "MovieSceneTrack.h"

#ifndef MOVIESCENETRACKS_API
#define MOVIESCENETRACKS_API
#endif

UCLASS()
class MOVIESCENETRACKS_API UMovieScene3DTransformTrack : public UMovieSceneTrack
{
	GENERATED_BODY()

public:
	UMovieScene3DTransformTrack() = default;

	FName GetTrackName() const override { return FName(TEXT("Transform")); }

protected:
	UClass* GetStandInSectionClass() const override;
};
