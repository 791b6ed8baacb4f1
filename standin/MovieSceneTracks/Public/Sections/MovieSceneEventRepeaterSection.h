// Stand-in for the engine's Sections/MovieSceneEventRepeaterSection.h: one event fired every frame of the section.
#pragma once

#include "CoreMinimal.h"
#include "Channels/MovieSceneEvent.h"
#include "MovieSceneSection.h"

#ifndef MOVIESCENETRACKS_API
#define MOVIESCENETRACKS_API
#endif

UCLASS()
class MOVIESCENETRACKS_API UMovieSceneEventRepeaterSection : public UMovieSceneSection
{
	GENERATED_BODY()

public:
	UMovieSceneEventRepeaterSection() = default;

	void StandInSaveData(FJsonObject& Data) const override;
	void StandInLoadData(const FJsonObject& Data) override;

	FMovieSceneEvent Event;
};
