/*
 * Starts sound effect, voice and music generations as background jobs. Each handler reads its
 * parameters into a request, settles destination and provider, sets the estimated credits aside,
 * then creates the job, hands it the hold and starts the provider. The caller gets a job id to
 * poll, while the provider's callback later passes the result to FinishSingleImport, which imports
 * the sound and completes or fails the job. The refusals in these handlers come before CreateJob,
 * so a refused call leaves no job behind. Sound effects for the vendor "fal" branch off early to
 * their own starter.
 */
#include "AudioGen/TessaronAudioGenActions.h"

#include "AssetGen/TessaronAssetGenCancel.h"
#include "AudioGen/ElevenLabsAudioGenProvider.h"
#include "AssetGen/TessaronAssetGenFalActions.h"
#include "Async/Async.h"
#include "TessaronAssetGenRegistry.h"
#include "Registry/TessaronJobFinish.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronSettings.h"

namespace TessaronAudioGenActionsLocal
{
	using namespace TessaronAudioGen;

	const TCHAR* const QuickPollHint = TEXT("Call dravik_get_async_job(job_id) every 1–3s until status=completed.");
	const TCHAR* const MusicPollHint = TEXT("Call dravik_get_async_job(job_id) every 2–5s until status=completed. Music generations scale with duration.");

	// Estimate is the figure worked out before the run. What the generation really cost appears
	// later as credits_spent in the job's result, so the two can differ.
	FTessaronActionResult QueuedReply(const FString& JobId, int32 Estimate, const TCHAR* Hint)
	{
		TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
		Reply->SetStringField(TEXT("job_id"), JobId);
		Reply->SetStringField(TEXT("status"), TEXT("queued"));
		Reply->SetNumberField(TEXT("estimated_credits"), Estimate);
		Reply->SetStringField(TEXT("poll_hint"), Hint);
		return FTessaronActionResult::Success(Reply);
	}

	// Steps shared by the three inline handlers after their own parameter checks: switch, destination,
	// provider, capability and key. The destination is validated here, before any job or credit.
	bool ResolveInline(const TSharedPtr<FJsonObject>& Params, EAudioGenCapability Capability, const TCHAR* Category,
		ITessaronAudioGenProvider*& OutProvider, FString& OutDestination, FTessaronActionResult& OutRefusal)
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		if (!Settings || !Settings->bAudioGenEnabled)
		{
			OutRefusal = FTessaronActionResult::Error(DisabledMessage, Refused);
			return false;
		}
		// The configured content root is the default; a destination in the params overwrites it,
		// and an absent one leaves it alone.
		OutDestination = Settings->AudioGenContentRoot;
		Params->TryGetStringField(TEXT("destination"), OutDestination);
		FString Error;
		// CheckDestination normalises the path in place, so it has to run first: the replace check
		// and the later import then work on the same form. Error holds the message of whichever
		// check failed.
		if (!CheckDestination(OutDestination, Error) || !CheckSoundReplaceTarget(OutDestination, ReadReplaceExisting(Params), Error))
		{
			OutRefusal = FTessaronActionResult::Error(Error, InvalidParams);
			return false;
		}
		OutProvider = FTessaronAudioGenRegistry::Get().ResolveActive();
		if (!OutProvider)
		{
			OutRefusal = FTessaronActionResult::Error(NoProviderMessage, Refused);
			return false;
		}
		// Capability is asked before configuration, so a vendor that cannot do this category is
		// reported as such rather than as badly configured.
		if (!OutProvider->SupportsCapability(Capability))
		{
			OutRefusal = FTessaronActionResult::Error(FString::Printf(TEXT("Audio vendor '%s' does not support category '%s'. Switch Active Provider in Audio Generation settings."),
				*OutProvider->GetVendorId(), Category), Refused);
			return false;
		}
		if (!OutProvider->IsConfigured(Error))
		{
			OutRefusal = FTessaronActionResult::Error(Error, Refused);
			return false;
		}
		return true;
	}

	// On success the estimate stays set aside in OutHold. The handler must pass that hold on with
	// HandToJob once it has a job id.
	bool CapInline(int32 Estimate, FTessaronCreditHold& OutHold, FTessaronActionResult& OutRefusal)
	{
		FString Error;
		if (!CheckCreditCap(Estimate, OutHold, Error))
		{
			OutRefusal = FTessaronActionResult::Error(Error, Refused);
			return false;
		}
		return true;
	}

	// An absent field leaves the value false, so optional switches stay off unless the caller
	// turns them on.
	bool ReadBool(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name)
	{
		bool bValue = false;
		Params->TryGetBoolField(Name, bValue);
		return bValue;
	}

}

