/*
 * Manages voices at the provider: cloning from reference files, listing, deleting, and designing
 * from a description. Each handler validates, finds a provider, creates a job and returns at once,
 * and the provider's callback later fails or finishes that job. Designing takes two calls: the
 * first imports audible previews that each carry a generated_voice_id, the second turns a chosen
 * id into a named voice. Only the preview step estimates credits, takes a hold and saves assets;
 * the other jobs finish with no outputs and no credit pool.
 */
#include "AudioGen/TessaronAudioGenActions.h"

#include "AssetGen/TessaronAssetGenCancel.h"
#include "AudioGen/ElevenLabsAudioGenProvider.h"
#include "Async/Async.h"
#include "TessaronAssetGenRegistry.h"
#include "Registry/TessaronJobFinish.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronSettings.h"

namespace TessaronAudioGenVoiceActionsLocal
{
	using namespace TessaronAudioGen;

	// The completion of a job that makes a voice. Only a clone can wait for the vendor's verification.
	TFunction<void(FAudioGenCloneVoiceResult)> CompleteVoiceJob(const FString& JobId, const FString& VendorId, const FString& Name, bool bReportVerification)
	{
		// All captures are copies, since the returned function outlives the handler that asked for
		// it. Both cloning and creating a designed voice end here.
		return [JobId, Name, VendorId, bReportVerification](FAudioGenCloneVoiceResult Result)
		{
			if (!Result.bSuccess)
			{
				TessaronJobFinish::Fail(JobId, Result.Error);
				return;
			}
			TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
			Out->SetStringField(TEXT("vendor"), VendorId);
			Out->SetStringField(TEXT("name"), Name);
			Out->SetStringField(TEXT("voice_id"), Result.VoiceId);
			// For a designed voice the field is left out rather than written as false, so its
			// presence already shows that the result came from cloning.
			if (bReportVerification)
			{
				Out->SetBoolField(TEXT("requires_verification"), Result.bRequiresVerification);
			}
			// The output list is empty because a voice lives at the vendor and no asset is saved
			// for it.
			TessaronJobFinish::Finish(JobId, {}, ETessaronCreditPool::None, Out);
		};
	}

	// Reply for jobs that carry no credit estimate. The hint tells the caller how to poll, because
	// the reply is sent before the provider's result is reported.
	FTessaronActionResult PlainReply(const FString& JobId, const TCHAR* Hint)
	{
		TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
		Reply->SetStringField(TEXT("job_id"), JobId);
		Reply->SetStringField(TEXT("status"), TEXT("queued"));
		Reply->SetStringField(TEXT("poll_hint"), Hint);
		return FTessaronActionResult::Success(Reply);
	}

	// Gives listing and deleting the active provider, ready for use. On true OutProvider is not
	// null; on false OutRefusal holds the answer to return. It checks no capability and reads no
	// parameters, so a handler that needs either must do it by itself.
	bool ResolveConfigured(ITessaronAudioGenProvider*& OutProvider, FTessaronActionResult& OutRefusal)
	{
		OutProvider = FTessaronAudioGenRegistry::Get().ResolveActive();
		if (!OutProvider)
		{
			OutRefusal = FTessaronActionResult::Error(NoProviderMessage, Refused);
			return false;
		}
		FString Error;
		if (!OutProvider->IsConfigured(Error))
		{
			OutRefusal = FTessaronActionResult::Error(Error, Refused);
			return false;
		}
		return true;
	}

	// Text fields are written even when empty, so a reader can count on the keys; only the labels
	// object is dropped when there are no labels.
	TSharedPtr<FJsonObject> VoiceToJson(const FAudioGenVoiceInfo& Voice)
	{
		TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
		Out->SetStringField(TEXT("voice_id"), Voice.VoiceId);
		Out->SetStringField(TEXT("name"), Voice.Name);
		Out->SetStringField(TEXT("category"), Voice.Category);
		Out->SetStringField(TEXT("description"), Voice.Description);
		Out->SetStringField(TEXT("preview_url"), Voice.PreviewUrl);
		Out->SetBoolField(TEXT("is_owner"), Voice.bIsOwner);
		if (Voice.Labels.Num() > 0)
		{
			TSharedPtr<FJsonObject> Labels = MakeShared<FJsonObject>();
			for (const TPair<FString, FString>& Label : Voice.Labels)
			{
				Labels->SetStringField(Label.Key, Label.Value);
			}
			Out->SetObjectField(TEXT("labels"), Labels);
		}
		return Out;
	}
}

