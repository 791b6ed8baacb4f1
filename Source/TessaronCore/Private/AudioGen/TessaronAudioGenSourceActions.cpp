/*
 * Turns JSON parameters into provider jobs for dialogue, voice conversion and stem separation, and
 * answers with a queued reply while the audio arrives later through a callback. Each handler
 * checks its own parameters, passes the filled request through PrepareJob, and only then creates a
 * job, hands it the credit hold and starts the provider, so a refused request leaves no job
 * behind. The callbacks capture copies because the handler's locals may be gone when they run.
 * Dialogue and converted speech end as one imported sound, while stems fan out into several sounds
 * that are reported under a single job.
 */
#include "AudioGen/TessaronAudioGenActions.h"

#include "AssetGen/TessaronAssetGenCancel.h"
#include "Async/Async.h"
#include "TessaronAssetGenRegistry.h"
#include "Registry/TessaronJobFinish.h"
#include "TessaronAsyncJobRegistry.h"

namespace TessaronAudioGenSourceActionsLocal
{
	using namespace TessaronAudioGen;

	// Resolves, estimates and checks the cap: the closing steps of the three handlers before their job.
	template <typename TRequest>
	bool PrepareJob(const TSharedPtr<FJsonObject>& Params, EAudioGenCapability Capability, const TCHAR* Wording, const TRequest& Request,
		int32 (ITessaronAudioGenProvider::*Estimator)(const TRequest&) const, ITessaronAudioGenProvider*& OutProvider, FString& OutDestination,
		int32& OutEstimate, FTessaronCreditHold& OutHold, FTessaronActionResult& OutRefusal)
	{
		FString Error;
		// Resolving comes first because it fills both OutProvider and OutDestination, which the
		// later steps read. A failure here is reported as Refused, a bad destination as
		// InvalidParams, so the caller can tell which of the two to correct.
		if (!ResolveProvider(Params, Capability, Wording, OutProvider, OutDestination, Error))
		{
			OutRefusal = FTessaronActionResult::Error(Error, Refused);
			return false;
		}
		if (!CheckDestination(OutDestination, Error))
		{
			OutRefusal = FTessaronActionResult::Error(Error, InvalidParams);
			return false;
		}
		// The member pointer lets one template serve three request types: the caller passes the
		// estimator that matches its request. The request must be complete by now, since the
		// estimator sees it as it stands.
		OutEstimate = (OutProvider->*Estimator)(Request);
		// The hold is an out parameter so that it lives in the handler's scope until HandToJob. A
		// local hold would end with this function, before any job exists to take it.
		if (!CheckCreditCap(OutEstimate, OutHold, Error))
		{
			OutRefusal = FTessaronActionResult::Error(Error, Refused);
			return false;
		}
		return true;
	}

	// One import at the destination, its result with the provider's metadata; the job fails when it fails.
	void ImportSingle(const FString& JobId, const FString& Destination, bool bReplace, FAudioGenResult Result,
		TFunction<void(const TSharedPtr<FJsonObject>&, const FAudioGenResult&)> Decorate)
	{
		// Decorate is moved into the closure because the parameter itself dies when this function
		// returns. It runs before WriteResultMeta, so the handler's own fields are already in Out
		// when the shared metadata is added.
		FinishSingleImport<FAudioGenResult>(JobId, Destination, bReplace, false, MoveTemp(Result),
			[Decorate = MoveTemp(Decorate)](const TSharedPtr<FJsonObject>& Out, const FAudioGenResult& Done)
			{
				Decorate(Out, Done);
				WriteResultMeta(Out, Done);
			});
	}
}

