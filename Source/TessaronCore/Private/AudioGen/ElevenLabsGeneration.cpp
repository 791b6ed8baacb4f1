/*
 * Turns generation requests into ElevenLabs calls and the replies into job results: effects,
 * speech, music, dialogue, voice conversion and stem separation. Each Start method checks the key
 * and its required input first, passes the account-tier gate, and then picks a format, builds a
 * JSON or multipart body and sends it through SendWithFormatFallback. Routes whose reply is the
 * audio itself share DeliverTo and Deliver, which check the bytes before packaging them. Timed
 * speech first unwraps its audio from JSON, and stem separation unpacks an archive on a pool
 * worker. OnComplete is moved from step to step, so the step that holds it last has to call it.
 */
#include "AudioGen/ElevenLabsJobSteps.h"
#include "TessaronClientFiles.h"

#include "AssetGen/TessaronAssetGenFiles.h"
#include "Async/Async.h"
#include "HAL/FileManager.h"
#include "Containers/StringConv.h"
#include "Misc/Base64.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "TessaronZipArchive.h"

namespace ElevenLabsGenerationLocal
{
	using namespace ElevenLabsJob;

	// The caller's format when given, else the automatic pick; bOutAuto tells whether a fallback may replace it.
	FString ChooseFormat(const FString& Requested, const FString& AutoFormat, bool& bOutAuto)
	{
		// An empty request is what marks the format as automatic. A caller who names pcm_44100
		// gets bOutAuto false, so a refusal of that format is reported and not answered with
		// another format.
		bOutAuto = Requested.IsEmpty();
		return bOutAuto ? AutoFormat : Requested;
	}

	// Reads the tier snapshot, not the service, so it belongs inside a gate continuation, after
	// the account was checked. A snapshot with an empty Tier counts as not starter, and the
	// callers then pick the higher bitrate.
	bool TierIsStarter(const FElevenLabsAudioGenProvider& Provider)
	{
		return Provider.GetTierSnapshot().Tier.Equals(TEXT("starter"), ESearchCase::IgnoreCase);
	}

	// Audio delivery shared by the single-file operations: refusals pass through, the rest is packaged.
	template <typename TResult>
	void Deliver(TResult& Result, FElevenLabsResponse& Response, const FString& Used, const FString& Asked, int32 Channels,
		const TCHAR* Stem, const FString& JobId, int32 Estimate, bool bPackagingProgress)
	{
		// Warnings gathered while the request was built are dropped here, so a refused result
		// carries its error alone.
		if (!Response.bOk)
		{
			Result.bSuccess = false;
			Result.Error = Response.Error;
			Result.Warnings.Reset();
			return;
		}
		// A 200 that carries a page or a message is no sound: nothing is packaged, imported or charged.
		const FString NotAudio = ElevenLabsHttp::CheckDeliveredAudio(Response.Body, Response.ContentType, Used);
		// An empty string means the body passed. The check uses Used and not Asked, because after
		// a fallback the bytes are mp3 even when another format was asked for.
		if (!NotAudio.IsEmpty())
		{
			Result.bSuccess = false;
			Result.Error = NotAudio;
			Result.Warnings.Reset();
			return;
		}
		// Dialogue and voice conversion pass false and so skip this progress step.
		if (bPackagingProgress)
		{
			Progress(JobId, 0.95f, TEXT("ElevenLabs: packaging audio"));
		}
		// The body is moved out, so Response.Body must not be read after this call. Both formats
		// go along because they differ after a fallback.
		FElevenLabsAudioGenProvider::FinishAudioResult(Result, MoveTemp(Response.Body), Used, Asked, Channels, Stem, JobId, Estimate, Response.CharacterCost);
	}

	// The reply handler of an operation whose reply is the audio itself.
	template <typename TResult>
	TFunction<void(FElevenLabsResponse, FString)> DeliverTo(TFunction<void(TResult)>& OnComplete, const FString& JobId, const FString& Format,
		const FString& Model, const TArray<FString>& Warnings, int32 Channels, const TCHAR* Stem, int32 Estimate, bool bPackagingProgress)
	{
		// Moves the callback out of the caller's reference, so the caller must not use OnComplete
		// afterwards. Stem is captured as a bare pointer and has to outlive the request, which the
		// string literals passed here do. Format is what was asked; Used arrives with the reply
		// and names what was really sent.
		return [JobId, Format, Model, Warnings, Channels, Stem, Estimate, bPackagingProgress, OnComplete = MoveTemp(OnComplete)](FElevenLabsResponse Response, FString Used) mutable
		{
			TResult Result;
			Result.ModelId = Model;
			Result.Warnings = Warnings;
			Deliver(Result, Response, Used, Format, Channels, Stem, JobId, Estimate, bPackagingProgress);
			OnComplete(MoveTemp(Result));
		};
	}