// Checks run in a fixed order: parameters, the settings switch, the consent, the files, then the
// provider. No reference file is looked at before consent is confirmed, and no job is created
// until every check has passed.
FTessaronActionResult FTessaronAudioGenActions::HandleCloneVoice(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAudioGenVoiceActionsLocal;
	if (!Params.IsValid())
	{
		return FTessaronActionResult::Error(TEXT("Missing params object"), InvalidParams);
	}
	FAudioGenCloneVoiceRequest Request;
	Params->TryGetStringField(TEXT("name"), Request.Name);
	if (Request.Name.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing or empty required param: name"), InvalidParams);
	}
	FString Single;
	// The single path and the array add up rather than exclude each other. A file named in both is
	// listed twice and counts twice towards the limit.
	if (Params->TryGetStringField(TEXT("local_audio_path"), Single) && !Single.IsEmpty())
	{
		Request.LocalAudioPaths.Add(Single);
	}
	const TArray<TSharedPtr<FJsonValue>>* Many = nullptr;
	if (Params->TryGetArrayField(TEXT("local_audio_paths"), Many))
	{
		for (const TSharedPtr<FJsonValue>& Element : *Many)
		{
			FString Path;
			// Entries that cannot be read as a string, or are empty, are skipped without an error;
			// the request fails only if no path is left at all.
			if (Element.IsValid() && Element->TryGetString(Path) && !Path.IsEmpty())
			{
				Request.LocalAudioPaths.Add(Path);
			}
		}
	}
	if (Request.LocalAudioPaths.Num() == 0)
	{
		return FTessaronActionResult::Error(TEXT("clone_voice: provide at least one reference audio file via 'local_audio_path' (string) or 'local_audio_paths' (array)."), InvalidParams);
	}
	// Counts both sources together: one single path plus 25 in the array makes 26 and is refused.
	if (Request.LocalAudioPaths.Num() > 25)
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("clone_voice: too many reference files (%d, max 25)."), Request.LocalAudioPaths.Num()), InvalidParams);
	}
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	// Missing settings are treated like a disabled feature, which also protects the consent test
	// below from a null pointer.
	if (!Settings || !Settings->bAudioGenEnabled)
	{
		return FTessaronActionResult::Error(DisabledMessage, Refused);
	}
	if (!Settings->bAudioGenVoiceCloningConsent)
	{
		return FTessaronActionResult::Error(TEXT("Voice Cloning Consent is disabled. Confirm you have rights to clone the supplied voice, then enable Project Settings → Plugins → Dravik → Audio Generation → Voice Cloning Consent. (This consent flag is local-only — ElevenLabs additionally requires Starter+ tier and an API key with 'Voices: Create' scope.)"), Refused);
	}
	// Reference files leave the machine: only audio files inside the project folder are sent.
	for (FString& Path : Request.LocalAudioPaths)
	{
		FString FullPath;
		FString Error;
		if (!CheckLocalAudioFile(TEXT("local_audio_path"), Path, FullPath, Error))
		{
			return FTessaronActionResult::Error(Error, InvalidParams);
		}
		Path = FullPath;
	}
	Params->TryGetStringField(TEXT("description"), Request.Description);
	Params->TryGetBoolField(TEXT("remove_background_noise"), Request.bRemoveBackgroundNoise);
	Request.Labels = ReadLabels(Params);
	// ResolveConfigured is not used here because the capability test has to sit between the two
	// steps: a vendor that cannot clone is reported as such, before the caller is asked to
	// configure it.
	ITessaronAudioGenProvider* Provider = FTessaronAudioGenRegistry::Get().ResolveActive();
	if (!Provider)
	{
		return FTessaronActionResult::Error(NoProviderMessage, Refused);
	}
	if (!Provider->SupportsCapability(EAudioGenCapability::VoiceClone))
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("Audio vendor '%s' does not support voice cloning. Switch Active Provider in Audio Generation settings."), *Provider->GetVendorId()), Refused);
	}
	FString Error;
	if (!Provider->IsConfigured(Error))
	{
		return FTessaronActionResult::Error(Error, Refused);
	}
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("clone_voice"));
	const FString VendorId = Provider->GetVendorId();
	const FString Name = Request.Name;
	// The last argument turns on requires_verification in the result, since a clone can be
	// finished and still wait for the vendor.
	Provider->StartCloneVoice(Request, JobId, CompleteVoiceJob(JobId, VendorId, Name, true));
	return PlainReply(JobId, TEXT("Call dravik_get_async_job(job_id) every 1–3s until status=completed. On completion the result carries voice_id — persist + reuse it across many generate_voice calls."));
}