// Validates the whole scene before anything is resolved or estimated; one bad entry refuses the
// entire request, so no partial dialogue is ever started.
FTessaronActionResult FTessaronAudioGenActions::HandleGenerateDialogue(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAudioGenSourceActionsLocal;
	if (!Params.IsValid())
	{
		return FTessaronActionResult::Error(TEXT("Missing params object"), InvalidParams);
	}
	// Points into the array owned by Params, so it is valid only while Params is alive and must
	// not be captured by the callback.
	const TArray<TSharedPtr<FJsonValue>>* Inputs = nullptr;
	if (!Params->TryGetArrayField(TEXT("inputs"), Inputs) || Inputs->Num() == 0)
	{
		return FTessaronActionResult::Error(TEXT("Missing required param: inputs (array of {text, voice_id})"), InvalidParams);
	}
	FAudioGenDialogueRequest Request;
	TSet<FString> Voices;
	int64 TotalChars = 0;
	for (const TSharedPtr<FJsonValue>& Element : *Inputs)
	{
		FAudioGenDialogueInput Input;
		// The order of the tests matters: AsObject is reached only for a valid element of object
		// type, and the emptiness tests run only after both strings were read.
		if (!Element.IsValid() || Element->Type != EJson::Object || !Element->AsObject()->TryGetStringField(TEXT("text"), Input.Text)
			|| !Element->AsObject()->TryGetStringField(TEXT("voice_id"), Input.VoiceId) || Input.Text.IsEmpty() || Input.VoiceId.IsEmpty())
		{
			return FTessaronActionResult::Error(TEXT("inputs[]: every entry needs non-empty 'text' and 'voice_id'."), InvalidParams);
		}
		// Lower-casing makes 'Anna' and 'anna' count as one voice. The request itself keeps the
		// spelling the caller sent.
		Voices.Add(Input.VoiceId.ToLower());
		// Len counts TCHAR units, so where these are 16 bits wide a character outside the basic
		// plane, such as an emoji, counts as two.
		TotalChars += Input.Text.Len();
		// The move comes last because it empties Input, whose text and voice are read just above.
		Request.Inputs.Add(MoveTemp(Input));
	}
	// The limit is on distinct voices, not on entries: thirty lines shared by ten voices pass,
	// eleven lines with eleven voices do not.
	if (Voices.Num() > 10)
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("inputs[] uses %d unique voices (max 10)."), Voices.Num()), InvalidParams);
	}
	// The sum over all entries counts, not the single line: four lines of 500 make 2000 and pass,
	// one more character is refused.
	if (TotalChars > 2000)
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("inputs[] total %lld chars (max 2000 per request) — split the scene."), static_cast<long long>(TotalChars)), InvalidParams);
	}
	Params->TryGetStringField(TEXT("model_id"), Request.ModelId);
	Params->TryGetStringField(TEXT("language"), Request.Language);
	Request.SampleRateHz = ReadSampleRate(Params);
	double Stability = 0.0;
	// A missing or negative value leaves the request's default in place, while 0.0 is taken as a
	// real setting.
	if (Params->TryGetNumberField(TEXT("stability"), Stability) && Stability >= 0.0)
	{
		Request.Stability = float(Stability);
	}
	FString Error;
	// Evaluation stops at the first failure, so Error holds the message of the reader that failed.
	if (!ReadOutputFormat(Params, Request.OutputFormat, Error) || !ReadSeed(Params, Request.Seed, Error))
	{
		return FTessaronActionResult::Error(Error, InvalidParams);
	}
	ITessaronAudioGenProvider* Provider = nullptr;
	FString Destination;
	int32 Estimate = 0;
	FTessaronActionResult Refusal;
	FTessaronCreditHold Hold;
	if (!PrepareJob(Params, EAudioGenCapability::Dialogue, TEXT("dialogue"), Request, &ITessaronAudioGenProvider::EstimateDialogueCredits, Provider, Destination, Estimate, Hold, Refusal))
	{
		return Refusal;
	}
	const bool bReplace = ReadReplaceExisting(Params);
	FString TargetError;
	// Checked before the job is created and the provider started, so a target that cannot be
	// replaced costs no generation.
	if (!CheckSoundReplaceTarget(Destination, bReplace, TargetError))
	{
		return FTessaronActionResult::Error(TargetError, InvalidParams);
	}
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_dialogue"));
	// Must come before StartDialogue: once the provider runs, its callback may finish the job, and
	// the hold should belong to the job by then.
	Hold.HandToJob(JobId);
	// Copied now so that the callback can name the vendor without touching the provider object.
	const FString VendorId = Provider->GetVendorId();
	const int32 Lines = Request.Inputs.Num();
	Provider->StartDialogue(Request, JobId, [JobId, Destination, bReplace, Lines, VendorId](FAudioGenDialogueResult Result)
	{
		ImportSingle(JobId, Destination, bReplace, MoveTemp(Result), [Lines, VendorId](const TSharedPtr<FJsonObject>& Out, const FAudioGenResult& Done)
		{
			Out->SetStringField(TEXT("vendor"), VendorId);
			Out->SetNumberField(TEXT("lines"), Lines);
			Out->SetStringField(TEXT("local_audio_path"), Done.LocalAudioPath);
			Out->SetNumberField(TEXT("credits_spent"), Done.CreditsSpent);
		});
	});
	return MakeQueuedReply(JobId, Estimate);
}

