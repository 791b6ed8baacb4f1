// The transform, visibility and camera cut tracks and their sections.
#include "Dom/JsonObject.h"
#include "Modules/ModuleManager.h"
#include "MovieScene.h"
#include "Sections/MovieScene3DTransformSection.h"
#include "Sections/MovieSceneBoolSection.h"
#include "Sections/MovieSceneCameraCutSection.h"
#include "StandIn/Reflection.h"
#include "Tracks/MovieScene3DTransformTrack.h"
#include "Tracks/MovieSceneCameraCutTrack.h"
#include "Tracks/MovieSceneVisibilityTrack.h"

STANDIN_BEGIN_CLASS(UMovieScene3DTransformSection, UMovieSceneSection, "/Script/MovieSceneTracks")
STANDIN_END_CLASS()
STANDIN_BEGIN_CLASS(UMovieSceneBoolSection, UMovieSceneSection, "/Script/MovieSceneTracks")
STANDIN_END_CLASS()
STANDIN_BEGIN_CLASS(UMovieSceneCameraCutSection, UMovieSceneSection, "/Script/MovieSceneTracks")
STANDIN_END_CLASS()
STANDIN_BEGIN_CLASS(UMovieScene3DTransformTrack, UMovieSceneTrack, "/Script/MovieSceneTracks")
STANDIN_END_CLASS()
STANDIN_BEGIN_CLASS(UMovieSceneVisibilityTrack, UMovieSceneTrack, "/Script/MovieSceneTracks")
STANDIN_END_CLASS()
STANDIN_BEGIN_CLASS(UMovieSceneCameraCutTrack, UMovieSceneTrack, "/Script/MovieSceneTracks")
STANDIN_END_CLASS()

UMovieScene3DTransformSection::UMovieScene3DTransformSection()
{
	for (FMovieSceneDoubleChannel& Channel : Translation)
	{
		ChannelProxy.Add(Channel);
	}
	for (FMovieSceneDoubleChannel& Channel : Rotation)
	{
		ChannelProxy.Add(Channel);
	}
	for (FMovieSceneDoubleChannel& Channel : Scale)
	{
		ChannelProxy.Add(Channel);
	}
}

void UMovieSceneCameraCutSection::StandInSaveData(FJsonObject& Data) const
{
	Data.SetStringField(TEXT("camera_guid"), CameraBindingID.GetGuid().ToString());
	Data.SetNumberField(TEXT("camera_sequence_id"), CameraBindingID.GetRelativeSequenceID().GetInternalValue());
}

void UMovieSceneCameraCutSection::StandInLoadData(const FJsonObject& Data)
{
	FString GuidText;
	if (Data.TryGetStringField(TEXT("camera_guid"), GuidText))
	{
		FGuid::Parse(GuidText, CameraBindingID.Guid);
	}
	double SequenceId = 0;
	if (Data.TryGetNumberField(TEXT("camera_sequence_id"), SequenceId))
	{
		CameraBindingID.SequenceID = FMovieSceneSequenceID(static_cast<uint32>(SequenceId));
	}
}

UClass* UMovieScene3DTransformTrack::GetStandInSectionClass() const
{
	return UMovieScene3DTransformSection::StaticClass();
}

UClass* UMovieSceneVisibilityTrack::GetStandInSectionClass() const
{
	return UMovieSceneBoolSection::StaticClass();
}

UClass* UMovieSceneCameraCutTrack::GetStandInSectionClass() const
{
	return UMovieSceneCameraCutSection::StaticClass();
}

UMovieSceneCameraCutSection* UMovieSceneCameraCutTrack::AddNewCameraCut(const FMovieSceneObjectBindingID& CameraBindingID, FFrameNumber StartTime)
{
	UMovieScene* MovieScene = GetTypedOuter<UMovieScene>();
	TOptional<FFrameNumber> NextStart;
	for (UMovieSceneSection* Existing : Sections)
	{
		if (!Existing->HasStartFrame())
		{
			continue;
		}
		const FFrameNumber ExistingStart = Existing->GetInclusiveStartFrame();
		if (ExistingStart > StartTime && (!NextStart.IsSet() || ExistingStart < NextStart.GetValue()))
		{
			NextStart = ExistingStart;
		}
		else if (ExistingStart <= StartTime && Existing->GetRange().Contains(StartTime))
		{
			Existing->SetEndFrame(TRangeBound<FFrameNumber>::Exclusive(StartTime));
		}
	}
	// One frame long when nothing follows; a cut on the last frame there is stays empty rather than wrap around.
	FFrameNumber EndTime = StartTime.Value < MAX_int32 ? StartTime + 1 : StartTime;
	if (NextStart.IsSet())
	{
		EndTime = NextStart.GetValue();
	}
	else if (MovieScene && MovieScene->GetPlaybackRange().HasUpperBound() && MovieScene->GetPlaybackRange().GetUpperBoundValue() > StartTime)
	{
		EndTime = MovieScene->GetPlaybackRange().GetUpperBoundValue();
	}
	UMovieSceneCameraCutSection* Section = static_cast<UMovieSceneCameraCutSection*>(CreateNewSection());
	Section->SetRange(TRange<FFrameNumber>(StartTime, EndTime));
	Section->SetCameraBindingID(CameraBindingID);
	AddSection(*Section);
	return Section;
}

IMPLEMENT_MODULE(FDefaultModuleImpl, MovieSceneTracks)