	// Characters of one alignment, grouped into words at blanks.
	TArray<FAudioGenWordTiming> WordsFromAlignment(const TSharedPtr<FJsonObject>& Alignment)
	{
		// Reads three parallel arrays with one entry per character. For example, "Hi yo" with
		// starts 0.0, 0.1, 0.2, 0.3, 0.4 and ends 0.1 to 0.5 gives Hi from 0.0 to 0.2 and yo from
		// 0.3 to 0.5.
		TArray<FAudioGenWordTiming> Words;
		const TArray<TSharedPtr<FJsonValue>>* Chars = nullptr;
		const TArray<TSharedPtr<FJsonValue>>* Starts = nullptr;
		const TArray<TSharedPtr<FJsonValue>>* Ends = nullptr;
		if (!Alignment.IsValid() || !Alignment->TryGetArrayField(TEXT("characters"), Chars)
			|| !Alignment->TryGetArrayField(TEXT("character_start_times_seconds"), Starts)
			|| !Alignment->TryGetArrayField(TEXT("character_end_times_seconds"), Ends))
		{
			// Missing timing data is no error: the list stays empty and the audio is still
			// delivered.
			return Words;
		}
		// The shortest array sets the range, so arrays of unequal length are not indexed past
		// their end; surplus entries are ignored.
		const int32 Count = FMath::Min3(Chars->Num(), Starts->Num(), Ends->Num());
		TOptional<FAudioGenWordTiming> Open;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			FString Char;
			if ((*Chars)[Index].IsValid())
			{
				(*Chars)[Index]->TryGetString(Char);
			}
			// A missing or null entry leaves Char empty and so ends a word just as a blank does.
			// The empty test has to come first because it guards Char[0].
			if (Char.IsEmpty() || FChar::IsWhitespace(Char[0]))
			{
				// With several blanks in a row, Open is already unset at the second one, so no
				// empty words are added.
				if (Open.IsSet())
				{
					Words.Add(Open.GetValue());
					Open.Reset();
				}
				continue;
			}
			double Start = 0.0;
			double End = 0.0;
			if ((*Starts)[Index].IsValid())
			{
				(*Starts)[Index]->TryGetNumber(Start);
			}
			if ((*Ends)[Index].IsValid())
			{
				(*Ends)[Index]->TryGetNumber(End);
			}
			// The first character of a word fixes its start time; the characters after it only
			// extend the text and push the end time on.
			if (!Open.IsSet())
			{
				FAudioGenWordTiming Word;
				Word.StartSeconds = float(Start);
				Open = Word;
			}
			Open->Word += Char;
			Open->EndSeconds = float(End);
		}
		// Text that does not end in a blank leaves its last word open, so it is added here.
		if (Open.IsSet())
		{
			Words.Add(Open.GetValue());
		}
		return Words;
	}
}

// Makes one sound effect from a prompt. Optional settings enter the body only when the caller set
// them, so the service's own defaults apply to the rest.
void FElevenLabsAudioGenProvider::StartSfx(const FAudioGenSfxRequest& Request, const FString& JobId, TFunction<void(FAudioGenResult)> OnComplete)
{
	using namespace ElevenLabsGenerationLocal;
	if (!KeyIsSet(*this, OnComplete))
	{
		return;
	}
	// OnComplete is moved into the gate and comes back as the lambda's parameter of the same name;
	// the outer one is spent. Request and JobId are captured by value because the references may
	// be gone when the gate answers. The bare this is valid because RunPastGate calls the
	// continuation only while the provider is alive.
	RunPastGate(&FElevenLabsAudioGenProvider::EnsurePaidTier, TEXT("ElevenLabs: verifying account tier"), JobId, MoveTemp(OnComplete),
		[this, Request, JobId](TFunction<void(FAudioGenResult)>& OnComplete) mutable
	{
		bool bAuto = false;
		const FString Format = ChooseFormat(Request.OutputFormat, PickAutoOutputFormat(Request.SampleRateHz, false), bAuto);
		const FString Model = Request.ModelId.IsEmpty() ? FString(TEXT("eleven_text_to_sound_v2")) : Request.ModelId;
		Progress(JobId, 0.4f, TEXT("ElevenLabs: submitting text-to-SFX"));
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		Body->SetStringField(TEXT("text"), Request.Prompt);
		Body->SetStringField(TEXT("model_id"), Model);
		// Zero or less means no length was asked, and the field is left out. Otherwise the value
		// is clamped: 0.2 is sent as 0.5 and 45 as 30.
		if (Request.DurationSeconds > 0.0f)
		{
			Body->SetNumberField(TEXT("duration_seconds"), ElevenLabsHttp::WireNumber(FMath::Clamp(Request.DurationSeconds, 0.5f, 30.0f)));
		}
		// Zero is a real influence, so a negative value is what stands for unset. A value of 1.4
		// is sent as 1.
		if (Request.PromptInfluence >= 0.0f)
		{
			Body->SetNumberField(TEXT("prompt_influence"), ElevenLabsHttp::WireNumber(FMath::Clamp(Request.PromptInfluence, 0.0f, 1.0f)));
		}
		if (Request.bLoop)
		{
			Body->SetBoolField(TEXT("loop"), true);
		}
		const int32 Estimate = EstimateSfxCredits(Request);
		// The launcher is a function of the format, so the same body can go out a second time when
		// an automatic format is refused. This route gathers no warnings and is packaged as mono.
		SendWithFormatFallback(JsonLauncher(TEXT("/v1/sound-generation"), Body, TEXT("audio/*")), Format, bAuto,
			DeliverTo(OnComplete, JobId, Format, Model, {}, 1, TEXT("audio"), Estimate, true));
	});
}

