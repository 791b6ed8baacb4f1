// Stand-in for the engine's Sections/MovieSceneEventTriggerSection.h: events fired once at their keys.
#pragma once

#include "CoreMinimal.h"
#include "Channels/MovieSceneEventChannel.h"
#include "MovieSceneSection.h"

#ifndef MOVIESCENETRACKS_API
#define MOVIESCENETRACKS_API
#endif

UCLASS()
class MOVIESCENETRACKS_API UMovieSceneEventTriggerSection : public UMovieSceneSection
{
	GENERATED_BODY()

public:
	UMovieSceneEventTriggerSection() = default;

	void StandInSaveData(FJsonObject& Data) const override;
	void StandInLoadData(const FJsonObject& Data) override;

	FMovieSceneEventChannel EventChannel;
};