// Parameters are optional here: without them the defaults of the request are used. On ElevenLabs a
// second asynchronous step adds slot and tier data, and the job is finished only after it; for
// other vendors the list finishes the job directly.
FTessaronActionResult FTessaronAudioGenActions::HandleListVoices(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAudioGenVoiceActionsLocal;
	FAudioGenListVoicesRequest Request;
	if (Params.IsValid())
	{
		FString Category;
		if (Params->TryGetStringField(TEXT("category"), Category) && !Category.IsEmpty())
		{
			// Changes the value sent to the provider as well as the one checked below, so 'Cloned'
			// goes out as 'cloned'.
			Request.Category = Category.ToLower();
		}
		Params->TryGetStringField(TEXT("search"), Request.Search);
		Params->TryGetStringField(TEXT("next_page_token"), Request.NextPageToken);
		Params->TryGetStringField(TEXT("voice_type"), Request.VoiceType);
		Params->TryGetStringField(TEXT("gender"), Request.Gender);
		Params->TryGetStringField(TEXT("age"), Request.Age);
		Params->TryGetStringField(TEXT("accent"), Request.Accent);
		Params->TryGetStringField(TEXT("language"), Request.Language);
		Params->TryGetStringField(TEXT("sort"), Request.Sort);
		double PageSize = 0.0;
		if (Params->TryGetNumberField(TEXT("page_size"), PageSize))
		{
			// Clamping is done on the double before the cast, because converting a value outside
			// the int32 range is undefined. 5000 becomes 1000, -7 becomes -1 and 12.9 is cut to
			// 12.
			Request.PageSize = int32(FMath::Clamp(PageSize, -1.0, 1000.0));
		}
	}
	static const TSet<FString> Categories = {TEXT("all"), TEXT("premade"), TEXT("cloned"), TEXT("generated"), TEXT("professional")};
	// The test also covers the default category, so that default has to be one of the names in
	// this set or a call without parameters would be refused.
	if (!Categories.Contains(Request.Category))
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("list_voices: invalid 'category' '%s' — expected 'all' | 'premade' | 'cloned' | 'generated' | 'professional'."), *Request.Category), InvalidParams);
	}
	ITessaronAudioGenProvider* Provider = nullptr;
	FTessaronActionResult Refusal;
	if (!ResolveConfigured(Provider, Refusal))
	{
		return Refusal;
	}
	const FString VendorId = Provider->GetVendorId();
	// The vendor id stands in for a runtime type check. The cast holds only as long as the
	// provider registered under this id really is an FElevenLabsAudioGenProvider; a different
	// class with the same id would break it.
	FElevenLabsAudioGenProvider* ElevenLabs = VendorId.Equals(TEXT("elevenlabs"), ESearchCase::IgnoreCase) ? static_cast<FElevenLabsAudioGenProvider*>(Provider) : nullptr;
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("list_voices"));
	Provider->ListVoices(Request, [JobId, VendorId, ElevenLabs](FAudioGenListVoicesResult Result)
	{
		if (!Result.bSuccess)
		{
			TessaronJobFinish::Fail(JobId, Result.Error);
			return;
		}
		TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
		Out->SetStringField(TEXT("vendor"), VendorId);
		TArray<TSharedPtr<FJsonValue>> Voices;
		for (const FAudioGenVoiceInfo& Voice : Result.Voices)
		{
			Voices.Add(MakeShared<FJsonValueObject>(VoiceToJson(Voice)));
		}
		Out->SetArrayField(TEXT("voices"), Voices);
		// Counts the voices in this answer only; when has_more is set, the caller asks again with
		// next_page_token.
		Out->SetNumberField(TEXT("count"), Voices.Num());
		Out->SetBoolField(TEXT("has_more"), Result.bHasMore);
		if (!Result.NextPageToken.IsEmpty())
		{
			Out->SetStringField(TEXT("next_page_token"), Result.NextPageToken);
		}
		// Other vendors have no tier probe to wait for. Each path through this callback must end
		// in one Fail or Finish, or the caller would go on polling.
		if (!ElevenLabs)
		{
			TessaronJobFinish::Finish(JobId, {}, ETessaronCreditPool::None, Out);
			return;
		}
		// A provider that shut-down destroyed meanwhile is not touched; the list itself is complete.
		if (FTessaronAudioGenRegistry::Get().Resolve(VendorId) != ElevenLabs)
		{
			TessaronJobFinish::Finish(JobId, {}, ETessaronCreditPool::None, Out);
			return;
		}
		// The probe's own verdict is ignored: a free account may list voices too, and the call
		// serves only to get the tier snapshot filled. Out is a shared pointer, so the finished
		// list stays alive until the inner callback runs.
		ElevenLabs->EnsurePaidTier([JobId, Out, ElevenLabs, VendorId](bool, FString)
		{
			// The probe can outlive the provider too.
			if (FTessaronAudioGenRegistry::Get().Resolve(VendorId) != ElevenLabs)
			{
				TessaronJobFinish::Finish(JobId, {}, ETessaronCreditPool::None, Out);
				return;
			}
			const FElevenLabsTierSnapshot Snapshot = ElevenLabs->GetTierSnapshot();
			// An unknown tier leaves slots and tier out, so the caller does not mistake zeros for
			// a full account.
			if (Snapshot.bKnown)
			{
				TSharedPtr<FJsonObject> Slots = MakeShared<FJsonObject>();
				Slots->SetNumberField(TEXT("limit"), Snapshot.VoiceLimit);
				Slots->SetNumberField(TEXT("used"), Snapshot.VoiceSlotsUsed);
				// Usage can exceed the limit in the data: with a limit of 10 and 12 used, the
				// result is 0 instead of -2.
				Slots->SetNumberField(TEXT("remaining"), FMath::Max(0, Snapshot.VoiceLimit - Snapshot.VoiceSlotsUsed));
				Out->SetObjectField(TEXT("slots"), Slots);
				Out->SetStringField(TEXT("tier"), Snapshot.Tier);
			}
			TessaronJobFinish::Finish(JobId, {}, ETessaronCreditPool::None, Out);
		});
	});
	return PlainReply(JobId, TEXT("Call dravik_get_async_job(job_id) every 1–3s until status=completed. The result carries voices[] (+ slots/tier on ElevenLabs)."));
}