// Follows the same path as dialogue, but works from an existing recording, which has to be
// resolved before the estimate because its path and duration are part of the request.
FTessaronActionResult FTessaronAudioGenActions::HandleSpeechToSpeech(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAudioGenSourceActionsLocal;
	if (!Params.IsValid())
	{
		return FTessaronActionResult::Error(TEXT("Missing params object"), InvalidParams);
	}
	FAudioGenSpeechToSpeechRequest Request;
	Params->TryGetStringField(TEXT("voice_id"), Request.VoiceId);
	if (Request.VoiceId.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing required param: voice_id (target voice)"), InvalidParams);
	}
	FString Error;
	// Needed only as an output slot for ResolveSourceAudio; the channel count goes no further
	// here, whereas stem separation keeps it in its request.
	int32 Channels = 0;
	if (!ResolveSourceAudio(Params, Request.SourceAudioPath, Channels, Request.SourceDurationSeconds, Error))
	{
		return FTessaronActionResult::Error(Error, InvalidParams);
	}
	Params->TryGetStringField(TEXT("model_id"), Request.ModelId);
	Params->TryGetBoolField(TEXT("remove_background_noise"), Request.bRemoveBackgroundNoise);
	Request.SampleRateHz = ReadSampleRate(Params);
	ReadVoiceSettings(Params, Request.VoiceSettings);
	if (!ReadOutputFormat(Params, Request.OutputFormat, Error) || !ReadSeed(Params, Request.Seed, Error))
	{
		return FTessaronActionResult::Error(Error, InvalidParams);
	}
	ITessaronAudioGenProvider* Provider = nullptr;
	FString Destination;
	int32 Estimate = 0;
	FTessaronActionResult Refusal;
	FTessaronCreditHold Hold;
	if (!PrepareJob(Params, EAudioGenCapability::SpeechToSpeech, TEXT("speech-to-speech"), Request, &ITessaronAudioGenProvider::EstimateSpeechToSpeechCredits, Provider, Destination, Estimate, Hold, Refusal))
	{
		return Refusal;
	}
	const bool bReplace = ReadReplaceExisting(Params);
	FString TargetError;
	if (!CheckSoundReplaceTarget(Destination, bReplace, TargetError))
	{
		return FTessaronActionResult::Error(TargetError, InvalidParams);
	}
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("speech_to_speech"));
	Hold.HandToJob(JobId);
	const FString VendorId = Provider->GetVendorId();
	// The voice and source path are kept for the result, so the caller can match a finished sound
	// with what it was made from.
	const FString VoiceId = Request.VoiceId;
	const FString SourcePath = Request.SourceAudioPath;
	Provider->StartSpeechToSpeech(Request, JobId, [JobId, Destination, bReplace, VoiceId, SourcePath, VendorId](FAudioGenSpeechToSpeechResult Result)
	{
		ImportSingle(JobId, Destination, bReplace, MoveTemp(Result), [VoiceId, SourcePath, VendorId](const TSharedPtr<FJsonObject>& Out, const FAudioGenResult& Done)
		{
			Out->SetStringField(TEXT("vendor"), VendorId);
			Out->SetStringField(TEXT("voice_id"), VoiceId);
			Out->SetStringField(TEXT("source_audio_path"), SourcePath);
			Out->SetStringField(TEXT("local_audio_path"), Done.LocalAudioPath);
			Out->SetNumberField(TEXT("credits_spent"), Done.CreditsSpent);
		});
	});
	return MakeQueuedReply(JobId, Estimate);
}