// Speaks one text with one voice. The reply has two shapes: plain audio goes straight to Deliver,
// while the timestamped form is JSON holding base64 audio, which is decoded first and then takes
// the same path.
void FElevenLabsAudioGenProvider::StartTts(const FAudioGenTtsRequest& Request, const FString& JobId, TFunction<void(FAudioGenTtsResult)> OnComplete)
{
	using namespace ElevenLabsGenerationLocal;
	if (!KeyIsSet(*this, OnComplete))
	{
		return;
	}
	// The voice id becomes part of the URL path, so an empty one would address a different route.
	// Refusing it before the gate also saves a tier probe.
	if (Request.VoiceId.IsEmpty())
	{
		Refuse(OnComplete, TEXT("ElevenLabs text-to-speech requires a voice_id (asset.list_voices enumerates built-in + your voices)."));
		return;
	}
	RunPastGate(&FElevenLabsAudioGenProvider::EnsurePaidTier, TEXT("ElevenLabs: verifying account tier"), JobId, MoveTemp(OnComplete),
		[this, Request, JobId](TFunction<void(FAudioGenTtsResult)>& OnComplete) mutable
	{
		bool bAuto = false;
		const FString Format = ChooseFormat(Request.OutputFormat, PickAutoOutputFormat(Request.SampleRateHz, true), bAuto);
		const FString Model = Request.ModelId.IsEmpty() ? FString(TEXT("eleven_multilingual_v2")) : Request.ModelId;
		FString Spoken = Request.Text;
		TArray<FString> Warnings;
		if (!Request.Emotion.IsEmpty())
		{
			// Tested on the model after the default is filled in: an empty ModelId has become
			// eleven_multilingual_v2 by now, so an emotion then ends in the warning below and the
			// text is spoken unchanged.
			if (Model.ToLower().StartsWith(TEXT("eleven_v3")))
			{
				// The emotion becomes a bracketed tag in front of the text: whispers with the text
				// Hello gives "[whispers] Hello". An emotion that already starts with a bracket is
				// used as it stands.
				const FString Tag = Request.Emotion.StartsWith(TEXT("[")) ? Request.Emotion : TEXT("[") + Request.Emotion + TEXT("]");
				Spoken = Tag + TEXT(" ") + Request.Text;
			}
			else
			{
				Warnings.Add(FString::Printf(TEXT("emotion '%s' ignored: only eleven_v3 supports audio tags (model is %s)."), *Request.Emotion, *Model));
			}
		}
		if (Model.ToLower().StartsWith(TEXT("eleven_turbo_")))
		{
			// The request still goes out with the turbo model; the warning merely travels with the
			// result.
			Warnings.Add(FString::Printf(TEXT("%s is deprecated by ElevenLabs — use eleven_flash_v2_5 (same latency, lower price)."), *Model));
		}
		Progress(JobId, 0.4f, TEXT("ElevenLabs: submitting text-to-speech"));
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		Body->SetStringField(TEXT("text"), Spoken);
		Body->SetStringField(TEXT("model_id"), Model);
		// BuildVoiceSettings returns null when no setting was given, and the field is then absent
		// rather than an empty object.
		if (const TSharedPtr<FJsonObject> VoiceSettings = ElevenLabsHttp::BuildVoiceSettings(Request.VoiceSettings))
		{
			Body->SetObjectField(TEXT("voice_settings"), VoiceSettings);
		}
		if (!Request.Language.IsEmpty())
		{
			Body->SetStringField(TEXT("language_code"), Request.Language);
		}
		// Zero is a usable seed; a negative one means none was asked for.
		if (Request.Seed >= 0)
		{
			Body->SetNumberField(TEXT("seed"), double(Request.Seed));
		}
		if (!Request.PreviousText.IsEmpty())
		{
			Body->SetStringField(TEXT("previous_text"), Request.PreviousText);
		}
		if (!Request.NextText.IsEmpty())
		{
			Body->SetStringField(TEXT("next_text"), Request.NextText);
		}
		const bool bTimestamps = Request.bWithTimestamps;
		// The id is percent-encoded so that a slash or question mark in it stays inside its one
		// path segment. The path suffix, the Accept header and the reply handling must all follow
		// the same flag.
		const FString Path = TEXT("/v1/text-to-speech/") + ElevenLabsHttp::PercentEncode(Request.VoiceId) + (bTimestamps ? TEXT("/with-timestamps") : TEXT(""));
		const int32 Estimate = EstimateTtsCredits(Request);
		SendWithFormatFallback(JsonLauncher(Path, Body, bTimestamps ? TEXT("application/json") : TEXT("audio/*")), Format, bAuto,
			[JobId, Format, Model, Estimate, bTimestamps, Warnings, OnComplete = MoveTemp(OnComplete)](FElevenLabsResponse Response, FString Used) mutable
			{
				FAudioGenTtsResult Result;
				Result.ModelId = Model;
				Result.Warnings = Warnings;
				// Deliver handles a failed reply in both modes, and a good one when the body is
				// the audio itself. Only a good timestamped reply reaches the JSON steps below.
				if (!Response.bOk || !bTimestamps)
				{
					Deliver(Result, Response, Used, Format, 1, TEXT("audio"), JobId, Estimate, true);
					OnComplete(MoveTemp(Result));
					return;
				}
				const FString Text = ElevenLabsHttp::Utf8ToString(Response.Body);
				const TSharedPtr<FJsonObject> Json = ElevenLabsHttp::ParseJsonObject(Text);
				FString AudioBase64;
				TArray<uint8> Audio;
				// Each test needs the one before it: a parsed object, then the field, then base64
				// that decodes. The refusal quotes at most 300 characters, since the reply may
				// hold a whole take.
				if (!Json.IsValid() || !Json->TryGetStringField(TEXT("audio_base64"), AudioBase64) || !FBase64::Decode(AudioBase64, Audio))
				{
					Refuse(OnComplete, FString::Printf(TEXT("ElevenLabs with-timestamps: unexpected response: %s"), *Text.Left(300)));
					return;
				}
				// The pointer stays null when the reply has no alignment object, and the word list
				// is then empty. Copying the shared pointer keeps the object usable after Json is
				// changed below.
				const TSharedPtr<FJsonObject>* Alignment = nullptr;
				Json->TryGetObjectField(TEXT("alignment"), Alignment);
				const TSharedPtr<FJsonObject> AlignmentObject = Alignment ? *Alignment : nullptr;
				// The sound is taken out before the reply is written as alignment.json, so the
				// file keeps the timing data without a base64 copy of the audio. The decoding
				// above has to come first.
				Json->RemoveField(TEXT("audio_base64"));
				const FString AlignmentDocument = ElevenLabsHttp::JsonToString(Json);
				// Deliver checks and packages Response.Body, so the decoded audio must take the
				// place of the JSON before that call.
				Response.Body = MoveTemp(Audio);
				// The audio came inside the JSON reply: only its bytes say what it is.
				Response.ContentType.Reset();
				Deliver(Result, Response, Used, Format, 1, TEXT("audio"), JobId, Estimate, true);
				// Timing is stored only alongside delivered audio. A failed write of the alignment
				// file adds a warning and leaves the job successful, with the words still filled
				// in from memory.
				if (Result.bSuccess)
				{
					const FString AlignmentPath = FPaths::Combine(MakeStagingDir(JobId), TEXT("alignment.json"));
					// Length() counts UTF-8 bytes, not characters: an é is one character but two
					// bytes, so AlignmentDocument.Len() would cut the file short.
					const FTCHARToUTF8 AlignmentUtf8(*AlignmentDocument, AlignmentDocument.Len());
					const TArray<uint8> AlignmentBytes(reinterpret_cast<const uint8*>(AlignmentUtf8.Get()), AlignmentUtf8.Length());
					if (TessaronAssetGen::SaveBytesReplacing(AlignmentBytes, AlignmentPath))
					{
						Result.AlignmentPath = AlignmentPath;
					}
					else
					{
						Result.Warnings.Add(FString::Printf(TEXT("could not write '%s'; alignment_path is empty."), *AlignmentPath));
					}
					Result.Words = WordsFromAlignment(AlignmentObject);
				}
				OnComplete(MoveTemp(Result));
			});
	});
}

