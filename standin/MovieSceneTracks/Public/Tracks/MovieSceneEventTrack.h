// Stand-in for the engine's Tracks/MovieSceneEventTrack.h: a track of trigger and repeater sections.
#pragma once

#include "CoreMinimal.h"
#include "MovieSceneTrack.h"

#ifndef MOVIESCENETRACKS_API
#define MOVIESCENETRACKS_API
#endif

UCLASS()
class MOVIESCENETRACKS_API UMovieSceneEventTrack : public UMovieSceneTrack
{
	GENERATED_BODY()

public:
	UMovieSceneEventTrack() = default;

	bool SupportsMultipleRows() const override { return true; }

	// Stand-in only: a new section of that class (trigger or repeater), added to the track.
	UMovieSceneSection* StandInAddSection(UClass* SectionClass);

protected:
	// New sections are trigger sections, as the engine's track makes them.
	UClass* GetStandInSectionClass() const override;
};