FTessaronActionResult FTessaronAudioGenActions::HandleGenerateSfx(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAudioGenActionsLocal;
	if (!Params.IsValid())
	{
		return FTessaronActionResult::Error(TEXT("Missing params object"), InvalidParams);
	}
	FString Vendor;
	// This comes before the prompt and settings checks, so none of the checks below apply to a fal
	// request; the params are forwarded as they came.
	if (Params->TryGetStringField(TEXT("vendor"), Vendor) && Vendor.Equals(TEXT("fal"), ESearchCase::IgnoreCase))
	{
		return FTessaronAssetGenFalActions::StartFalSfx(Params);
	}
	FAudioGenSfxRequest Request;
	Params->TryGetStringField(TEXT("prompt"), Request.Prompt);
	if (Request.Prompt.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing or empty required param: prompt"), InvalidParams);
	}
	if (Request.Prompt.Len() > 500)
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("prompt exceeds 500-char ceiling for SFX (%d chars). Trim and resubmit."), Request.Prompt.Len()), InvalidParams);
	}
	ITessaronAudioGenProvider* Provider = nullptr;
	FString Destination;
	FTessaronActionResult Refusal;
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	// ResolveInline tests the same switch again. Testing it here as well lets a disabled feature
	// answer before any complaint about the output format.
	if (!Settings || !Settings->bAudioGenEnabled)
	{
		return FTessaronActionResult::Error(DisabledMessage, Refused);
	}
	double Duration = 0.0;
	// Only a positive duration is clamped: 0.2 becomes 0.5 and 45 becomes 30. Zero, a negative
	// number or no field at all keeps the request's own default.
	if (Params->TryGetNumberField(TEXT("duration_seconds"), Duration) && Duration > 0.0)
	{
		Request.DurationSeconds = float(FMath::Clamp(Duration, 0.5, 30.0));
	}
	Request.bLoop = ReadBool(Params, TEXT("loop"));
	double Influence = 0.0;
	// Set only when supplied, so that an absent field is not turned into an influence of 0.
	if (Params->TryGetNumberField(TEXT("prompt_influence"), Influence))
	{
		Request.PromptInfluence = float(Influence);
	}
	Params->TryGetStringField(TEXT("model_id"), Request.ModelId);
	Request.SampleRateHz = ReadSampleRate(Params);
	FString Error;
	if (!ReadOutputFormat(Params, Request.OutputFormat, Error))
	{
		return FTessaronActionResult::Error(Error, InvalidParams);
	}
	if (!ResolveInline(Params, EAudioGenCapability::Sfx, TEXT("sfx"), Provider, Destination, Refusal))
	{
		return Refusal;
	}
	const int32 Estimate = Provider->EstimateSfxCredits(Request);
	FTessaronCreditHold Hold;
	if (!CapInline(Estimate, Hold, Refusal))
	{
		return Refusal;
	}
	// ResolveInline read the same flag for its destination check but does not return it, so it is
	// read again for the import.
	const bool bReplace = ReadReplaceExisting(Params);
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_sfx"));
	// Done before the provider starts, so the set-aside credits already belong to the job when a
	// result arrives.
	Hold.HandToJob(JobId);
	const FString VendorId = Provider->GetVendorId();
	const FString Prompt = Request.Prompt;
	const bool bLoop = Request.bLoop;
	// The result may arrive after this handler has returned, so the callback captures copies of
	// the values it needs and no reference to the local request.
	Provider->StartSfx(Request, JobId, [JobId, Destination, bReplace, VendorId, Prompt, bLoop](FAudioGenResult Result)
	{
		// The inner function adds this action's members to the import's result. It is not reached
		// when the generation failed or the job was canceled, and on the import path Done no
		// longer carries the audio bytes.
		FinishSingleImport<FAudioGenResult>(JobId, Destination, bReplace, bLoop, MoveTemp(Result),
			[VendorId, Prompt](const TSharedPtr<FJsonObject>& Out, const FAudioGenResult& Done)
			{
				Out->SetStringField(TEXT("vendor"), VendorId);
				Out->SetStringField(TEXT("prompt"), Prompt);
				Out->SetStringField(TEXT("local_audio_path"), Done.LocalAudioPath);
				Out->SetNumberField(TEXT("credits_spent"), Done.CreditsSpent);
				WriteResultMeta(Out, Done);
			});
	});
	// The job may still be running at this point. Later failures, such as a failed import, reach
	// the caller through the job and not through this reply.
	return QueuedReply(JobId, Estimate, QuickPollHint);
}