// Composes music in one of two modes that exclude each other: from a composition plan, or from a
// freeform prompt with a length. A setting that the chosen mode does not take is reported as a
// warning and not sent.
void FElevenLabsAudioGenProvider::StartMusic(const FAudioGenMusicRequest& Request, const FString& JobId, TFunction<void(FAudioGenMusicResult)> OnComplete)
{
	using namespace ElevenLabsGenerationLocal;
	if (!KeyIsSet(*this, OnComplete))
	{
		return;
	}
	RunPastGate(&FElevenLabsAudioGenProvider::EnsurePaidTier, TEXT("ElevenLabs: verifying account tier"), JobId, MoveTemp(OnComplete),
		[this, Request, JobId](TFunction<void(FAudioGenMusicResult)>& OnComplete) mutable
	{
		bool bAuto = false;
		// Length decides first: 120 seconds or less takes the general pick, while 121 seconds is
		// fixed to 48 kHz mp3, at 128 kbit for the starter tier and 192 otherwise. The tier is
		// read here because the gate has checked the account by now.
		const FString AutoFormat = Request.DurationSeconds <= 120.0f ? PickAutoOutputFormat(Request.SampleRateHz, false)
			: FString(TierIsStarter(*this) ? TEXT("mp3_48000_128") : TEXT("mp3_48000_192"));
		const FString Format = ChooseFormat(Request.OutputFormat, AutoFormat, bAuto);
		const FString Model = Request.ModelId.IsEmpty() ? FString(TEXT("music_v2_5")) : Request.ModelId;
		TArray<FString> Warnings;
		Progress(JobId, 0.4f, TEXT("ElevenLabs: submitting text-to-music"));
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		Body->SetStringField(TEXT("model_id"), Model);
		TSharedPtr<FJsonObject> Plan;
		if (!Request.CompositionPlan.IsEmpty())
		{
			// A plan that does not parse leaves Plan null, so the job goes on in prompt mode with
			// a warning instead of failing.
			Plan = ElevenLabsHttp::ParseJsonObject(Request.CompositionPlan);
			if (!Plan.IsValid())
			{
				Warnings.Add(TEXT("composition_plan was not valid JSON — used the freeform prompt instead."));
			}
		}
		if (Plan.IsValid())
		{
			Body->SetObjectField(TEXT("composition_plan"), Plan);
			if (Request.Seed >= 0)
			{
				Body->SetNumberField(TEXT("seed"), double(Request.Seed));
			}
			if (Request.bForceInstrumental)
			{
				Warnings.Add(TEXT("force_instrumental ignored with a composition_plan (prompt mode only)."));
			}
		}
		else
		{
			Body->SetStringField(TEXT("prompt"), Request.Prompt);
			// Seconds are clamped and then rounded to whole milliseconds: 12.3456 gives 12346, 1
			// gives 3000 and 900 gives 600000. In plan mode no length is sent.
			Body->SetNumberField(TEXT("music_length_ms"), FMath::FloorToDouble(double(FMath::Clamp(Request.DurationSeconds, 3.0f, 600.0f)) * 1000.0 + 0.5));
			if (Request.bForceInstrumental)
			{
				Body->SetBoolField(TEXT("force_instrumental"), true);
			}
			if (Request.Seed >= 0)
			{
				Warnings.Add(TEXT("seed ignored in prompt mode (composition_plan only)."));
			}
		}
		const int32 Estimate = EstimateMusicCredits(Request);
		// Music is packaged with two channels, unlike the mono speech and effect routes. This
		// matters for raw PCM, which does not state its own channel count.
		SendWithFormatFallback(JsonLauncher(TEXT("/v1/music"), Body, TEXT("audio/*")), Format, bAuto,
			DeliverTo(OnComplete, JobId, Format, Model, Warnings, 2, TEXT("audio"), Estimate, true));
	});
}

