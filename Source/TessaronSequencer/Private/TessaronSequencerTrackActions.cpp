/*
 * Edits Level Sequence assets on request: binds actors, adds tracks, keys transforms and adds
 * camera cuts. Each handler checks its params, loads the sequence, resolves an actor label to a
 * binding guid where one is needed, and then finds or creates what it edits. The two timed
 * handlers share OpenTimedCall for that opening part. Errors use the JSON-RPC codes: -32602 for
 * params the caller must correct, -32603 for work that failed afterwards.
 */
#include "TessaronSequencerActions.h"

#include "Channels/MovieSceneChannelProxy.h"
#include "Channels/MovieSceneDoubleChannel.h"
#include "Components/SceneComponent.h"
#include "GameFramework/Actor.h"
#include "LevelSequence.h"
#include "MovieScene.h"
#include "MovieSceneObjectBindingID.h"
#include "Sections/MovieScene3DTransformSection.h"
#include "Sections/MovieSceneCameraCutSection.h"
#include "TessaronSequencerCalls.h"
#include "TessaronSequencerGuids.h"
#include "Tracks/MovieScene3DTransformTrack.h"
#include "Tracks/MovieSceneCameraCutTrack.h"
#include "Tracks/MovieSceneVisibilityTrack.h"

namespace TessaronSequencerTracks
{
	FTessaronActionResult Error(const FString& Message, int32 Code)
	{
		return FTessaronActionResult::Error(Message, Code);
	}

	// An absent field gives an empty string, so callers test IsEmpty and treat missing and empty
	// alike. Params is dereferenced here and must have been checked before.
	FString ReadString(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name)
	{
		FString Value;
		Params->TryGetStringField(Name, Value);
		return Value;
	}

	// Searches without a binding guid, because camera cuts belong to the sequence as a whole and
	// not to one actor.
	UMovieSceneCameraCutTrack* FindCameraCutTrack(UMovieScene& MovieScene)
	{
		return Cast<UMovieSceneCameraCutTrack>(MovieScene.FindTrack(UMovieSceneCameraCutTrack::StaticClass()));
	}

	// The bound track classes add_track accepts, by lower-case name.
	UClass* BoundTrackClass(const FString& LowerType)
	{
		if (LowerType == TEXT("transform"))
		{
			return UMovieScene3DTransformTrack::StaticClass();
		}
		if (LowerType == TEXT("visibility"))
		{
			return UMovieSceneVisibilityTrack::StaticClass();
		}
		// Null tells HandleAddTrack to refuse the type. camera_cut is not listed here because that
		// handler deals with it earlier, without a binding.
		return nullptr;
	}

	bool SectionContains(const UMovieSceneSection& Section, FFrameNumber Frame)
	{
		// Section ranges normally include their start and exclude their end: a section from 0 to
		// 240 contains frame 239 but not 240.
		return Section.GetRange().Contains(Frame);
	}

	TArray<TSharedPtr<FJsonValue>> Triple(double X, double Y, double Z)
	{
		return {MakeShared<FJsonValueNumber>(X), MakeShared<FJsonValueNumber>(Y), MakeShared<FJsonValueNumber>(Z)};
	}

	// What add_keyframe and add_camera_cut open with: the sequence, the labelled actor's binding and the time.
	struct FTimedCall
	{
		// These fields can be relied on only after OpenTimedCall returned true; a failed call may
		// leave some of them filled. The pointers are borrowed, and the struct owns none of the
		// objects.
		ULevelSequence* Sequence = nullptr;
		UMovieScene* MovieScene = nullptr;
		AActor* Actor = nullptr;
		FGuid Guid;
		// Stays 0.0 when the call has no "time", which places the key or cut at zero seconds.
		double Time = 0.0;
	};

	// Checks the params, then loads the sequence, then binds the actor, and stops at the first
	// failure with OutError set. The caller supplies the label's field name and the two messages,
	// so add_keyframe can speak of an actor and add_camera_cut of a camera.
	bool OpenTimedCall(const TSharedPtr<FJsonObject>& Params, const TCHAR* LabelKey, const TCHAR* RequiredMessage, const TCHAR* NotFoundFormat,
		FTimedCall& Out, FTessaronActionResult& OutError)
	{
		if (!Params.IsValid())
		{
			OutError = Error(TEXT("Missing params"), -32602);
			return false;
		}
		const FString SequencePath = ReadString(Params, TEXT("sequence_path"));
		const FString Label = ReadString(Params, LabelKey);
		Params->TryGetNumberField(TEXT("time"), Out.Time);
		if (SequencePath.IsEmpty() || Label.IsEmpty())
		{
			OutError = Error(RequiredMessage, -32602);
			return false;
		}
		// The short circuit matters: Out.Sequence is dereferenced only once the load has
		// succeeded, and OutError keeps the message of the step that failed.
		return TessaronSequencer::LoadSequenceWithScene(SequencePath, Out.Sequence, Out.MovieScene, OutError)
			&& TessaronSequencer::BindActorByLabel(*Out.Sequence, Label, NotFoundFormat, Out.Guid, OutError, &Out.Actor);
	}
}

