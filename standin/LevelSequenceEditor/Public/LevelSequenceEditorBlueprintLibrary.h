// Stand-in for the engine's LevelSequenceEditorBlueprintLibrary.h: scripting the Sequencer editor (the
// sequence it has open, the playhead, playback and the camera-cut lock of the level viewport).
#pragma once

#include "CoreMinimal.h"
#include "Kismet/BlueprintFunctionLibrary.h"
#include "MovieSceneSequencePlayer.h"
#include "UObject/GCObject.h"

#ifndef LEVELSEQUENCEEDITOR_API
#define LEVELSEQUENCEEDITOR_API
#endif

class ULevelSequence;

UCLASS()
class LEVELSEQUENCEEDITOR_API ULevelSequenceEditorBlueprintLibrary : public UBlueprintFunctionLibrary
{
	GENERATED_BODY()

public:
	// Opens the sequence in the Sequencer editor (closing the one it had), playhead at 0, paused.
	static bool OpenLevelSequence(ULevelSequence* LevelSequence);
	// The sequence the Sequencer editor has open, or null.
	static ULevelSequence* GetCurrentLevelSequence();
	static void CloseLevelSequence();

	static void Play();
	static void Pause();
	static bool IsPlaying();

	// The playhead in the given unit, as a position request holding the frame (the engine's return type).
	static FMovieSceneSequencePlaybackParams GetLocalPosition(EMovieSceneTimeUnit TimeUnit = EMovieSceneTimeUnit::DisplayRate);
	// Moves the playhead; the params' frame is in the given unit.
	static void SetLocalPosition(const FMovieSceneSequencePlaybackParams& PlaybackParams, EMovieSceneTimeUnit TimeUnit = EMovieSceneTimeUnit::DisplayRate);

	static void SetLockCameraCutToViewport(bool bLock);
	static bool IsCameraCutLockedToViewport();
};

namespace StandIn::Sequencer
{
	// What the Sequencer editor shows, as tests see it; the playhead in display-rate frames. The open sequence
	// stays in memory while it is open, deleted or not, as the editor's own holds it.
	struct LEVELSEQUENCEEDITOR_API FState : public FGCObject
	{
		void AddReferencedObjects(FReferenceCollector& Collector) override;
		FString GetReferencerName() const override { return TEXT("Sequencer"); }

		ULevelSequence* Sequence = nullptr;
		FFrameTime DisplayPosition;
		bool bPlaying = false;
		bool bCameraCutLocked = false;
		// The last position request, as made.
		FMovieSceneSequencePlaybackParams LastPositionParams;
		EMovieSceneTimeUnit LastPositionUnit = EMovieSceneTimeUnit::DisplayRate;
	};
	LEVELSEQUENCEEDITOR_API FState& GetState();
	// Nothing open, playhead 0, paused, unlocked.
	LEVELSEQUENCEEDITOR_API void Reset();
}