// Voices several lines in a single take, sent in the order of Request.Inputs. An empty list is
// refused before the gate, so it costs no tier probe.
void FElevenLabsAudioGenProvider::StartDialogue(const FAudioGenDialogueRequest& Request, const FString& JobId, TFunction<void(FAudioGenDialogueResult)> OnComplete)
{
	using namespace ElevenLabsGenerationLocal;
	if (!KeyIsSet(*this, OnComplete))
	{
		return;
	}
	if (Request.Inputs.Num() == 0)
	{
		Refuse(OnComplete, TEXT("generate_dialogue: 'inputs' must contain at least one {text, voice_id} line."));
		return;
	}
	RunPastGate(&FElevenLabsAudioGenProvider::EnsurePaidTier, TEXT("ElevenLabs: verifying account tier"), JobId, MoveTemp(OnComplete),
		[this, Request, JobId](TFunction<void(FAudioGenDialogueResult)>& OnComplete) mutable
	{
		bool bAuto = false;
		const FString Format = ChooseFormat(Request.OutputFormat, PickAutoOutputFormat(Request.SampleRateHz, true), bAuto);
		const FString Model = Request.ModelId.IsEmpty() ? FString(TEXT("eleven_v3")) : Request.ModelId;
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		TArray<TSharedPtr<FJsonValue>> Inputs;
		for (const FAudioGenDialogueInput& Input : Request.Inputs)
		{
			// A new object is needed for each line, because the array stores shared pointers;
			// reusing one object would make all entries show the last line.
			TSharedPtr<FJsonObject> Line = MakeShared<FJsonObject>();
			Line->SetStringField(TEXT("text"), Input.Text);
			Line->SetStringField(TEXT("voice_id"), Input.VoiceId);
			Inputs.Add(MakeShared<FJsonValueObject>(Line));
		}
		Body->SetArrayField(TEXT("inputs"), Inputs);
		Body->SetStringField(TEXT("model_id"), Model);
		if (!Request.Language.IsEmpty())
		{
			Body->SetStringField(TEXT("language_code"), Request.Language);
		}
		if (Request.Seed >= 0)
		{
			Body->SetNumberField(TEXT("seed"), double(Request.Seed));
		}
		// Stability is optional and zero is a real value, so being set is tested and not its sign.
		// When it is unset the whole settings object stays out.
		if (Request.Stability.IsSet())
		{
			TSharedPtr<FJsonObject> Settings = MakeShared<FJsonObject>();
			Settings->SetNumberField(TEXT("stability"), ElevenLabsHttp::WireNumber(FMath::Clamp(Request.Stability.GetValue(), 0.0f, 1.0f)));
			Body->SetObjectField(TEXT("settings"), Settings);
		}
		Progress(JobId, 0.4f, TEXT("ElevenLabs: submitting text-to-dialogue"));
		const int32 Estimate = EstimateDialogueCredits(Request);
		SendWithFormatFallback(JsonLauncher(TEXT("/v1/text-to-dialogue"), Body, TEXT("audio/*")), Format, bAuto,
			DeliverTo(OnComplete, JobId, Format, Model, {}, 1, TEXT("dialogue"), Estimate, false));
	});
}