// Looks for an existing binding before asking FindOrAddPossessable for one, since that call alone
// would not tell the reply whether the binding is new.
FTessaronActionResult FTessaronSequencerActions::HandleAddBinding(const TSharedPtr<FJsonObject>& Params)
{
	if (!Params.IsValid())
	{
		return TessaronSequencerTracks::Error(TEXT("Missing params"), -32602);
	}
	FString SequencePath, ActorName;
	if (!Params->TryGetStringField(TEXT("sequence_path"), SequencePath))
	{
		return TessaronSequencerTracks::Error(TEXT("Missing 'sequence_path'"), -32602);
	}
	if (!Params->TryGetStringField(TEXT("actor_name"), ActorName))
	{
		return TessaronSequencerTracks::Error(TEXT("Missing 'actor_name'"), -32602);
	}
	FString Error;
	ULevelSequence* Sequence = LoadSequence(SequencePath, Error);
	if (!Sequence)
	{
		return TessaronSequencerTracks::Error(Error, -32603);
	}
	AActor* Actor = FindActorByLabel(ActorName);
	if (!Actor)
	{
		return TessaronSequencerTracks::Error(FString::Printf(TEXT("Actor not found: %s"), *ActorName), -32603);
	}
	FGuid Guid;
	bool bExisted = false;
	// The lookup needs the actor's world as its context. Without a movie scene or a world it is
	// skipped, and FindOrAddPossessable below decides the outcome.
	if (Sequence->GetMovieScene() && Actor->GetWorld())
	{
		Guid = Sequence->FindBindingFromObject(Actor, Actor->GetWorld());
		bExisted = Guid.IsValid();
	}
	if (!bExisted)
	{
		Guid = FindOrAddPossessable(Sequence, Actor, Error);
		if (!Guid.IsValid())
		{
			// Error may still be empty here, so a general message stands in for it.
			return TessaronSequencerTracks::Error(Error.IsEmpty() ? FString(TEXT("Failed to add binding")) : Error, -32603);
		}
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("binding_guid"), TessaronSequencer::GuidText(Guid));
	Result->SetStringField(TEXT("actor"), ActorName);
	Result->SetBoolField(TEXT("already_existed"), bExisted);
	return FTessaronActionResult::Success(Result);
}

