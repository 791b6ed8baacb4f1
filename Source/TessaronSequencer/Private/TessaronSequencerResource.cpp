/*
 * Registers and answers the read-only resource that describes the Level Sequence focused in the
 * Sequencer editor. MakeResource hands out a record whose Reader points at ReadCurrentSequence, so
 * the state is gathered when the reader runs, not at registration. The reply is JSON whether or
 * not a sequence is open.
 */
#include "TessaronSequencerPrompt.h"

#include "LevelSequence.h"
#include "LevelSequenceEditorBlueprintLibrary.h"
#include "MovieScene.h"
#include "TessaronJsonUtils.h"
#include "TessaronSequencerRanges.h"

FTessaronResourceInfo TessaronSequencerPrompt::MakeResource()
{
	FTessaronResourceInfo Info;
	Info.Uri = ResourceUri;
	Info.Name = TEXT("Current Level Sequence");
	Info.Description = TEXT("Playback state of the Level Sequence currently focused in the Sequencer editor: path, current/start/end frame, playing flag, binding and track counts.");
	Info.MimeType = TEXT("application/json");
	Info.Reader = FTessaronResourceReader::CreateStatic(&ReadCurrentSequence);
	return Info;
}

FTessaronResourceContent TessaronSequencerPrompt::ReadCurrentSequence()
{
	TSharedPtr<FJsonObject> Json = MakeShared<FJsonObject>();
	ULevelSequence* Sequence = ULevelSequenceEditorBlueprintLibrary::GetCurrentLevelSequence();
	// A closed Sequencer is a normal answer, not an error: clients should look at "open" before
	// they expect any other field.
	if (!Sequence)
	{
		Json->SetBoolField(TEXT("open"), false);
		Json->SetStringField(TEXT("message"), TEXT("No Level Sequence is open in the Sequencer."));
	}
	else
	{
		Json->SetBoolField(TEXT("open"), true);
		Json->SetStringField(TEXT("path"), Sequence->GetPathName());
		Json->SetBoolField(TEXT("playing"), ULevelSequenceEditorBlueprintLibrary::IsPlaying());
		// Without a movie scene the reply still has open, path and playing, but lacks the frame,
		// count and rate fields.
		if (UMovieScene* MovieScene = Sequence->GetMovieScene())
		{
			const TRange<FFrameNumber> Range = MovieScene->GetPlaybackRange();
			Json->SetNumberField(TEXT("start_frame"), TessaronSequencer::LowerBoundOrZero(Range));
			Json->SetNumberField(TEXT("end_frame"), TessaronSequencer::UpperBoundOrZero(Range));
			Json->SetNumberField(TEXT("current_frame"), ULevelSequenceEditorBlueprintLibrary::GetLocalPosition(EMovieSceneTimeUnit::DisplayRate).Frame.FrameNumber.Value);
			Json->SetNumberField(TEXT("binding_count"), MovieScene->GetBindings().Num());
			// GetTracks holds tracks that belong to the sequence itself, so tracks under an object
			// binding are not in this count.
			Json->SetNumberField(TEXT("master_track_count"), MovieScene->GetTracks().Num());
			Json->SetNumberField(TEXT("display_rate_fps"), MovieScene->GetDisplayRate().AsDecimal());
		}
	}
	return {ResourceUri, TEXT("application/json"), FTessaronJsonUtils::Serialize(Json)};
}
