// Stand-in for the engine's Sections/MovieSceneCameraCutSection.h: a span during which the view goes
// through one camera binding.
#pragma once

#include "CoreMinimal.h"
#include "MovieSceneObjectBindingID.h"
#include "MovieSceneSection.h"

#ifndef MOVIESCENETRACKS_API
#define MOVIESCENETRACKS_API
#endif

UCLASS()
class MOVIESCENETRACKS_API UMovieSceneCameraCutSection : public UMovieSceneSection
{
	GENERATED_BODY()

public:
	UMovieSceneCameraCutSection() = default;

	const FMovieSceneObjectBindingID& GetCameraBindingID() const { return CameraBindingID; }
	void SetCameraBindingID(const FMovieSceneObjectBindingID& InCameraBindingID) { CameraBindingID = InCameraBindingID; }

	void StandInSaveData(FJsonObject& Data) const override;
	void StandInLoadData(const FJsonObject& Data) override;

private:
	FMovieSceneObjectBindingID CameraBindingID;
};
