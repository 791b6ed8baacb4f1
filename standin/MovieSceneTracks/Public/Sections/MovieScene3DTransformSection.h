// Stand-in for the engine's Sections/MovieScene3DTransformSection.h: nine double channels, location X/Y/Z,
// rotation roll/pitch/yaw (degrees) and scale X/Y/Z, in that channel order.
#pragma once

#include "CoreMinimal.h"
#include "Channels/MovieSceneDoubleChannel.h"
#include "MovieSceneSection.h"

#ifndef MOVIESCENETRACKS_API
#define MOVIESCENETRACKS_API
#endif

UCLASS()
class MOVIESCENETRACKS_API UMovieScene3DTransformSection : public UMovieSceneSection
{
	GENERATED_BODY()

public:
	UMovieScene3DTransformSection();

private:
	FMovieSceneDoubleChannel Translation[3];
	FMovieSceneDoubleChannel Rotation[3];
	FMovieSceneDoubleChannel Scale[3];
};
