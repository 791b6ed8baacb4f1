#include "TessaronSequencerActions.h"

#include "LevelSequence.h"
#include "LevelSequenceEditorBlueprintLibrary.h"
#include "MovieScene.h"
#include "TessaronSequencerClamp.h"
#include "TessaronSequencerRanges.h"

namespace TessaronSequencerPlayback
{
	FTessaronActionResult NothingOpen()
	{
		return FTessaronActionResult::Error(TEXT("No Level Sequence is open \u2014 call open_sequence first"), -32603);
	}

	// A jump of the playhead to a display-rate frame.
	void JumpTo(int32 DisplayFrame)
	{
		FMovieSceneSequencePlaybackParams Params;
		Params.Frame = FFrameTime(FFrameNumber(DisplayFrame));
		Params.PositionType = EMovieScenePositionType::Frame;
		Params.UpdateMethod = EUpdatePositionMethod::Jump;
		ULevelSequenceEditorBlueprintLibrary::SetLocalPosition(Params, EMovieSceneTimeUnit::DisplayRate);
	}

	// The playback range's start in display-rate frames (0 when open), rounded down.
	int32 StartDisplayFrame(const ULevelSequence& Sequence)
	{
		const UMovieScene* MovieScene = Sequence.GetMovieScene();
		if (!MovieScene || !MovieScene->GetPlaybackRange().HasLowerBound())
		{
			return 0;
		}
		const double Ticks = MovieScene->GetPlaybackRange().GetLowerBoundValue().Value;
		const double DisplayPerTick = MovieScene->GetDisplayRate().AsDecimal() / MovieScene->GetTickResolution().AsDecimal();
		return TessaronSequencer::FloorToInt32Clamped(Ticks * DisplayPerTick);
	}
}

FTessaronActionResult FTessaronSequencerActions::HandlePlay(const TSharedPtr<FJsonObject>& Params)
{
	ULevelSequence* Sequence = ULevelSequenceEditorBlueprintLibrary::GetCurrentLevelSequence();
	if (!Sequence)
	{
		return TessaronSequencerPlayback::NothingOpen();
	}
	bool bLock = false;
	if (Params.IsValid() && Params->TryGetBoolField(TEXT("lock_camera_cut"), bLock))
	{
		ULevelSequenceEditorBlueprintLibrary::SetLockCameraCutToViewport(bLock);
	}
	ULevelSequenceEditorBlueprintLibrary::Play();
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetBoolField(TEXT("playing"), true);
	Result->SetStringField(TEXT("sequence"), Sequence->GetPathName());
	Result->SetBoolField(TEXT("camera_cut_locked"), ULevelSequenceEditorBlueprintLibrary::IsCameraCutLockedToViewport());
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronSequencerActions::HandlePause(const TSharedPtr<FJsonObject>& Params)
{
	ULevelSequence* Sequence = ULevelSequenceEditorBlueprintLibrary::GetCurrentLevelSequence();
	if (!Sequence)
	{
		return TessaronSequencerPlayback::NothingOpen();
	}
	ULevelSequenceEditorBlueprintLibrary::Pause();
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetBoolField(TEXT("paused"), true);
	Result->SetStringField(TEXT("sequence"), Sequence->GetPathName());
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronSequencerActions::HandleStop(const TSharedPtr<FJsonObject>& Params)
{
	ULevelSequence* Sequence = ULevelSequenceEditorBlueprintLibrary::GetCurrentLevelSequence();
	if (!Sequence)
	{
		return TessaronSequencerPlayback::NothingOpen();
	}
	ULevelSequenceEditorBlueprintLibrary::Pause();
	// The range is stored in ticks and the playhead is set in display frames: convert, or a range
	// starting at 24000 ticks would rewind to display frame 24000.
	const int32 Start = TessaronSequencerPlayback::StartDisplayFrame(*Sequence);
	TessaronSequencerPlayback::JumpTo(Start);
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetBoolField(TEXT("stopped"), true);
	Result->SetNumberField(TEXT("rewound_to"), Start);
	Result->SetStringField(TEXT("sequence"), Sequence->GetPathName());
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronSequencerActions::HandleSetPlaybackPosition(const TSharedPtr<FJsonObject>& Params)
{
	if (!Params.IsValid())
	{
		return FTessaronActionResult::Error(TEXT("Missing params"), -32602);
	}
	double Frame = 0.0;
	if (!Params->TryGetNumberField(TEXT("frame"), Frame))
	{
		return FTessaronActionResult::Error(TEXT("Missing 'frame'"), -32602);
	}
	ULevelSequence* Sequence = ULevelSequenceEditorBlueprintLibrary::GetCurrentLevelSequence();
	if (!Sequence)
	{
		return TessaronSequencerPlayback::NothingOpen();
	}
	const int32 Rounded = TessaronSequencer::RoundHalfUpToInt32(Frame);
	TessaronSequencerPlayback::JumpTo(Rounded);
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetNumberField(TEXT("frame"), Rounded);
	Result->SetStringField(TEXT("sequence"), Sequence->GetPathName());
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronSequencerActions::HandleGetPlaybackPosition(const TSharedPtr<FJsonObject>& Params)
{
	ULevelSequence* Sequence = ULevelSequenceEditorBlueprintLibrary::GetCurrentLevelSequence();
	if (!Sequence)
	{
		return TessaronSequencerPlayback::NothingOpen();
	}
	int32 StartFrame = 0;
	int32 EndFrame = 0;
	if (const UMovieScene* MovieScene = Sequence->GetMovieScene())
	{
		StartFrame = TessaronSequencer::LowerBoundOrZero(MovieScene->GetPlaybackRange());
		EndFrame = TessaronSequencer::UpperBoundOrZero(MovieScene->GetPlaybackRange());
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetNumberField(TEXT("frame"), ULevelSequenceEditorBlueprintLibrary::GetLocalPosition(EMovieSceneTimeUnit::DisplayRate).Frame.FrameNumber.Value);
	Result->SetNumberField(TEXT("start_frame"), StartFrame);
	Result->SetNumberField(TEXT("end_frame"), EndFrame);
	Result->SetBoolField(TEXT("playing"), ULevelSequenceEditorBlueprintLibrary::IsPlaying());
	Result->SetStringField(TEXT("sequence"), Sequence->GetPathName());
	return FTessaronActionResult::Success(Result);
}