// Needs nothing but a voice id and a configured provider. The id is not looked up first, so an
// unknown one shows up as a failed job rather than as an immediate refusal.
FTessaronActionResult FTessaronAudioGenActions::HandleDeleteVoice(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAudioGenVoiceActionsLocal;
	if (!Params.IsValid())
	{
		return FTessaronActionResult::Error(TEXT("Missing params object"), InvalidParams);
	}
	FAudioGenDeleteVoiceRequest Request;
	Params->TryGetStringField(TEXT("voice_id"), Request.VoiceId);
	if (Request.VoiceId.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing or empty required param: voice_id"), InvalidParams);
	}
	ITessaronAudioGenProvider* Provider = nullptr;
	FTessaronActionResult Refusal;
	if (!ResolveConfigured(Provider, Refusal))
	{
		return Refusal;
	}
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("delete_voice"));
	const FString VendorId = Provider->GetVendorId();
	const FString VoiceId = Request.VoiceId;
	Provider->DeleteVoice(Request, [JobId, VoiceId, VendorId](FAudioGenDeleteVoiceResult Result)
	{
		if (!Result.bSuccess)
		{
			TessaronJobFinish::Fail(JobId, Result.Error);
			return;
		}
		TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
		Out->SetStringField(TEXT("vendor"), VendorId);
		Out->SetStringField(TEXT("voice_id"), VoiceId);
		// This field belongs to the result object and says what happened to the voice; the state
		// of the job itself is kept by the registry.
		Out->SetStringField(TEXT("status"), TEXT("deleted"));
		TessaronJobFinish::Finish(JobId, {}, ETessaronCreditPool::None, Out);
	});
	return PlainReply(JobId, TEXT("Call dravik_get_async_job(job_id) every 1–3s until status=completed."));
}