namespace ElevenLabsGenerationLocal
{
	// The source file of an upload: false with the message when it cannot be read or is empty.
	bool ReadSource(const FString& Path, TArray<uint8>& OutBytes, FString& OutError)
	{
		// OutBytes may be used only after a true return; each false return has filled OutError
		// with a message fit to show the user.
		if (Path.IsEmpty())
		{
			OutError = TEXT("No source audio path given.");
			return false;
		}
		FString ReadError;
		if (!TessaronClientFiles::Load(Path, TessaronClientFiles::MediaBytes, OutBytes, ReadError))
		{
			OutError = FString::Printf(TEXT("Could not read source audio '%s': %s"), *Path, *ReadError);
			return false;
		}
		// An empty file can load without an error, so it gets its own test; otherwise an upload
		// without any audio would be sent.
		if (OutBytes.Num() == 0)
		{
			OutError = FString::Printf(TEXT("Could not read source audio '%s': the file is empty"), *Path);
			return false;
		}
		return true;
	}

	// Opens a multipart body with the file as its first part. The caller adds its text parts and
	// must then call FinishMultipart. Only the file name goes out, not its folder, and the type
	// follows the extension: take.WAV is sent as audio/wav.
	TSharedRef<FElevenLabsMultipart> StartSourceUpload(const FString& PartName, const FString& SourcePath, const TArray<uint8>& Source)
	{
		TSharedRef<FElevenLabsMultipart> Body = MakeShared<FElevenLabsMultipart>();
		Body->Boundary = ElevenLabsHttp::NewBoundary();
		ElevenLabsHttp::AddFilePart(*Body, PartName, FPaths::GetCleanFilename(SourcePath),
			ElevenLabsHttp::MimeTypeForExtension(FPaths::GetExtension(SourcePath).ToLower()), Source);
		return Body;
	}

	// Reads the source audio, then hands it to Continue past the paid-tier gate; the source is read before the
	// gate so a missing file costs no tier probe.
	template <typename TResult, typename TContinue>
	void RunPastPaidTierWithSource(FElevenLabsAudioGenProvider& Provider, const FString& SourcePath, const FString& JobId, TFunction<void(TResult)>& OnComplete,
		TContinue Continue)
	{
		FString Error;
		TArray<uint8> Source;
		if (!ReadSource(SourcePath, Source, Error))
		{
			Refuse(OnComplete, Error);
			return;
		}
		// The continuation owns the source bytes, so they stay alive while the tier probe is out.
		// Continue sees them by reference for the length of its call and has to copy what it wants
		// to keep.
		Provider.RunPastGate(&FElevenLabsAudioGenProvider::EnsurePaidTier, TEXT("ElevenLabs: verifying account tier"), JobId, MoveTemp(OnComplete),
			[Source = MoveTemp(Source), Continue = MoveTemp(Continue)](TFunction<void(TResult)>& Done) mutable
			{
				Continue(Source, Done);
			});
	}
}

// Uploads a recording and receives the same speech in the target voice. The settings travel as
// text parts beside the file, so the voice settings are one part holding a JSON string.
void FElevenLabsAudioGenProvider::StartSpeechToSpeech(const FAudioGenSpeechToSpeechRequest& Request, const FString& JobId, TFunction<void(FAudioGenSpeechToSpeechResult)> OnComplete)
{
	using namespace ElevenLabsGenerationLocal;
	if (!KeyIsSet(*this, OnComplete))
	{
		return;
	}
	if (Request.VoiceId.IsEmpty())
	{
		Refuse(OnComplete, TEXT("speech_to_speech: 'voice_id' (target voice) is required."));
		return;
	}
	RunPastPaidTierWithSource(*this, Request.SourceAudioPath, JobId, OnComplete,
		[this, Request, JobId](const TArray<uint8>& Source, TFunction<void(FAudioGenSpeechToSpeechResult)>& OnComplete)
	{
		bool bAuto = false;
		const FString Format = ChooseFormat(Request.OutputFormat, PickAutoOutputFormat(Request.SampleRateHz, true), bAuto);
		const FString Model = Request.ModelId.IsEmpty() ? FString(TEXT("eleven_multilingual_sts_v2")) : Request.ModelId;
		TSharedRef<FElevenLabsMultipart> Body = StartSourceUpload(TEXT("audio"), Request.SourceAudioPath, Source);
		ElevenLabsHttp::AddTextPart(*Body, TEXT("model_id"), Model);
		if (const TSharedPtr<FJsonObject> VoiceSettings = ElevenLabsHttp::BuildVoiceSettings(Request.VoiceSettings))
		{
			ElevenLabsHttp::AddTextPart(*Body, TEXT("voice_settings"), ElevenLabsHttp::JsonToString(VoiceSettings));
		}
		if (Request.Seed >= 0)
		{
			// A form part holds text, so the number is printed; the cast makes the argument match
			// %lld whatever integer type Seed has.
			ElevenLabsHttp::AddTextPart(*Body, TEXT("seed"), FString::Printf(TEXT("%lld"), static_cast<long long>(Request.Seed)));
		}
		if (Request.bRemoveBackgroundNoise)
		{
			ElevenLabsHttp::AddTextPart(*Body, TEXT("remove_background_noise"), TEXT("true"));
		}
		// The closing boundary has to follow the last part; a part added after it would lie
		// outside the form.
		ElevenLabsHttp::FinishMultipart(*Body);
		Progress(JobId, 0.3f, TEXT("ElevenLabs: converting voice"));
		const int32 Estimate = EstimateSpeechToSpeechCredits(Request);
		SendWithFormatFallback(MultipartLauncher(TEXT("/v1/speech-to-speech/") + ElevenLabsHttp::PercentEncode(Request.VoiceId), Body, TEXT("audio/*")), Format, bAuto,
			DeliverTo(OnComplete, JobId, Format, Model, {}, 1, TEXT("converted"), Estimate, false));
	});
}