// Differs from the two handlers above in that Destination is only a prefix: the final asset names
// depend on the stems the provider returns, so they are built in the callback.
FTessaronActionResult FTessaronAudioGenActions::HandleSeparateMusicStems(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAudioGenSourceActionsLocal;
	if (!Params.IsValid())
	{
		return FTessaronActionResult::Error(TEXT("Missing params object"), InvalidParams);
	}
	FAudioGenStemSeparationRequest Request;
	FString Error;
	if (!ResolveSourceAudio(Params, Request.SourceAudioPath, Request.SourceChannels, Request.SourceDurationSeconds, Error))
	{
		return FTessaronActionResult::Error(Error, InvalidParams);
	}
	// A duration of zero or below skips this test, so only a positive length under one second is
	// refused: 0.4 fails, 1.0 passes.
	if (Request.SourceDurationSeconds > 0.0f && Request.SourceDurationSeconds < 1.0f)
	{
		return FTessaronActionResult::Error(TEXT("Source audio is shorter than the 1 s vendor minimum."), InvalidParams);
	}
	// Without the field the request's default variation stands. With it, case is ignored in the
	// comparison, and the accepted text is passed on as typed.
	if (Params->HasField(TEXT("variation")))
	{
		Params->TryGetStringField(TEXT("variation"), Request.Variation);
		if (!Request.Variation.Equals(TEXT("six_stems_v1"), ESearchCase::IgnoreCase) && !Request.Variation.Equals(TEXT("two_stems_v1"), ESearchCase::IgnoreCase))
		{
			return FTessaronActionResult::Error(TEXT("'variation' must be 'six_stems_v1' or 'two_stems_v1'."), InvalidParams);
		}
	}
	Request.SampleRateHz = ReadSampleRate(Params);
	if (!ReadOutputFormat(Params, Request.OutputFormat, Error))
	{
		return FTessaronActionResult::Error(Error, InvalidParams);
	}
	ITessaronAudioGenProvider* Provider = nullptr;
	FString Destination;
	int32 Estimate = 0;
	FTessaronActionResult Refusal;
	FTessaronCreditHold Hold;
	if (!PrepareJob(Params, EAudioGenCapability::StemSeparation, TEXT("stem separation"), Request, &ITessaronAudioGenProvider::EstimateStemSeparationCredits, Provider, Destination, Estimate, Hold, Refusal))
	{
		return Refusal;
	}
	const bool bReplace = ReadReplaceExisting(Params);
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("separate_music_stems"));
	Hold.HandToJob(JobId);
	const FString VendorId = Provider->GetVendorId();
	const FString SourcePath = Request.SourceAudioPath;
	Provider->StartStemSeparation(Request, JobId, [JobId, Destination, bReplace, SourcePath, VendorId](FAudioGenStemSeparationResult Result)
	{
		if (!Result.bSuccess)
		{
			TessaronJobFinish::Fail(JobId, Result.Error);
			return;
		}
		// The import is moved to the game thread, where Unreal expects asset work. The lambda is
		// mutable because the audio bytes are moved out of the captured Result.
		AsyncTask(ENamedThreads::GameThread, [JobId, Destination, bReplace, SourcePath, VendorId, Result = MoveTemp(Result)]() mutable
		{
			// The job may have been canceled while the provider worked. Nothing is imported then,
			// but the credits already spent are still handed over.
			if (TessaronJobFinish::ChargeIfCanceled(JobId, ETessaronCreditPool::Generation, Result.CreditsSpent))
			{
				return;
			}
			TArray<FSoundOutputRequest> Requests;
			TArray<FString> Names;
			TArray<FString> Files;
			for (int32 Index = 0; Index < Result.Stems.Num(); ++Index)
			{
				FAudioGenStem& Stem = Result.Stems[Index];
				// With destination '/Game/Audio/Theme' a stem called 'lead vocals' becomes
				// '/Game/Audio/Theme_lead_vocals'. Only the bytes are moved, so the name and local
				// path can still be read below. ShareOf gets the total, the count and the index to
				// give each stem its part of the credits.
				Requests.Add({ Destination + TEXT("_") + Stem.Name.Replace(TEXT(" "), TEXT("_")), MoveTemp(Stem.AudioBytes), Stem.FormatHint,
					Stem.LocalAudioPath, bReplace, TessaronJobFinish::ShareOf(Result.CreditsSpent, Result.Stems.Num(), Index) });
				Names.Add(Stem.Name);
				Files.Add(Stem.LocalAudioPath);
			}
			// The values are copied out of Result because it dies with the task, which may be
			// before this completion runs.
			ImportSoundOutputs(MoveTemp(Requests), [JobId, SourcePath, VendorId, Names, Files, OutputFormat = Result.OutputFormat,
				CreditsSpent = Result.CreditsSpent, Warnings = Result.Warnings](const TArray<FTessaronJobOutput>& Outputs, const TArray<TSharedPtr<FJsonObject>>& Entries)
			{
				TArray<TSharedPtr<FJsonValue>> Stems;
				for (int32 Index = 0; Index < Entries.Num(); ++Index)
				{
					// Entries, Names and Files are matched by index, so entries must keep the
					// order of the requests. The name written here is the provider's own, with its
					// spaces.
					Entries[Index]->SetStringField(TEXT("stem"), Names[Index]);
					Entries[Index]->SetStringField(TEXT("local_audio_path"), Files[Index]);
					Stems.Add(MakeShared<FJsonValueObject>(Entries[Index]));
				}
				TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
				Out->SetStringField(TEXT("vendor"), VendorId);
				Out->SetStringField(TEXT("source_audio_path"), SourcePath);
				Out->SetArrayField(TEXT("stems"), Stems);
				Out->SetStringField(TEXT("output_format"), OutputFormat);
				Out->SetNumberField(TEXT("credits_spent"), CreditsSpent);
				WriteWarnings(Out, Warnings);
				TessaronJobFinish::Finish(JobId, Outputs, ETessaronCreditPool::Generation, Out, TEXT("Not every stem was saved"));
			});
		});
	});
	return MakeQueuedReply(JobId, Estimate);
}