// Runs the same closing steps as the audio handlers, namely provider, destination and credit cap,
// then imports one sound per preview. No usable voice exists at the end, only candidates for
// HandleCreateDesignedVoice.
FTessaronActionResult FTessaronAudioGenActions::HandleDesignVoice(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAudioGenVoiceActionsLocal;
	if (!Params.IsValid())
	{
		return FTessaronActionResult::Error(TEXT("Missing params object"), InvalidParams);
	}
	FAudioGenDesignVoiceRequest Request;
	Params->TryGetStringField(TEXT("description"), Request.Description);
	// A missing description is an empty string of length 0, so this one range test also covers the
	// required check. Lengths 20 and 1000 both pass.
	if (Request.Description.Len() < 20 || Request.Description.Len() > 1000)
	{
		return FTessaronActionResult::Error(TEXT("'description' is required (20–1000 chars), e.g. 'gravelly old sea captain, thick Irish accent, slow and warm'."), InvalidParams);
	}
	Params->TryGetStringField(TEXT("text"), Request.Text);
	// Empty is allowed and means the vendor writes the line. Any other text must reach 100
	// characters, so 99 is refused and 100 passes.
	if (!Request.Text.IsEmpty() && (Request.Text.Len() < 100 || Request.Text.Len() > 1000))
	{
		return FTessaronActionResult::Error(TEXT("'text' (preview line) must be 100–1000 chars, or omit it to auto-generate."), InvalidParams);
	}
	Params->TryGetStringField(TEXT("model_id"), Request.ModelId);
	Params->TryGetBoolField(TEXT("enhance"), Request.bEnhance);
	Request.SampleRateHz = ReadSampleRate(Params);
	// Shared by both reads below. Each copies it only after its own read succeeded, so a loudness
	// value cannot slip into GuidanceScale.
	double Number = 0.0;
	if (Params->TryGetNumberField(TEXT("loudness"), Number))
	{
		Request.Loudness = float(Number);
	}
	if (Params->TryGetNumberField(TEXT("guidance_scale"), Number))
	{
		Request.GuidanceScale = float(Number);
	}
	FString Error;
	if (!ReadOutputFormat(Params, Request.OutputFormat, Error) || !ReadSeed(Params, Request.Seed, Error))
	{
		return FTessaronActionResult::Error(Error, InvalidParams);
	}
	ITessaronAudioGenProvider* Provider = nullptr;
	FString Destination;
	// Provider must be valid before the estimate below calls it, and Destination is needed by the
	// check that follows.
	if (!ResolveProvider(Params, EAudioGenCapability::VoiceDesign, TEXT("voice design"), Provider, Destination, Error))
	{
		return FTessaronActionResult::Error(Error, Refused);
	}
	if (!CheckDestination(Destination, Error))
	{
		return FTessaronActionResult::Error(Error, InvalidParams);
	}
	const int32 Estimate = Provider->EstimateDesignVoiceCredits(Request);
	FTessaronCreditHold Hold;
	// Hold stays with this handler until HandToJob, so the returns in between never leave it tied
	// to a job.
	if (!CheckCreditCap(Estimate, Hold, Error))
	{
		return FTessaronActionResult::Error(Error, Refused);
	}
	const bool bReplace = ReadReplaceExisting(Params);
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("design_voice"));
	// Done before the start, because the callback may finish the job as soon as the provider has
	// been called.
	Hold.HandToJob(JobId);
	const FString VendorId = Provider->GetVendorId();
	const FString Description = Request.Description;
	Provider->StartDesignVoice(Request, JobId, [JobId, Destination, bReplace, Description, VendorId](FAudioGenDesignVoiceResult Result)
	{
		if (!Result.bSuccess)
		{
			TessaronJobFinish::Fail(JobId, Result.Error);
			return;
		}
		// Importing belongs on the game thread, and the provider's callback is not assumed to run
		// there. Result is moved in, then emptied of its audio piece by piece, hence mutable.
		AsyncTask(ENamedThreads::GameThread, [JobId, Destination, bReplace, Description, VendorId, Result = MoveTemp(Result)]() mutable
		{
			// Looked at here, right before the import, so that a cancel during generation saves no
			// previews while the spent credits are still passed on.
			if (TessaronJobFinish::ChargeIfCanceled(JobId, ETessaronCreditPool::Generation, Result.CreditsSpent))
			{
				return;
			}
			TArray<FSoundOutputRequest> Requests;
			TArray<FAudioGenVoicePreview> Described;
			for (int32 Index = 0; Index < Result.Previews.Num(); ++Index)
			{
				FAudioGenVoicePreview& Preview = Result.Previews[Index];
				// Asset names count from 1 while ShareOf takes the index from 0: for
				// '/Game/Voices/Captain' the first preview is '/Game/Voices/Captain_Preview1' with
				// index 0.
				Requests.Add({ FString::Printf(TEXT("%s_Preview%d"), *Destination, Index + 1), MoveTemp(Preview.AudioBytes), Preview.FormatHint,
					Preview.LocalAudioPath, bReplace, TessaronJobFinish::ShareOf(Result.CreditsSpent, Result.Previews.Num(), Index) });
				// Copied after the audio was moved out, so Described keeps the ids, paths and
				// languages without a second copy of the sound data.
				Described.Add(Preview);
			}
			ImportSoundOutputs(MoveTemp(Requests), [JobId, Description, VendorId, Described, PreviewText = Result.PreviewText,
				OutputFormat = Result.OutputFormat, CreditsSpent = Result.CreditsSpent, Warnings = Result.Warnings](const TArray<FTessaronJobOutput>& Outputs,
				const TArray<TSharedPtr<FJsonObject>>& Entries)
			{
				TArray<TSharedPtr<FJsonValue>> Previews;
				for (int32 Index = 0; Index < Entries.Num(); ++Index)
				{
					// Relies on entries arriving in the order of the requests. A mismatch would
					// attach a generated_voice_id to the wrong sound, and the user would create a
					// voice other than the one heard.
					const FAudioGenVoicePreview& Preview = Described[Index];
					Entries[Index]->SetStringField(TEXT("generated_voice_id"), Preview.GeneratedVoiceId);
					Entries[Index]->SetStringField(TEXT("local_audio_path"), Preview.LocalAudioPath);
					if (!Preview.Language.IsEmpty())
					{
						Entries[Index]->SetStringField(TEXT("language"), Preview.Language);
					}
					Previews.Add(MakeShared<FJsonValueObject>(Entries[Index]));
				}
				TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
				Out->SetStringField(TEXT("vendor"), VendorId);
				Out->SetStringField(TEXT("description"), Description);
				Out->SetStringField(TEXT("preview_text"), PreviewText);
				Out->SetArrayField(TEXT("previews"), Previews);
				Out->SetStringField(TEXT("output_format"), OutputFormat);
				Out->SetNumberField(TEXT("credits_spent"), CreditsSpent);
				Out->SetStringField(TEXT("next_step"), TEXT("Audition the preview assets, then asset.create_designed_voice {generated_voice_id, name, description}."));
				WriteWarnings(Out, Warnings);
				// Outputs carry the credit shares given above, while credits_spent in the result
				// shows the whole sum. The text is the message for a job in which some previews
				// could not be saved.
				TessaronJobFinish::Finish(JobId, Outputs, ETessaronCreditPool::Generation, Out, TEXT("Not every voice preview was saved"));
			});
		});
	});
	return MakeQueuedReply(JobId, Estimate);
}