namespace ElevenLabsGenerationLocal
{
	// Runs on a pool worker: unpacks the stem archive into the job's staging folder.
	// Where the stem archive arrives: it is unpacked from that file, never held whole.
	FString StemZipPath(const FString& JobId)
	{
		return FPaths::Combine(FElevenLabsAudioGenProvider::MakeStagingDir(JobId), TEXT("stems.zip"));
	}

	// Extracts the archive, then packages its files one by one and saves them in the staging
	// folder. It runs on a pool worker, when the provider may already be gone, so it works from
	// its arguments and static helpers alone.
	FAudioGenStemSeparationResult UnpackStems(const FString& JobId, int32 SourceChannels, int32 Estimate, const FString& Format, FElevenLabsResponse Response)
	{
		FAudioGenStemSeparationResult Result;
		const FString Staging = FElevenLabsAudioGenProvider::MakeStagingDir(JobId);
		const FString ZipPath = Response.BodyFile;
		const FString StemDir = FPaths::Combine(Staging, TEXT("stems"));
		FString ExtractError;
		if (!ExtractZipArchive(ZipPath, StemDir, ExtractError))
		{
			Result.Error = FString::Printf(TEXT("ElevenLabs stems: could not extract zip (%s)."), *ExtractError);
			return Result;
		}
		TArray<FString> Files;
		CollectFilesRecursive(StemDir, Files);
		// Sorting makes the order of the stems, and the numbering of equal names below,
		// independent of the order in which the file system lists them.
		Files.Sort([](const FString& A, const FString& B) { return A.Compare(B, ESearchCase::IgnoreCase) < 0; });
		TMap<FString, int32> NameCounts;
		for (const FString& File : Files)
		{
			TArray<uint8> Bytes;
			if (!FFileHelper::LoadFileToArray(Bytes, *File))
			{
				continue;
			}
			const FString Extension = FPaths::GetExtension(File).ToLower();
			// PackageAudioBytes takes a format code, so the extension is turned into one. For mp3
			// and wav the prefix is enough; a pcm file needs the full requested format, such as
			// pcm_44100, because its sample rate is not in the file.
			const FString Code = Extension == TEXT("mp3") ? FString(TEXT("mp3_")) : Extension == TEXT("wav") ? FString(TEXT("wav_"))
				: Extension == TEXT("pcm") ? Format : FString(TEXT("raw"));
			FElevenLabsPackagedAudio Packaged;
			FString PackageError;
			// A channel count below 1 means unknown and is taken as stereo. A stem that cannot be
			// packaged is skipped with a warning, and the others go on.
			if (!FElevenLabsAudioGenProvider::PackageAudioBytes(MoveTemp(Bytes), Code, SourceChannels < 1 ? 2 : SourceChannels, Packaged, PackageError))
			{
				Result.Warnings.Add(FString::Printf(TEXT("stem '%s' skipped: %s"), *FPaths::GetCleanFilename(File), *PackageError));
				continue;
			}
			FAudioGenStem Stem;
			Stem.Name = FPaths::GetBaseFilename(File);
			// Two archive entries with one base name (in different folders or extensions) keep separate files.
			int32& Seen = NameCounts.FindOrAdd(Stem.Name.ToLower());
			// Names are counted in lower case: with vocals.mp3 and Vocals.wav, the first stays
			// vocals and the second becomes Vocals_2, so the two do not collide where file names
			// ignore case.
			++Seen;
			const FString FileStem = Seen > 1 ? FString::Printf(TEXT("%s_%d"), *Stem.Name, Seen) : Stem.Name;
			if (Seen > 1)
			{
				Stem.Name = FileStem;
			}
			const FString StemPath = FPaths::Combine(Staging, FileStem + Packaged.Extension);
			Stem.AudioBytes = MoveTemp(Packaged.Bytes);
			Stem.FormatHint = Packaged.FormatHint;
			// Once a stem is on disk its bytes are released and the path stands for it. If the
			// write fails, the bytes stay in the result, so the stem is not lost.
			if (TessaronAssetGen::SaveBytesReplacing(Stem.AudioBytes, StemPath))
			{
				Stem.LocalAudioPath = StemPath;
				Stem.AudioBytes.Empty();
			}
			else
			{
				Result.Warnings.Add(FString::Printf(TEXT("could not write the staging copy '%s'; local_audio_path is empty."), *StemPath));
			}
			Result.Stems.Add(MoveTemp(Stem));
		}
		// One usable stem is enough for success; skipped ones show up only as warnings.
		Result.bSuccess = Result.Stems.Num() > 0;
		Result.OutputFormat = Format;
		// A negative cost means the service reported none, while zero is a real cost: 0 is kept,
		// and -1 is replaced by the estimate.
		Result.CreditsSpent = Response.CharacterCost >= 0 ? Response.CharacterCost : Estimate;
		if (!Result.bSuccess)
		{
			Result.Error = TEXT("ElevenLabs stems: zip contained no audio files.");
		}
		return Result;
	}
}

