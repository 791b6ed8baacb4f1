#include "TessaronSequencerPrompt.h"

#include "TessaronSequencerClamp.h"

#include "Misc/Paths.h"

namespace TessaronSequencerPromptText
{
	// The walkthrough; 25 placeholders, filled in the order RenderPrompt passes them.
	const TCHAR* const Template =
		TEXT("You're going to build and render a cinematic shot in Unreal using the Dravik `sequencer` namespace plus `dravik_get_async_job` for render polling. Follow these steps in order, verifying each with get_info / get_playback_position as you go.\n")
		TEXT("\n")
		TEXT("Target config:\n")
		TEXT("  subject_actor    = %s\n")
		TEXT("  camera_name      = %s\n")
		TEXT("  sequence_path    = %s/Shot_001\n")
		TEXT("  duration_seconds = %.2f\n")
		TEXT("  output_directory = %s\n")
		TEXT("  resolution       = %dx%d\n")
		TEXT("\n")
		TEXT("1. `sequencer_query.create_sequence(name=\"Shot_001\", path=\"%s\", duration=%.2f, camera_name=\"%s\")` \u2014 this also auto-spawns/binds the camera and seeds a camera cut covering the full range.\n")
		TEXT("2. `sequencer_query.add_binding(sequence_path=\"%s/Shot_001\", actor_name=\"%s\")` \u2014 bind the subject actor as a possessable.\n")
		TEXT("3. `sequencer_query.add_track(sequence_path=\"%s/Shot_001\", actor_name=\"%s\", track_type=\"transform\")`.\n")
		TEXT("4. Move %s in the level to the START pose. `sequencer_query.add_keyframe(..., actor_name=\"%s\", time=0.0)`.\n")
		TEXT("5. Move %s to the END pose. `sequencer_query.add_keyframe(..., actor_name=\"%s\", time=%.2f)`.\n")
		TEXT("6. Need multiple shots? `sequencer_query.add_camera_cut(..., camera_name=\"%s\", time=<t>)` for additional cuts.\n")
		TEXT("7. `sequencer_query.open_sequence(sequence_path=\"%s/Shot_001\", lock_camera_cut=true)` (viewport looks through the cut camera) and scrub with `set_playback_position` / `get_playback_position` to verify.\n")
		TEXT("8. `sequencer_query.render_sequence(sequence_path=\"%s/Shot_001\", output_directory=\"%s\", resolution_x=%d, resolution_y=%d)` \u2192 returns `{ async_job_id: \"job_...\", settings: {...} }`. Optional (validated before launch): `start_frame`/`end_frame` (display-rate frames, end exclusive), `format` (png|exr|jpg|bmp), `spatial_samples`/`temporal_samples` (AA / motion blur), `include_ui`, `file_name_format`, `console_variables` ({cvar: number}), `frame_rate`, `motion_blur` (bool or shutter angle deg 0-360), `exposure` (manual exposure compensation EV, -15..15), `depth_of_field` (false = DOF off).\n")
		TEXT("9. Poll: `dravik_get_async_job(job_id=\"job_...\")` every few seconds until `status` is `completed` or `failed` (message shows `Rendering n/m frames`). On completion, verify the frames exist in the output directory.\n")
		TEXT("\n")
		TEXT("Gotchas: Movie Render Pipeline requires a saved level \u2014 save first if you just created one. `play/pause/stop/set_playback_position/get_playback_position` only work after `open_sequence`; `close_sequence` when done (restores the viewport camera). If an actor label has duplicates in the level, rename first or the lookup will pick an arbitrary one.");

	void ReadResolution(const TSharedPtr<FJsonObject>& Arguments, const TCHAR* Name, int32& InOutValue)
	{
		double Value = 0.0;
		if (Arguments->TryGetNumberField(Name, Value) && Value > 0)
		{
			InOutValue = TessaronSequencer::RoundHalfUpToInt32(Value);
		}
	}
}

FTessaronPromptInfo TessaronSequencerPrompt::MakePrompt()
{
	FTessaronPromptInfo Info;
	Info.Name = PromptName;
	Info.Description = TEXT("Walkthrough for authoring and rendering a cinematic shot end-to-end: create_sequence \u2192 add_binding \u2192 add_track \u2192 add_keyframe \u2192 add_camera_cut \u2192 render_sequence \u2192 dravik_get_async_job polling.");
	Info.Arguments = {
		{TEXT("subject_actor"), TEXT("Actor label of the subject to animate"), false, TEXT("MyActor")},
		{TEXT("camera_name"), TEXT("Actor label of the camera (created if absent)"), false, TEXT("ShotCam")},
		{TEXT("sequence_path"), TEXT("Content path folder for the sequence asset"), false, TEXT("/Game/Cinematics")},
		{TEXT("duration_seconds"), TEXT("Shot length in seconds"), false, TEXT("5.0")},
		{TEXT("output_directory"), TEXT("Absolute filesystem output directory for frames, inside the project's Saved/ folder"), false,
			TEXT("<project>/Saved/MovieRenders/Shot_001")},
		{TEXT("resolution_x"), TEXT("Render width in pixels"), false, TEXT("1920")},
		{TEXT("resolution_y"), TEXT("Render height in pixels"), false, TEXT("1080")},
	};
	Info.Handler = FTessaronPromptHandler::CreateStatic(&RenderPrompt);
	return Info;
}

FTessaronPromptResult TessaronSequencerPrompt::RenderPrompt(const TSharedPtr<FJsonObject>& Arguments)
{
	FString Subject = TEXT("MyActor");
	FString Camera = TEXT("ShotCam");
	FString SequencePath = TEXT("/Game/Cinematics");
	double Duration = 5.0;
	// Renders may only write inside the project's Saved/ folder.
	FString OutputDirectory = FPaths::ConvertRelativePathToFull(FPaths::ProjectSavedDir()) / TEXT("MovieRenders/Shot_001");
	int32 ResolutionX = 1920;
	int32 ResolutionY = 1080;
	if (Arguments.IsValid())
	{
		Arguments->TryGetStringField(TEXT("subject_actor"), Subject);
		Arguments->TryGetStringField(TEXT("camera_name"), Camera);
		Arguments->TryGetStringField(TEXT("sequence_path"), SequencePath);
		Arguments->TryGetStringField(TEXT("output_directory"), OutputDirectory);
		Arguments->TryGetNumberField(TEXT("duration_seconds"), Duration);
		TessaronSequencerPromptText::ReadResolution(Arguments, TEXT("resolution_x"), ResolutionX);
		TessaronSequencerPromptText::ReadResolution(Arguments, TEXT("resolution_y"), ResolutionY);
	}

	FTessaronPromptResult Result;
	Result.Description = TEXT("End-to-end walkthrough for authoring and rendering a cinematic shot via the Dravik sequencer namespace.");
	Result.Messages.Add({TEXT("user"),
		FString::Printf(TessaronSequencerPromptText::Template, *Subject, *Camera, *SequencePath, Duration, *OutputDirectory, ResolutionX, ResolutionY,
			*SequencePath, Duration, *Camera, *SequencePath, *Subject, *SequencePath, *Subject, *Subject, *Subject, *Subject, *Subject, Duration,
			*Camera, *SequencePath, *SequencePath, *OutputDirectory, ResolutionX, ResolutionY)});
	return Result;
}
