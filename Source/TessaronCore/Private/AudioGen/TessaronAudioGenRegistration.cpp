/*
 * Publishes the audio generation actions under the 'asset' tool, with the parameter schema,
 * description, handler and gate of each. Register builds one schema per action and hands it to
 * Add, which picks the gate and its refusal text. The texts tell a client how to choose an action
 * and fill its fields, so they carry ranges and either-or rules that a name and a type alone
 * cannot express. Several limits and defaults stated here have counterparts in the helper
 * functions that read the fields, and both sides have to change together.
 */
#include "AudioGen/TessaronAudioGenActions.h"

#include "TessaronParamSchema.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"

namespace TessaronAudioGenRegistrationLocal
{
	const TCHAR* const CloningMessage = TEXT("Voice cloning requires both Audio Generation enabled and Voice Cloning Consent enabled in Project Settings → Plugins → Dravik → Audio Generation.");

	// Reads the settings on each call instead of keeping a copy, so a changed switch counts from
	// the next query. Missing settings count as disabled.
	bool IsEnabled()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return Settings && Settings->bAudioGenEnabled;
	}

	bool IsCloningAllowed()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return Settings && Settings->bAudioGenEnabled && Settings->bAudioGenVoiceCloningConsent;
	}

	// The default shown here is fixed text. When the field is absent, ResolveProvider takes
	// AudioGenContentRoot from the settings, so a project with another root gets that one.
	void AddDestination(TSharedPtr<FJsonObject>& Schema)
	{
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("destination"), TEXT("string"), TEXT("Long-package path for the output USoundWave (default /Game/Generated/Audio)."), TEXT("/Game/Generated/Audio"));
	}

	// Even with true, CheckSoundReplaceTarget refuses a destination that loads as something other
	// than a SoundWave, so a texture at that path is not replaced by a sound.
	void AddReplace(TSharedPtr<FJsonObject>& Schema)
	{
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("replace_existing"), TEXT("boolean"), TEXT("true = overwrite an existing SoundWave at the destination in place (refs keep working); false appends _1, _2 …"), TEXT("false"));
	}

	// 44100 is also what ReadSampleRate returns for a missing or non-numeric value, so the two
	// have to agree. The rates listed are advice: the reader passes other integers through, for
	// example 12345.
	void AddSampleRate(TSharedPtr<FJsonObject>& Schema)
	{
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("sample_rate_hz"), TEXT("integer"), TEXT("Sample-rate hint — 16000 | 22050 | 24000 | 32000 | 44100 (default) | 48000. Default output is lossless (WAV/PCM). ElevenLabs gates only 44.1 kHz lossless to Pro+, so lower tiers asking for 44100 get 48 kHz. Override completely via 'output_format'."), TEXT("44100"));
	}

	// No default value is given, because absence has a meaning: ReadOutputFormat returns an empty
	// format, which stands for no override. Audio a provider marks as 'raw' is not imported;
	// HandOverUnimportable delivers the staged file instead.
	void AddOutputFormat(TSharedPtr<FJsonObject>& Schema)
	{
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("output_format"), TEXT("string"), TEXT("Optional ElevenLabs output_format override, e.g. 'mp3_44100_192' (Creator+), 'mp3_48000_192' (music only), 'wav_48000', 'pcm_24000', 'pcm_44100' (Pro+). Empty = tier-aware lossless pick; an auto-picked format refused with 403 retries once as mp3_44100_128. µ-law/a-law/opus import is unsupported (bytes kept in local_audio_path)."));
	}

	using FHandlerFunction = FTessaronActionResult (*)(const TSharedPtr<FJsonObject>&);

	// Handler is a plain function pointer, so only static or free functions fit. bCloning defaults
	// to false, so an action that needs the cloning consent has to ask for it explicitly.
	void Add(FTessaronToolRegistry& Registry, const TCHAR* Action, const TCHAR* Description, FHandlerFunction Handler, const TSharedPtr<FJsonObject>& Schema, bool bCloning = false)
	{
		// The gate is passed as a function, not as its present result, so it can be asked again
		// after the settings change. Predicate and message follow the same flag, which keeps the
		// refusal in step with the switch that caused it.
		Registry.RegisterAction(TEXT("asset"), Action, Description, FTessaronActionHandler::CreateStatic(Handler), Schema, FString(),
			bCloning ? TFunction<bool()>(&IsCloningAllowed) : TFunction<bool()>(&IsEnabled), bCloning ? FString(CloningMessage) : FString(TessaronAudioGen::DisabledMessage));
	}
}