// Second step of voice design: turns one preview, picked by its generated_voice_id, into a named
// voice. No audio is generated or imported here, so there is no credit check and no replace
// option.
FTessaronActionResult FTessaronAudioGenActions::HandleCreateDesignedVoice(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAudioGenVoiceActionsLocal;
	if (!Params.IsValid())
	{
		return FTessaronActionResult::Error(TEXT("Missing params object"), InvalidParams);
	}
	FAudioGenCreateDesignedVoiceRequest Request;
	Params->TryGetStringField(TEXT("generated_voice_id"), Request.GeneratedVoiceId);
	Params->TryGetStringField(TEXT("name"), Request.Name);
	Params->TryGetStringField(TEXT("description"), Request.Description);
	// The three required fields are tested one after another, so the caller is told about the
	// first one missing, beginning with the id.
	if (Request.GeneratedVoiceId.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing required param: generated_voice_id (from asset.design_voice previews[])"), InvalidParams);
	}
	if (Request.Name.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing required param: name"), InvalidParams);
	}
	if (Request.Description.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing required param: description (reuse the design_voice description)"), InvalidParams);
	}
	Request.Labels = ReadLabels(Params);
	ITessaronAudioGenProvider* Provider = nullptr;
	FString Destination;
	FString Error;
	// Asks for the same capability as the design step. Destination is only a slot the call has to
	// fill; it is not checked, because nothing is saved to it.
	if (!ResolveProvider(Params, EAudioGenCapability::VoiceDesign, TEXT("voice design"), Provider, Destination, Error))
	{
		return FTessaronActionResult::Error(Error, Refused);
	}
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("create_designed_voice"));
	const FString VendorId = Provider->GetVendorId();
	const FString Name = Request.Name;
	// False leaves requires_verification out of the result, as only cloning reports it.
	Provider->StartCreateDesignedVoice(Request, JobId, CompleteVoiceJob(JobId, VendorId, Name, false));
	// The estimate is 0, in line with a job that takes no credit hold.
	return MakeQueuedReply(JobId, 0);
}
