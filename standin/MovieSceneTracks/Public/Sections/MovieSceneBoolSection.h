// Stand-in for the engine's Sections/MovieSceneBoolSection.h: the section of a visibility track.
#pragma once

#include "CoreMinimal.h"
#include "MovieSceneSection.h"

#ifndef MOVIESCENETRACKS_API
#define MOVIESCENETRACKS_API
#endif

UCLASS()
class MOVIESCENETRACKS_API UMovieSceneBoolSection : public UMovieSceneSection
{
	GENERATED_BODY()

public:
	UMovieSceneBoolSection() = default;
};