// Takes one of two paths: camera_cut adds a track to the sequence itself and ignores actor_name,
// while the other types need an actor and put the track under its binding. Repeating a call adds
// no second track and reports already_existed as true.
FTessaronActionResult FTessaronSequencerActions::HandleAddTrack(const TSharedPtr<FJsonObject>& Params)
{
	if (!Params.IsValid())
	{
		return TessaronSequencerTracks::Error(TEXT("Missing params"), -32602);
	}
	const FString SequencePath = TessaronSequencerTracks::ReadString(Params, TEXT("sequence_path"));
	const FString ActorName = TessaronSequencerTracks::ReadString(Params, TEXT("actor_name"));
	const FString TrackType = TessaronSequencerTracks::ReadString(Params, TEXT("track_type"));
	if (SequencePath.IsEmpty() || TrackType.IsEmpty())
	{
		return TessaronSequencerTracks::Error(TEXT("sequence_path and track_type are required"), -32602);
	}
	ULevelSequence* Sequence = nullptr;
	UMovieScene* MovieScene = nullptr;
	FTessaronActionResult Failure;
	if (!TessaronSequencer::LoadSequenceWithScene(SequencePath, Sequence, MovieScene, Failure))
	{
		return Failure;
	}
	const FString LowerType = TrackType.ToLower();
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("track_type"), LowerType);

	// Handled before the actor_name check, because this type must work without an actor.
	if (LowerType == TEXT("camera_cut"))
	{
		bool bExisted = TessaronSequencerTracks::FindCameraCutTrack(*MovieScene) != nullptr;
		if (!bExisted && !Cast<UMovieSceneCameraCutTrack>(MovieScene->AddTrack(UMovieSceneCameraCutTrack::StaticClass())))
		{
			return TessaronSequencerTracks::Error(TEXT("Failed to add camera cut master track"), -32603);
		}
		Sequence->MarkPackageDirty();
		Result->SetStringField(TEXT("track_kind"), TEXT("master"));
		Result->SetBoolField(TEXT("already_existed"), bExisted);
		return FTessaronActionResult::Success(Result);
	}

	if (ActorName.IsEmpty())
	{
		return TessaronSequencerTracks::Error(TEXT("actor_name is required for this track_type"), -32602);
	}
	// The type is checked before anything is bound, so a refused call leaves the sequence as it was.
	UClass* TrackClass = TessaronSequencerTracks::BoundTrackClass(LowerType);
	if (!TrackClass)
	{
		return TessaronSequencerTracks::Error(
			FString::Printf(TEXT("Unsupported track_type: %s. Supported: transform, visibility, camera_cut."), *TrackType), -32602);
	}
	FGuid Guid;
	if (!TessaronSequencer::BindActorByLabel(*Sequence, ActorName, TEXT("Actor not found: %s"), Guid, Failure))
	{
		return Failure;
	}
	// NAME_None matches a track of this class under any name, so a renamed track on the binding is
	// found too.
	bool bExisted = MovieScene->FindTrack(TrackClass, Guid, NAME_None) != nullptr;
	if (!bExisted)
	{
		UMovieSceneTrack* Track = MovieScene->AddTrack(TrackClass, Guid);
		if (!Track || !Track->IsA(TrackClass))
		{
			return TessaronSequencerTracks::Error(TEXT("Failed to create track"), -32603);
		}
	}
	Sequence->MarkPackageDirty();
	Result->SetBoolField(TEXT("already_existed"), bExisted);
	Result->SetStringField(TEXT("binding_guid"), TessaronSequencer::GuidText(Guid));
	Result->SetStringField(TEXT("track_kind"), TEXT("bound"));
	return FTessaronActionResult::Success(Result);
}

// Keys the actor's present transform at the given time, creating the transform track and a section
// when they are missing. The params carry only the time: to animate, a caller places the actor,
// adds a key, moves the actor and adds the next one.
FTessaronActionResult FTessaronSequencerActions::HandleAddKeyframe(const TSharedPtr<FJsonObject>& Params)
{
	TessaronSequencerTracks::FTimedCall Call;
	FTessaronActionResult Failure;
	if (!TessaronSequencerTracks::OpenTimedCall(Params, TEXT("actor_name"), TEXT("sequence_path and actor_name are required"), TEXT("Actor not found: %s"),
			Call, Failure))
	{
		return Failure;
	}
	ULevelSequence* Sequence = Call.Sequence;
	UMovieScene* MovieScene = Call.MovieScene;
	AActor* Actor = Call.Actor;
	const FGuid Guid = Call.Guid;
	const double Time = Call.Time;
	UMovieScene3DTransformTrack* Track = MovieScene->FindTrack<UMovieScene3DTransformTrack>(Guid);
	if (!Track)
	{
		Track = Cast<UMovieScene3DTransformTrack>(MovieScene->AddTrack(UMovieScene3DTransformTrack::StaticClass(), Guid));
	}
	if (!Track)
	{
		return TessaronSequencerTracks::Error(TEXT("Failed to find or add transform track"), -32603);
	}
	// Movie scene data is stored in ticks, not display frames. At a tick resolution of 24000 per
	// second, 1.5 seconds becomes frame 36000, whatever the display rate is.
	const FFrameNumber Frame = SecondsToTickFrame(Time, MovieScene->GetTickResolution());

	UMovieScene3DTransformSection* Section = nullptr;
	// Where sections overlap, the first one in the track's list that contains the frame receives
	// the key.
	for (UMovieSceneSection* Candidate : Track->GetAllSections())
	{
		UMovieScene3DTransformSection* TransformSection = Cast<UMovieScene3DTransformSection>(Candidate);
		if (TransformSection && TessaronSequencerTracks::SectionContains(*TransformSection, Frame))
		{
			Section = TransformSection;
			break;
		}
	}
	if (!Section)
	{
		Section = Cast<UMovieScene3DTransformSection>(Track->CreateNewSection());
		if (!Section)
		{
			return TessaronSequencerTracks::Error(TEXT("Failed to create transform section"), -32603);
		}
		// CreateNewSection only builds the section. It takes the playback range here and becomes
		// part of the track through AddSection.
		Section->SetRange(MovieScene->GetPlaybackRange());
		Track->AddSection(*Section);
	}

	const USceneComponent* Root = Actor->GetRootComponent();
	// An actor without a root component is keyed with identity: location 0, rotation 0, scale 1.
	const FTransform Transform = Root ? Root->GetComponentTransform() : FTransform::Identity;
	const FVector Location = Transform.GetLocation();
	const FRotator Rotation = Transform.GetRotation().Rotator();
	const FVector Scale = Transform.GetScale3D();

	const TArrayView<FMovieSceneDoubleChannel*> Channels = Section->GetChannelProxy().GetChannels<FMovieSceneDoubleChannel>();
	// The loop below indexes nine channels without further checks, so a shorter list has to be
	// refused here.
	if (Channels.Num() < 9)
	{
		return TessaronSequencerTracks::Error(FString::Printf(TEXT("Unexpected channel count on transform section: %d"), Channels.Num()), -32603);
	}
	// The order must follow the section's channels: location X, Y, Z, then rotation about X, Y, Z,
	// which is roll, pitch, yaw, then scale. An actor at height 50 turned to yaw 90 gives
	// Values[2] = 50 and Values[5] = 90. FRotator declares pitch first, so copying its member
	// order would mix up the angles.
	const double Values[9] = {Location.X, Location.Y, Location.Z, Rotation.Roll, Rotation.Pitch, Rotation.Yaw, Scale.X, Scale.Y, Scale.Z};
	for (int32 Index = 0; Index < 9; ++Index)
	{
		if (Channels[Index])
		{
			Channels[Index]->AddCubicKey(Frame, Values[Index], RCTM_Auto, FMovieSceneTangentData());
		}
	}
	Sequence->MarkPackageDirty();

	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	// This is the tick frame used for the key, not a display-rate frame.
	Result->SetNumberField(TEXT("frame"), Frame.Value);
	Result->SetNumberField(TEXT("time_seconds"), Time);
	Result->SetStringField(TEXT("binding_guid"), TessaronSequencer::GuidText(Guid));
	Result->SetArrayField(TEXT("location"), TessaronSequencerTracks::Triple(Location.X, Location.Y, Location.Z));
	Result->SetArrayField(TEXT("rotation"), TessaronSequencerTracks::Triple(Rotation.Roll, Rotation.Pitch, Rotation.Yaw));
	return FTessaronActionResult::Success(Result);
}