FTessaronActionResult FTessaronAudioGenActions::HandleGenerateVoice(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAudioGenActionsLocal;
	if (!Params.IsValid())
	{
		return FTessaronActionResult::Error(TEXT("Missing params object"), InvalidParams);
	}
	FAudioGenTtsRequest Request;
	Params->TryGetStringField(TEXT("text"), Request.Text);
	if (Request.Text.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing or empty required param: text"), InvalidParams);
	}
	Params->TryGetStringField(TEXT("voice_id"), Request.VoiceId);
	// There is no default voice, so a missing id is refused here, before any provider is involved.
	if (Request.VoiceId.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing or empty required param: voice_id (use a built-in voice id from the ElevenLabs dashboard)"), InvalidParams);
	}
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (!Settings || !Settings->bAudioGenEnabled)
	{
		return FTessaronActionResult::Error(DisabledMessage, Refused);
	}
	Params->TryGetStringField(TEXT("model_id"), Request.ModelId);
	// The ceiling depends on the model, so model_id has to be read first. It is asked of the
	// ElevenLabs class directly because the active provider is not resolved until later.
	const int32 Ceiling = FElevenLabsAudioGenProvider::MaxCharactersForModel(Request.ModelId);
	if (Request.Text.Len() > Ceiling)
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("text exceeds the %d-char ceiling of model '%s' (%d chars). Split into shorter lines or use eleven_flash_v2_5 (40k)."),
			Ceiling, Request.ModelId.IsEmpty() ? TEXT("eleven_multilingual_v2") : *Request.ModelId, Request.Text.Len()), InvalidParams);
	}
	Params->TryGetStringField(TEXT("language"), Request.Language);
	Params->TryGetStringField(TEXT("emotion"), Request.Emotion);
	Request.SampleRateHz = ReadSampleRate(Params);
	FString Error;
	// The checks short-circuit: with both a bad format and a bad seed, only the format is
	// reported.
	if (!ReadOutputFormat(Params, Request.OutputFormat, Error) || !ReadSeed(Params, Request.Seed, Error))
	{
		return FTessaronActionResult::Error(Error, InvalidParams);
	}
	ITessaronAudioGenProvider* Provider = nullptr;
	FString Destination;
	FTessaronActionResult Refusal;
	// A refusal here has nothing to undo, since neither a job nor a credit hold exists yet.
	if (!ResolveInline(Params, EAudioGenCapability::Voice, TEXT("voice"), Provider, Destination, Refusal))
	{
		return Refusal;
	}
	// These remaining fields cannot cause a refusal, so they can wait until the provider is
	// settled, but they must be in place before the estimate, which takes the whole request.
	Request.bWithTimestamps = ReadBool(Params, TEXT("with_timestamps"));
	Params->TryGetStringField(TEXT("previous_text"), Request.PreviousText);
	Params->TryGetStringField(TEXT("next_text"), Request.NextText);
	ReadVoiceSettings(Params, Request.VoiceSettings);
	const int32 Estimate = Provider->EstimateTtsCredits(Request);
	FTessaronCreditHold Hold;
	if (!CapInline(Estimate, Hold, Refusal))
	{
		return Refusal;
	}
	const bool bReplace = ReadReplaceExisting(Params);
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_voice"));
	Hold.HandToJob(JobId);
	const FString VendorId = Provider->GetVendorId();
	const FString Text = Request.Text;
	const FString VoiceId = Request.VoiceId;
	Provider->StartTts(Request, JobId, [JobId, Destination, bReplace, VendorId, Text, VoiceId](FAudioGenTtsResult Result)
	{
		// Speech has no loop parameter, so the import is told false outright.
		FinishSingleImport<FAudioGenTtsResult>(JobId, Destination, bReplace, false, MoveTemp(Result),
			[VendorId, Text, VoiceId](const TSharedPtr<FJsonObject>& Out, const FAudioGenTtsResult& Done)
			{
				Out->SetStringField(TEXT("vendor"), VendorId);
				Out->SetStringField(TEXT("voice_id"), VoiceId);
				Out->SetStringField(TEXT("text"), Text);
				Out->SetStringField(TEXT("local_audio_path"), Done.LocalAudioPath);
				Out->SetNumberField(TEXT("credits_spent"), Done.CreditsSpent);
				WriteResultMeta(Out, Done);
				// Word timings are listed only along with an alignment file; without its path the
				// result has neither member, even if Words holds entries.
				if (!Done.AlignmentPath.IsEmpty())
				{
					Out->SetStringField(TEXT("alignment_path"), Done.AlignmentPath);
					TArray<TSharedPtr<FJsonValue>> Words;
					for (const FAudioGenWordTiming& Word : Done.Words)
					{
						TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
						Entry->SetStringField(TEXT("word"), Word.Word);
						Entry->SetNumberField(TEXT("start"), Word.StartSeconds);
						Entry->SetNumberField(TEXT("end"), Word.EndSeconds);
						Words.Add(MakeShared<FJsonValueObject>(Entry));
					}
					Out->SetArrayField(TEXT("words"), Words);
				}
			});
	});
	return QueuedReply(JobId, Estimate, QuickPollHint);
}

