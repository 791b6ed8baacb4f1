#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Misc/FrameNumber.h"
#include "Misc/FrameRate.h"
#include "TessaronActionTypes.h"

class AActor;
class ULevelSequence;
class UMovieScene;
class UMoviePipelineOutputSetting;
class UMoviePipelinePrimaryConfig;
class UWorld;
struct FTessaronRenderOptions;

// The handlers of the `sequencer` tool namespace, their registration and their shared lookups.
class TESSARONSEQUENCER_API FTessaronSequencerActions
{
public:
	static const TCHAR* const Namespace;

	// The 14 actions, in the order the registry lists them.
	static void RegisterActions();

	// Shared lookups.
	static ULevelSequence* LoadSequence(const FString& SequencePath, FString& OutError);
	static UWorld* GetEditorWorld();
	static AActor* FindActorByLabel(const FString& Label);
	static FGuid FindOrAddPossessable(ULevelSequence* Sequence, AActor* Actor, FString& OutError);
	// Seconds to a frame of the tick resolution, rounding down, clamped to int32.
	static FFrameNumber SecondsToTickFrame(double Seconds, const FFrameRate& TickResolution);

	// Sequence assets.
	static FTessaronActionResult HandleCreateSequence(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleOpenSequence(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleCloseSequence(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleGetInfo(const TSharedPtr<FJsonObject>& Params);

	// Bindings, tracks, keys and cuts.
	static FTessaronActionResult HandleAddBinding(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleAddTrack(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleAddKeyframe(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleAddCameraCut(const TSharedPtr<FJsonObject>& Params);

	// Playback of the sequence open in the Sequencer editor.
	static FTessaronActionResult HandlePlay(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandlePause(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleStop(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleSetPlaybackPosition(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleGetPlaybackPosition(const TSharedPtr<FJsonObject>& Params);

	// Rendering through the movie render queue, as an async job.
	static FTessaronActionResult HandleRenderSequence(const TSharedPtr<FJsonObject>& Params);
	static bool ParseRenderOptions(const TSharedPtr<FJsonObject>& Params, const UMovieScene* MovieScene, FTessaronRenderOptions& Options, FString& OutError);
	static bool ReadOptionalInt(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, TOptional<int32>& OutValue, FString& OutError);
	static void ApplyRenderOptions(const FTessaronRenderOptions& Options, UMoviePipelinePrimaryConfig* Config, UMoviePipelineOutputSetting* OutputSetting);
	static TSharedPtr<FJsonObject> RenderOptionsToJson(const FTessaronRenderOptions& Options);
};
