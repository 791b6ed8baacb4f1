#include "TessaronParamSchema.h"
#include "TessaronSequencerActions.h"
#include "TessaronToolRegistry.h"

const TCHAR* const FTessaronSequencerActions::Namespace = TEXT("sequencer");

namespace TessaronSequencerRegistration
{
	void Register(const TCHAR* Action, const TCHAR* Description, FTessaronActionResult (*Handler)(const TSharedPtr<FJsonObject>&),
		const TSharedPtr<FJsonObject>& Schema)
	{
		FTessaronToolRegistry::Get().RegisterAction(FTessaronSequencerActions::Namespace, Action, Description,
			FTessaronActionHandler::CreateStatic(Handler), Schema, FString());
	}

	const Tessaron::FSchemaParamRow SequencePathParam{TEXT("sequence_path"), TEXT("string"), true, TEXT(""), TEXT("Content path of the Level Sequence")};
}

void FTessaronSequencerActions::RegisterActions()
{
	using namespace TessaronSequencerRegistration;

	Register(TEXT("create_sequence"),
		TEXT("Create a new Level Sequence asset at the given content path. Optionally auto-bind an existing camera by actor label, or spawn a CineCameraActor with that label if it doesn't exist."),
		&HandleCreateSequence,
		Tessaron::MakeSchema({
			{TEXT("name"), TEXT("string"), true, TEXT(""), TEXT("Asset name (no extension)")},
			{TEXT("path"), TEXT("string"), true, TEXT(""), TEXT("Content path, e.g. /Game/Cinematics")},
			{TEXT("duration"), TEXT("number"), false, TEXT("5.0"), TEXT("Playback duration in seconds")},
			{TEXT("camera_name"), TEXT("string"), false, TEXT(""),
				TEXT("Actor label of an existing camera to bind. If given and the actor doesn't exist, a CineCameraActor with that label is spawned.")},
		}));

	Register(TEXT("add_track"),
		TEXT("Add a track to the binding for an actor in the sequence. Supported track_type: transform, visibility, camera_cut. camera_cut is added as a master track (not bound)."),
		&HandleAddTrack,
		Tessaron::MakeSchema({
			SequencePathParam,
			{TEXT("actor_name"), TEXT("string"), true, TEXT(""), TEXT("Actor label whose binding will receive the track (ignored for camera_cut)")},
			{TEXT("track_type"), TEXT("string"), true, TEXT(""), TEXT("transform | visibility | camera_cut")},
		}));

	Register(TEXT("add_keyframe"),
		TEXT("Add a keyframe at the given time for the actor's transform track. Captures the actor's current transform. Creates the track and/or section if missing."),
		&HandleAddKeyframe,
		Tessaron::MakeSchema({
			SequencePathParam,
			{TEXT("actor_name"), TEXT("string"), true, TEXT(""), TEXT("Actor label")},
			{TEXT("time"), TEXT("number"), true, TEXT(""), TEXT("Time in seconds")},
		}));

	Register(TEXT("render_sequence"),
		TEXT("Render the Level Sequence to an image sequence via Movie Render Pipeline. Async: returns an async_job_id \u2014 poll with dravik_get_async_job (message reports 'Rendering n/m frames'). Optional params are validated before launch; the response echoes the applied settings under `settings`."),
		&HandleRenderSequence,
		Tessaron::MakeSchema({
			SequencePathParam,
			{TEXT("output_directory"), TEXT("string"), true, TEXT(""), TEXT("Absolute filesystem path for the frames")},
			{TEXT("resolution_x"), TEXT("integer"), true, TEXT(""), TEXT("Output width in pixels")},
			{TEXT("resolution_y"), TEXT("integer"), true, TEXT(""), TEXT("Output height in pixels")},
			{TEXT("start_frame"), TEXT("integer"), false, TEXT(""),
				TEXT("Custom range start, display-rate frames (inclusive). Missing bound falls back to the sequence playback range")},
			{TEXT("end_frame"), TEXT("integer"), false, TEXT(""), TEXT("Custom range end, display-rate frames (EXCLUSIVE, MRP semantics). Must be > start_frame")},
			{TEXT("format"), TEXT("string"), false, TEXT("png"), TEXT("Image format: png | exr | jpg | bmp")},
			{TEXT("spatial_samples"), TEXT("integer"), false, TEXT(""), TEXT("Anti-aliasing spatial sample count (>=1)")},
			{TEXT("temporal_samples"), TEXT("integer"), false, TEXT(""), TEXT("Anti-aliasing temporal sample count (>=1, drives motion blur quality)")},
			{TEXT("include_ui"), TEXT("boolean"), false, TEXT("false"), TEXT("Add the UI Renderer pass (renders UMG widgets into a separate overlay pass)")},
			{TEXT("file_name_format"), TEXT("string"), false, TEXT(""), TEXT("MRP file name format, e.g. {sequence_name}.{frame_number}")},
			{TEXT("console_variables"), TEXT("object"), false, TEXT(""),
				TEXT("CVar overrides applied during the render, {name: number}, e.g. {\"r.MotionBlurQuality\":0}")},
			{TEXT("frame_rate"), TEXT("number"), false, TEXT(""),
				TEXT("Custom output frame rate (e.g. 24, 29.97) or \"N/D\" string; default = sequence display rate")},
			{TEXT("motion_blur"), TEXT("any"), false, TEXT(""),
				TEXT("Motion blur override: false = off (0 deg shutter), true = 180 deg, or a shutter angle in degrees [0, 360]. Applied via a transient top-priority post-process volume in the render world (MRQ derives its shutter from post-process MotionBlurAmount); a camera's own MotionBlurAmount override still wins")},
			{TEXT("exposure"), TEXT("number"), false, TEXT(""),
				TEXT("Manual exposure: forces the Manual metering mode with this exposure compensation in EV stops [-15, 15] (transient post-process volume; a camera's own exposure override still wins)")},
			{TEXT("depth_of_field"), TEXT("boolean"), false, TEXT("true"),
				TEXT("false disables depth of field for the render (r.DepthOfFieldQuality 0 via the MRQ console-variable setting); true = unchanged")},
		}));

	Register(TEXT("get_info"), TEXT("Return metadata about the Level Sequence: frame rate, playback range, bindings, tracks."), &HandleGetInfo,
		Tessaron::MakeSchema({SequencePathParam}));

	Register(TEXT("play"),
		TEXT("Start playback in the currently-open Sequencer. Requires a sequence to have been opened via open_sequence (or manually in the editor). Returns camera_cut_locked."),
		&HandlePlay,
		Tessaron::MakeSchema({
			{TEXT("lock_camera_cut"), TEXT("boolean"), false, TEXT(""),
				TEXT("true = lock the level viewport to the sequence's camera cuts before playing (false unlocks); omitted = leave as is")},
		}));

	Register(TEXT("pause"), TEXT("Pause playback in the currently-open Sequencer."), &HandlePause, Tessaron::MakeSchema({}));

	Register(TEXT("stop"), TEXT("Stop playback and reset playhead to start frame in the currently-open Sequencer."), &HandleStop, Tessaron::MakeSchema({}));

	Register(TEXT("set_playback_position"), TEXT("Scrub the currently-open Sequencer to the given display-rate frame."), &HandleSetPlaybackPosition,
		Tessaron::MakeSchema({{TEXT("frame"), TEXT("integer"), true, TEXT(""), TEXT("Target frame (display rate)")}}));

	Register(TEXT("get_playback_position"), TEXT("Return the current playhead frame in the currently-open Sequencer."), &HandleGetPlaybackPosition,
		Tessaron::MakeSchema({}));

	Register(TEXT("add_binding"),
		TEXT("Add a possessable binding for the actor to the sequence. Idempotent \u2014 returns the existing binding if one already exists for that actor."),
		&HandleAddBinding,
		Tessaron::MakeSchema({
			SequencePathParam,
			{TEXT("actor_name"), TEXT("string"), true, TEXT(""), TEXT("Actor label to bind")},
		}));

	Register(TEXT("add_camera_cut"),
		TEXT("Add a camera cut at the given time targeting the camera actor's binding. Adds the camera cut master track and a binding for the camera if they don't exist."),
		&HandleAddCameraCut,
		Tessaron::MakeSchema({
			SequencePathParam,
			{TEXT("camera_name"), TEXT("string"), true, TEXT(""), TEXT("Actor label of the camera (must be an ACineCameraActor or ACameraActor)")},
			{TEXT("time"), TEXT("number"), true, TEXT(""), TEXT("Cut time in seconds")},
		}));

	Register(TEXT("open_sequence"),
		TEXT("Open the Level Sequence asset in the Sequencer editor. Required before play/pause/stop/set_playback_position/get_playback_position can operate. Returns camera_cut_locked."),
		&HandleOpenSequence,
		Tessaron::MakeSchema({
			SequencePathParam,
			{TEXT("lock_camera_cut"), TEXT("boolean"), false, TEXT(""),
				TEXT("true = lock the level viewport to the sequence's camera cuts (viewport looks through the cut camera); false unlocks; omitted = leave as is")},
		}));

	Register(TEXT("close_sequence"),
		TEXT("Close the Level Sequence currently open in the Sequencer editor (restores the viewport camera). No-op with closed:false when none is open."),
		&HandleCloseSequence, Tessaron::MakeSchema({}));
}
