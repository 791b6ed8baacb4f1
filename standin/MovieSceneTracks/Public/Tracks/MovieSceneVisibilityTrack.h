// Stand-in for the engine's Tracks/MovieSceneVisibilityTrack.h: whether a bound actor is shown.
#pragma once

#include "CoreMinimal.h"
#include "MovieSceneTrack.h"

#ifndef MOVIESCENETRACKS_API
#define MOVIESCENETRACKS_API
#endif

UCLASS()
class MOVIESCENETRACKS_API UMovieSceneVisibilityTrack : public UMovieSceneTrack
{
	GENERATED_BODY()

public:
	UMovieSceneVisibilityTrack() = default;

	FName GetTrackName() const override { return FName(TEXT("bHidden")); }

protected:
	UClass* GetStandInSectionClass() const override;
};