// Finds or creates the camera cut track and adds a cut to the bound camera at the given time. The
// camera is looked up by label like any other actor, and nothing here checks that it is a camera.
FTessaronActionResult FTessaronSequencerActions::HandleAddCameraCut(const TSharedPtr<FJsonObject>& Params)
{
	TessaronSequencerTracks::FTimedCall Call;
	FTessaronActionResult Failure;
	if (!TessaronSequencerTracks::OpenTimedCall(Params, TEXT("camera_name"), TEXT("sequence_path and camera_name are required"),
			TEXT("Camera actor not found: %s"), Call, Failure))
	{
		return Failure;
	}
	ULevelSequence* Sequence = Call.Sequence;
	UMovieScene* MovieScene = Call.MovieScene;
	const FGuid Guid = Call.Guid;
	const double Time = Call.Time;
	UMovieSceneCameraCutTrack* Track = TessaronSequencerTracks::FindCameraCutTrack(*MovieScene);
	if (!Track)
	{
		Track = Cast<UMovieSceneCameraCutTrack>(MovieScene->AddTrack(UMovieSceneCameraCutTrack::StaticClass()));
	}
	if (!Track)
	{
		return TessaronSequencerTracks::Error(TEXT("Failed to add camera cut master track"), -32603);
	}
	const FFrameNumber Frame = SecondsToTickFrame(Time, MovieScene->GetTickResolution());
	// The relative ID names a binding inside this same sequence, which is where OpenTimedCall put
	// the camera. The cut's section starts at Frame.
	if (!Track->AddNewCameraCut(UE::MovieScene::FRelativeObjectBindingID(Guid), Frame))
	{
		return TessaronSequencerTracks::Error(TEXT("Failed to add camera cut section"), -32603);
	}
	Sequence->MarkPackageDirty();
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetNumberField(TEXT("frame"), Frame.Value);
	Result->SetNumberField(TEXT("time_seconds"), Time);
	Result->SetStringField(TEXT("camera_binding_guid"), TessaronSequencer::GuidText(Guid));
	return FTessaronActionResult::Success(Result);
}