// Each action sits in its own scope with a fresh Schema, so no parameter can slip from one action
// to the next. The schema is filled before Add receives it. A new action needs such a block and a
// static handler with the same signature.
void FTessaronAudioGenActions::Register(FTessaronToolRegistry& Registry)
{
	using namespace TessaronAudioGenRegistrationLocal;
	{
		// Sound effects are the one action here with a per-request vendor field; the other schemas
		// have no such field.
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddRequiredSchemaParam(Schema, TEXT("prompt"), TEXT("string"), TEXT("Short, concrete SFX description (≤500 chars). Examples: 'wet stone footsteps', 'sci-fi door slide', 'glass shatter on tile'."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("vendor"), TEXT("string"), TEXT("elevenlabs (default) | fal (MMAudio v2 text-to-audio, $0.001/s, 1–30 s, supports negative_prompt + seed; needs FalApiKey)."), TEXT("elevenlabs"));
		AddDestination(Schema);
		AddReplace(Schema);
		// No default is passed, unlike the 30 seconds of generate_music: leaving the field out is
		// itself a choice and lets the model set the length.
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("duration_seconds"), TEXT("number"), TEXT("Clip length in seconds (0.5–30). Omit to let the model pick the length (auto)."));
		// Here the flag shapes the generated audio as well as the asset; in generate_music it only
		// marks the asset as looping.
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("loop"), TEXT("boolean"), TEXT("Generate a seamlessly looping SFX (ElevenLabs `loop`) AND set bLooping on the imported USoundWave."), TEXT("false"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("prompt_influence"), TEXT("number"), TEXT("0–1, how literally to follow the prompt (vendor default 0.3). Higher = stricter, less variation."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("model_id"), TEXT("string"), TEXT("SFX model (default 'eleven_text_to_sound_v2', the only one supporting loop)."), TEXT("eleven_text_to_sound_v2"));
		AddSampleRate(Schema);
		AddOutputFormat(Schema);
		// The polling tool named in this text is the one MakeQueuedReply puts into poll_hint;
		// renaming that tool means changing both places.
		Add(Registry, TEXT("generate_sfx"), TEXT("Generate a short sound-effect (0.5–30 s, or auto length) from a text prompt via the configured AI audio vendor (ElevenLabs by default), and import the result as a USoundWave under /Game/. Returns a job_id immediately — poll via dravik_get_async_job until status is 'completed'. Prompt guidance: short and concrete (\"wet stone footsteps\", \"sci-fi door slide\", \"glass shatter\")."),
			&FTessaronAudioGenActions::HandleGenerateSfx, Schema);
	}
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		// The ceiling depends on model_id, a separate field, so a 20000-character line fits
		// eleven_flash_v2_5 and is too long for the default eleven_multilingual_v2, which stops at
		// 10000.
		Tessaron::AddRequiredSchemaParam(Schema, TEXT("text"), TEXT("string"), TEXT("Line to speak. Per-model ceiling: eleven_v3 5000, eleven_multilingual_v2 10000, eleven_flash_v2_5 40000 chars. eleven_v3 understands inline audio tags like [whispers] / [laughs]."));
		Tessaron::AddRequiredSchemaParam(Schema, TEXT("voice_id"), TEXT("string"), TEXT("Voice id — a built-in (e.g. 'pNInz6obpgDQGcFmaJgB' Adam, 'EXAVITQu4vr4xnSDxMaL' Sarah) or one from asset.clone_voice / asset.create_designed_voice. Enumerate via asset.list_voices."));
		AddDestination(Schema);
		AddReplace(Schema);
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("model_id"), TEXT("string"), TEXT("TTS model: 'eleven_multilingual_v2' (default), 'eleven_v3' (most expressive, audio tags), 'eleven_flash_v2_5' (fast, half price). eleven_turbo_* are deprecated."), TEXT("eleven_multilingual_v2"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("language"), TEXT("string"), TEXT("Optional ISO 639-1 language code hint (e.g. 'en', 'de', 'fr')."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("emotion"), TEXT("string"), TEXT("eleven_v3 only: prepended as an audio tag, e.g. 'whispers', 'angry', 'sad', 'excited', 'laughs'. Other models ignore it and the result carries a warning."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("with_timestamps"), TEXT("boolean"), TEXT("Also return word timings (words[] {word,start,end}) + alignment_path (raw char alignment JSON) for lip-sync / subtitles."), TEXT("false"));
		// The range matches MaxSeed, which ReadSeed tests: 4294967295 passes and 4294967296 is
		// refused. A negative seed is no error there but counts as no seed.
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("seed"), TEXT("integer"), TEXT("0–4294967295 for (mostly) deterministic output."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("previous_text"), TEXT("string"), TEXT("Text spoken before this line (not voiced) — improves prosody continuity across split lines."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("next_text"), TEXT("string"), TEXT("Text spoken after this line (not voiced)."));
		// ReadVoiceSettings knows exactly these five members. The ranges are stated for the
		// client; that reader does not clamp, so 1.5 for stability is passed on as given.
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("voice_settings"), TEXT("object"), TEXT("Optional overrides {stability 0–1, similarity_boost 0–1, style 0–1, speed 0.7–1.2, use_speaker_boost bool}. Omitted = the voice's stored settings."));
		AddSampleRate(Schema);
		AddOutputFormat(Schema);
		// Registered under the ordinary gate although the voice may be a cloned one: the consent
		// switch covers making a clone, not speaking with it.
		Add(Registry, TEXT("generate_voice"), TEXT("Generate a dialogue line (text-to-speech) from a text + voice id via the configured AI audio vendor (ElevenLabs by default), and import the result as a USoundWave under /Game/. Returns a job_id immediately — poll via dravik_get_async_job. Pick a voice via either (a) a built-in voice id from the ElevenLabs dashboard, or (b) a voice cloned from reference audio via asset.clone_voice. Use asset.list_voices to enumerate both. Reference-clip cloning is gated by the Voice Cloning Consent setting in Project Settings → Plugins → Dravik → Audio Generation."),
			&FTessaronAudioGenActions::HandleGenerateVoice, Schema);
	}
	{
		// Two modes share this schema: a text prompt, or a composition plan that takes its place.
		// Several fields count in one mode only, which the field texts have to say because the
		// schema is flat.
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddRequiredSchemaParam(Schema, TEXT("prompt"), TEXT("string"), TEXT("Music prompt — genre, mood, instrumentation, tempo keywords. Examples: 'cinematic orchestral, 120 BPM, hopeful, strings + brass', 'lo-fi hip-hop, mellow, vinyl crackle'."));
		AddDestination(Schema);
		AddReplace(Schema);
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("duration_seconds"), TEXT("number"), TEXT("Track length in seconds (3–600, default 30; prompt mode only). Per-second pricing — long tracks cost more. Tracks >120 s come back as MP3 (48 kHz) to keep the import small."), TEXT("30"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("loop"), TEXT("boolean"), TEXT("Set bLooping=true on the imported USoundWave. NOT crossfaded — seam may click; see TODO_AUDIO_GENERATION.md."), TEXT("false"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("model_id"), TEXT("string"), TEXT("Music model: 'music_v2_5' (default), 'music_v2'. 'music_v1' is deprecated."), TEXT("music_v2_5"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("force_instrumental"), TEXT("boolean"), TEXT("Guarantee no vocals (prompt mode only)."), TEXT("false"));
		// Typed as a string, so the plan travels as JSON text inside the JSON request and its
		// inner quotes have to be escaped.
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("composition_plan"), TEXT("string"), TEXT("Optional ElevenLabs composition plan as a JSON string (section-level control). Replaces prompt on the wire — prompt/duration/force_instrumental are then ignored."));
		// Seed and plan belong together: with a prompt the vendor rejects a seed, unlike
		// generate_voice, where the seed goes with plain text.
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("seed"), TEXT("integer"), TEXT("Deterministic seed — composition_plan mode only (vendor rejects seed with prompt)."));
		AddSampleRate(Schema);
		AddOutputFormat(Schema);
		Add(Registry, TEXT("generate_music"), TEXT("Generate a music track or loop from a text prompt via the configured AI audio vendor (ElevenLabs by default), and import the result as a USoundWave under /Game/. Returns a job_id immediately — poll via dravik_get_async_job. Per-second pricing — long tracks cost materially more credits. Loop seam crossfade is NOT applied in v1; see TODO_AUDIO_GENERATION.md."),
			&FTessaronAudioGenActions::HandleGenerateMusic, Schema);
	}
	{
		// The one action registered with the cloning flag, so its gate stays closed until both
		// audio generation and consent are on.
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddRequiredSchemaParam(Schema, TEXT("name"), TEXT("string"), TEXT("Display name for the new voice (shown in the ElevenLabs dashboard; also your reuse handle)."));
		// Single path and list are both marked optional because a required mark applies to one
		// field alone; that one of them must be given is stated in words.
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("local_audio_path"), TEXT("string"), TEXT("Convenience: a single absolute local file path to a reference audio (.wav/.mp3/.m4a/.flac/.ogg/.webm). Provide this OR local_audio_paths."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("local_audio_paths"), TEXT("array"), TEXT("1–25 absolute local file paths to reference audio. ElevenLabs guidance: 1–3 minutes combined, mono, –23 to –18 dB RMS."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("description"), TEXT("string"), TEXT("Optional free-text description shown in the dashboard."));
		// ReadLabels keeps the members it can read as text and drops the rest, so {"age": "adult",
		// "extra": {}} yields just the age label.
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("labels"), TEXT("object"), TEXT("Optional string-to-string map (e.g. {\"accent\":\"british\",\"gender\":\"female\",\"age\":\"adult\"})."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("remove_background_noise"), TEXT("boolean"), TEXT("Run the vendor's audio-isolation model on the samples before training (default false)."), TEXT("false"));
		Add(Registry, TEXT("clone_voice"), TEXT("Upload one or more reference audio clips to the configured AI audio vendor (ElevenLabs by default) and create a custom voice the caller can then use via asset.generate_voice. Returns a job_id immediately — poll via dravik_get_async_job; the completed job's result carries voice_id. Gated by Voice Cloning Consent in Project Settings — confirm you have rights to clone the supplied voice. Slot limits apply (Free=3, Starter=10, Creator=30, Pro=160); use asset.delete_voice to free a slot."),
			&FTessaronAudioGenActions::HandleCloneVoice, Schema, true);
	}
	{
		// Every field is optional, so a request without fields fits the schema. No destination or
		// format fields appear, as this action makes no sound.
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("category"), TEXT("string"), TEXT("Filter by category — 'all' (default) | 'premade' | 'cloned' | 'generated' (voice design) | 'professional'."), TEXT("all"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("search"), TEXT("string"), TEXT("Match on name / description / labels (vendor-side filter)."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("voice_type"), TEXT("string"), TEXT("personal | community | default | workspace | non-default | non-community | saved."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("gender"), TEXT("string"), TEXT("Label filter, e.g. 'male', 'female', 'neutral'."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("age"), TEXT("string"), TEXT("Label filter, e.g. 'young', 'middle_aged', 'old'."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("accent"), TEXT("string"), TEXT("Label filter, e.g. 'british', 'american'."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("language"), TEXT("string"), TEXT("ISO 639-1 language filter, e.g. 'en'."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("sort"), TEXT("string"), TEXT("'name' | 'created_at_unix'."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("page_size"), TEXT("integer"), TEXT("Page size, 1–100 (default 100)."), TEXT("100"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("next_page_token"), TEXT("string"), TEXT("Pagination cursor returned by a previous list_voices call."));
		Add(Registry, TEXT("list_voices"), TEXT("List voices available on the configured AI audio vendor (ElevenLabs by default). Returns a job_id immediately — poll via dravik_get_async_job; the completed job's result carries voices[] (both built-in/premade and previously-cloned, filterable via the 'category' param) plus slots/tier on ElevenLabs. Use the returned voice_id with asset.generate_voice; pair with asset.clone_voice/asset.delete_voice for slot management."),
			&FTessaronAudioGenActions::HandleListVoices, Schema);
	}
	{
		// Uses the ordinary gate, so a cloned voice can still be deleted, and its slot freed,
		// after the cloning consent has been withdrawn.
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddRequiredSchemaParam(Schema, TEXT("voice_id"), TEXT("string"), TEXT("Voice id of a previously-cloned voice (must be one you own — built-in voices cannot be deleted)."));
		Add(Registry, TEXT("delete_voice"), TEXT("Delete a previously-cloned voice from the configured AI audio vendor, freeing one cloned-voice slot. Returns a job_id immediately — poll via dravik_get_async_job. Will refuse with a clear error if asked to delete a built-in (premade) voice. Use asset.list_voices {category:\"cloned\"} to enumerate deletable voices."),
			&FTessaronAudioGenActions::HandleDeleteVoice, Schema);
	}
	{
		// The array order is the speaking order, and each line names its own voice, so there is no
		// voice_id at the top level as in generate_voice.
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddRequiredSchemaParam(Schema, TEXT("inputs"), TEXT("array"), TEXT("Ordered lines: [{\"text\":\"[whispers] Did you hear that?\",\"voice_id\":\"...\"}, ...]. ≤10 unique voices, ≤2000 chars total."));
		AddDestination(Schema);
		AddReplace(Schema);
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("model_id"), TEXT("string"), TEXT("Dialogue model (default 'eleven_v3')."), TEXT("eleven_v3"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("language"), TEXT("string"), TEXT("ISO 639-1 language code hint."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("stability"), TEXT("number"), TEXT("0–1. Lower = more expressive / varied delivery."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("seed"), TEXT("integer"), TEXT("0–4294967295 for (mostly) deterministic output."));
		AddSampleRate(Schema);
		AddOutputFormat(Schema);
		Add(Registry, TEXT("generate_dialogue"), TEXT("Render a multi-speaker dialogue (list of {text, voice_id} lines) as ONE natural-sounding clip via ElevenLabs text-to-dialogue (eleven_v3: interruptions, pacing, audio tags like [laughs]) and import it as a USoundWave. For separate per-line assets use asset.generate_voice per line instead. Returns a job_id — poll dravik_get_async_job."),
			&FTessaronAudioGenActions::HandleGenerateDialogue, Schema);
	}
	{
		// First half of a two-step flow. The previews are for listening, and their
		// generated_voice_id is not yet a voice_id: create_designed_voice has to save the chosen
		// one before generate_voice can use it.
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddRequiredSchemaParam(Schema, TEXT("description"), TEXT("string"), TEXT("Voice description, 20–1000 chars: age, gender, accent, timbre, pacing, character."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("text"), TEXT("string"), TEXT("Preview line, 100–1000 chars. Omit to auto-generate one matching the description."));
		// Written out instead of using AddDestination because the path is a base name for several
		// assets: /Game/VO/Guard with three previews gives Guard_Preview1, Guard_Preview2 and
		// Guard_Preview3.
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("destination"), TEXT("string"), TEXT("Base package path; previews import as <destination>_Preview1..N (default /Game/Generated/Audio)."), TEXT("/Game/Generated/Audio"));
		AddReplace(Schema);
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("model_id"), TEXT("string"), TEXT("'eleven_multilingual_ttv_v2' or 'eleven_ttv_v3' (vendor default when omitted)."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("loudness"), TEXT("number"), TEXT("-1 (quietest) … 1 (loudest), vendor default 0.5."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("guidance_scale"), TEXT("number"), TEXT("Prompt adherence (vendor default 5); high values can sound artificial."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("enhance"), TEXT("boolean"), TEXT("Let the vendor expand a short description before designing."), TEXT("false"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("seed"), TEXT("integer"), TEXT("Deterministic seed."));
		AddSampleRate(Schema);
		AddOutputFormat(Schema);
		Add(Registry, TEXT("design_voice"), TEXT("Design a brand-new voice from a text description (ElevenLabs voice design): returns ~3 previews, each imported as a USoundWave to audition plus a generated_voice_id. Save the one you like with asset.create_designed_voice to get a reusable voice_id for generate_voice / generate_dialogue. No reference audio or cloning consent needed. Returns a job_id — poll dravik_get_async_job."),
			&FTessaronAudioGenActions::HandleDesignVoice, Schema);
	}
	{
		// Second half of the flow: it takes the generated_voice_id of one preview and yields a
		// lasting voice_id. The ordinary gate applies, as no reference audio is involved.
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddRequiredSchemaParam(Schema, TEXT("generated_voice_id"), TEXT("string"), TEXT("generated_voice_id of the chosen preview from asset.design_voice."));
		Tessaron::AddRequiredSchemaParam(Schema, TEXT("name"), TEXT("string"), TEXT("Display name for the saved voice."));
		Tessaron::AddRequiredSchemaParam(Schema, TEXT("description"), TEXT("string"), TEXT("Voice description (reuse the design_voice description)."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("labels"), TEXT("object"), TEXT("Optional string map, e.g. {\"gender\":\"male\",\"age\":\"old\"}."));
		Add(Registry, TEXT("create_designed_voice"), TEXT("Save a preview from asset.design_voice as a permanent voice in the ElevenLabs account (uses one voice slot). The completed job's result carries voice_id for asset.generate_voice / generate_dialogue. Free the slot later with asset.delete_voice. Returns a job_id — poll dravik_get_async_job."),
			&FTessaronAudioGenActions::HandleCreateDesignedVoice, Schema);
	}
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddRequiredSchemaParam(Schema, TEXT("voice_id"), TEXT("string"), TEXT("Target voice id (asset.list_voices)."));
		// ResolveSourceAudio reads both source fields; it prefers source_sound when both are given
		// and fails when neither is. A path has to resolve inside the project folder:
		// CheckLocalAudioFile refuses files elsewhere, even when the path is absolute.
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("source_audio_path"), TEXT("string"), TEXT("Absolute local path of the source performance (.wav/.mp3/.flac/.ogg/.m4a). Provide this OR source_sound."));
		// The sound must still hold its imported PCM data, because ResolveSourceAudio writes that
		// data to a temporary WAV and passes on the new file; a wave without it is refused.
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("source_sound"), TEXT("string"), TEXT("Object path of an imported USoundWave to use as the source (e.g. /Game/Audio/Line01)."));
		AddDestination(Schema);
		AddReplace(Schema);
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("model_id"), TEXT("string"), TEXT("'eleven_multilingual_sts_v2' (default) or 'eleven_english_sts_v2'."), TEXT("eleven_multilingual_sts_v2"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("remove_background_noise"), TEXT("boolean"), TEXT("Isolate the voice from background noise first."), TEXT("false"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("voice_settings"), TEXT("object"), TEXT("Optional {stability, similarity_boost, style, speed, use_speaker_boost}."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("seed"), TEXT("integer"), TEXT("Deterministic seed."));
		AddSampleRate(Schema);
		AddOutputFormat(Schema);
		Add(Registry, TEXT("speech_to_speech"), TEXT("Voice changer: re-voice a recorded performance in another voice while keeping its timing, emotion and delivery (ElevenLabs speech-to-speech). Source is a local audio file (source_audio_path) or an imported USoundWave (source_sound). Result imports as a USoundWave. Only convert voices you have rights to. Returns a job_id — poll dravik_get_async_job."),
			&FTessaronAudioGenActions::HandleSpeechToSpeech, Schema);
	}
	{
		// Every field is optional as far as the schema goes, yet a source is still needed:
		// ResolveSourceAudio refuses a request with neither source field.
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("source_audio_path"), TEXT("string"), TEXT("Absolute local path of the mixed track. Provide this OR source_sound."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("source_sound"), TEXT("string"), TEXT("Object path of an imported USoundWave (e.g. a generate_music result)."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("variation"), TEXT("string"), TEXT("'six_stems_v1' (default, 6 stems: vocals, drums, bass, …) | 'two_stems_v1' (vocals + instrumental)."), TEXT("six_stems_v1"));
		// Again a base name, with the stem name appended: /Game/Music/Theme gives Theme_vocals for
		// a stem called vocals.
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("destination"), TEXT("string"), TEXT("Base package path; stems import as <destination>_<stem> (default /Game/Generated/Audio)."), TEXT("/Game/Generated/Audio"));
		AddReplace(Schema);
		AddSampleRate(Schema);
		// Not AddOutputFormat, as the default depends on the source. ResolveSourceAudio reports a
		// channel count for a readable WAV or a source_sound, but 0 for something like an .mp3,
		// and headerless PCM cannot be wrapped as a WAV without knowing its channels.
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("output_format"), TEXT("string"), TEXT("Optional ElevenLabs output_format override. Default: lossless PCM when the source layout is known (WAV / source_sound), else MP3."));
		Add(Registry, TEXT("separate_music_stems"), TEXT("Split a mixed music track into stems (ElevenLabs stem separation) and import each stem as its own USoundWave (<destination>_<stem>). six_stems_v1 (default) → 6 stems (vocals, drums, bass, …); two_stems_v1 → vocals + instrumental (e.g. make an instrumental bed from a generated song). Source is source_audio_path or source_sound (min 1 s). Returns a job_id — poll dravik_get_async_job."),
			&FTessaronAudioGenActions::HandleSeparateMusicStems, Schema);
	}
}