FTessaronActionResult FTessaronAudioGenActions::HandleGenerateMusic(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAudioGenActionsLocal;
	if (!Params.IsValid())
	{
		return FTessaronActionResult::Error(TEXT("Missing params object"), InvalidParams);
	}
	FAudioGenMusicRequest Request;
	Params->TryGetStringField(TEXT("prompt"), Request.Prompt);
	if (Request.Prompt.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing or empty required param: prompt"), InvalidParams);
	}
	if (Request.Prompt.Len() > 800)
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("prompt exceeds 800-char ceiling for music (%d chars). Trim and resubmit."), Request.Prompt.Len()), InvalidParams);
	}
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (!Settings || !Settings->bAudioGenEnabled)
	{
		return FTessaronActionResult::Error(DisabledMessage, Refused);
	}
	// Unlike a sound effect, music gets a definite length in every case: no field means 30
	// seconds, 0 or less becomes 3, and 900 becomes 600.
	double Duration = 30.0;
	Params->TryGetNumberField(TEXT("duration_seconds"), Duration);
	Request.DurationSeconds = float(FMath::Clamp(Duration, 3.0, 600.0));
	Request.bLoop = ReadBool(Params, TEXT("loop"));
	Request.SampleRateHz = ReadSampleRate(Params);
	// A composition plan does not stand in for the prompt, which was already required above.
	Params->TryGetStringField(TEXT("composition_plan"), Request.CompositionPlan);
	FString Error;
	if (!ReadOutputFormat(Params, Request.OutputFormat, Error) || !ReadSeed(Params, Request.Seed, Error))
	{
		return FTessaronActionResult::Error(Error, InvalidParams);
	}
	ITessaronAudioGenProvider* Provider = nullptr;
	FString Destination;
	FTessaronActionResult Refusal;
	if (!ResolveInline(Params, EAudioGenCapability::Music, TEXT("music"), Provider, Destination, Refusal))
	{
		return Refusal;
	}
	// The model and the instrumental switch are filled in before the estimate, so the provider
	// prices the same request that it is later given.
	Params->TryGetStringField(TEXT("model_id"), Request.ModelId);
	Request.bForceInstrumental = ReadBool(Params, TEXT("force_instrumental"));
	const int32 Estimate = Provider->EstimateMusicCredits(Request);
	FTessaronCreditHold Hold;
	if (!CapInline(Estimate, Hold, Refusal))
	{
		return Refusal;
	}
	const bool bReplace = ReadReplaceExisting(Params);
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_music"));
	Hold.HandToJob(JobId);
	const FString VendorId = Provider->GetVendorId();
	const FString Prompt = Request.Prompt;
	const bool bLoop = Request.bLoop;
	// The result reports this clamped length, not a measured one: a caller who asked for 900
	// seconds sees 600.
	const float ClampedDuration = Request.DurationSeconds;
	Provider->StartMusic(Request, JobId, [JobId, Destination, bReplace, VendorId, Prompt, bLoop, ClampedDuration](FAudioGenMusicResult Result)
	{
		FinishSingleImport<FAudioGenMusicResult>(JobId, Destination, bReplace, bLoop, MoveTemp(Result),
			[VendorId, Prompt, ClampedDuration](const TSharedPtr<FJsonObject>& Out, const FAudioGenMusicResult& Done)
			{
				Out->SetStringField(TEXT("vendor"), VendorId);
				Out->SetStringField(TEXT("prompt"), Prompt);
				Out->SetNumberField(TEXT("duration_seconds"), ClampedDuration);
				Out->SetStringField(TEXT("local_audio_path"), Done.LocalAudioPath);
				// Written whether or not a loop was asked for, straight from the provider's
				// result.
				Out->SetBoolField(TEXT("loop_points_clean"), Done.bLoopPointsClean);
				Out->SetNumberField(TEXT("credits_spent"), Done.CreditsSpent);
				WriteResultMeta(Out, Done);
			});
	});
	// Uses the slower polling hint, as music takes longer the more seconds are requested.
	return QueuedReply(JobId, Estimate, MusicPollHint);
}