// Uploads a song and receives its stems as one zip archive, which is written to a file and
// unpacked off the calling thread.
void FElevenLabsAudioGenProvider::StartStemSeparation(const FAudioGenStemSeparationRequest& Request, const FString& JobId, TFunction<void(FAudioGenStemSeparationResult)> OnComplete)
{
	using namespace ElevenLabsGenerationLocal;
	if (!KeyIsSet(*this, OnComplete))
	{
		return;
	}
	RunPastPaidTierWithSource(*this, Request.SourceAudioPath, JobId, OnComplete,
		[this, Request, JobId](const TArray<uint8>& Source, TFunction<void(FAudioGenStemSeparationResult)>& OnComplete)
	{
		bool bAuto = false;
		// An mp3 states its own channel count, so it is the automatic pick when the source's count
		// is unknown. A known count takes the general pick and is passed on for packaging.
		const FString AutoFormat = Request.SourceChannels > 0 ? PickAutoOutputFormat(Request.SampleRateHz, false)
			: FString(TierIsStarter(*this) ? TEXT("mp3_44100_128") : TEXT("mp3_44100_192"));
		const FString Format = ChooseFormat(Request.OutputFormat, AutoFormat, bAuto);
		TSharedRef<FElevenLabsMultipart> Body = StartSourceUpload(TEXT("file"), Request.SourceAudioPath, Source);
		ElevenLabsHttp::AddTextPart(*Body, TEXT("stem_variation_id"), Request.Variation.IsEmpty() ? FString(TEXT("six_stems_v1")) : Request.Variation);
		ElevenLabsHttp::FinishMultipart(*Body);
		Progress(JobId, 0.3f, TEXT("ElevenLabs: separating stems"));
		const int32 Estimate = EstimateStemSeparationCredits(Request);
		const int32 Channels = Request.SourceChannels;
		// Passing a file path makes a good reply stay on disk: the handler finds the archive in
		// Response.BodyFile, and Response.Body is empty.
		SendWithFormatFallback(MultipartLauncher(TEXT("/v1/music/stem-separation"), Body, TEXT("application/zip"), StemZipPath(JobId)), Format, bAuto,
			[JobId, Channels, Estimate, OnComplete = MoveTemp(OnComplete)](FElevenLabsResponse Response, FString Used) mutable
			{
				if (!Response.bOk)
				{
					Refuse(OnComplete, Response.Error);
					return;
				}
				// A 2xx status does not prove that a zip came back, so the first four bytes must
				// be PK 03 04, the signature of a zip entry. The length test comes first because
				// it guards the four reads.
				const TArray<uint8> Head = TessaronAssetGen::ReadFileHead(Response.BodyFile, 4);
				if (Head.Num() < 4 || Head[0] != 'P' || Head[1] != 'K' || Head[2] != 0x03 || Head[3] != 0x04)
				{
					// Removes the useless reply from the staging folder. The flags make a file
					// that is already gone no error, delete a read-only one too, and keep the call
					// quiet.
					IFileManager::Get().Delete(*Response.BodyFile, false, true, true);
					Refuse(OnComplete, FString::Printf(TEXT("ElevenLabs stems: the reply is no zip archive (content type '%s')."), *Response.ContentType));
					return;
				}
				Progress(JobId, 0.8f, TEXT("ElevenLabs: extracting stems"));
				// Extraction and packaging are slow file work and would block the thread that
				// delivers the reply. OnComplete is therefore called on the pool worker here, not
				// on the game thread.
				Async(EAsyncExecution::ThreadPool, [JobId, Channels, Estimate, Used, Response = MoveTemp(Response), OnComplete = MoveTemp(OnComplete)]() mutable
				{
					OnComplete(UnpackStems(JobId, Channels, Estimate, Used, MoveTemp(Response)));
				});
			});
	});
}
