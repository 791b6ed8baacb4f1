// Stand-in for the engine's Tracks/MovieSceneCameraCutTrack.h: the top-level track of camera cuts.
#pragma once

#include "CoreMinimal.h"
#include "Misc/FrameNumber.h"
#include "MovieSceneObjectBindingID.h"
#include "MovieSceneTrack.h"

#ifndef MOVIESCENETRACKS_API
#define MOVIESCENETRACKS_API
#endif

class UMovieSceneCameraCutSection;

UCLASS()
class MOVIESCENETRACKS_API UMovieSceneCameraCutTrack : public UMovieSceneTrack
{
	GENERATED_BODY()

public:
	UMovieSceneCameraCutTrack() = default;

	// A cut to the camera from StartTime: it runs to the start of the next cut, else to the end of the
	// playback range; a cut that StartTime falls inside is shortened to end there.
	UMovieSceneCameraCutSection* AddNewCameraCut(const FMovieSceneObjectBindingID& CameraBindingID, FFrameNumber StartTime);

	bool SupportsMultipleRows() const override { return false; }

protected:
	UClass* GetStandInSectionClass() const override;
};
