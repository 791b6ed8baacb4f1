/*
 * Turns voice design, saving, cloning, listing and deletion into ElevenLabs requests, and their
 * replies into result structs. Each operation first checks for a usable key; design and cloning
 * then also pass an account gate before they send. Requests are asynchronous, so OnComplete is
 * moved from callback to callback, and failures reach it through Refuse. Saving, cloning and
 * deleting call ForgetTier after a success, but only while the shared Life record says the
 * provider is alive, because the reply can arrive after shutdown.
 */
#include "AudioGen/ElevenLabsJobSteps.h"
#include "TessaronClientFiles.h"

#include "AssetGen/TessaronAssetGenFiles.h"
#include "Misc/Base64.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "TessaronSettings.h"

namespace ElevenLabsVoicesLocal
{
	using namespace ElevenLabsJob;

	// An empty map gives an empty object, so both callers test Labels.Num() first and leave the
	// field out.
	TSharedPtr<FJsonObject> LabelsToJson(const TMap<FString, FString>& Labels)
	{
		TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
		for (const TPair<FString, FString>& Label : Labels)
		{
			Out->SetStringField(Label.Key, Label.Value);
		}
		return Out;
	}

	// One decoded preview of a design reply; false when the element is not an object. A staging copy that
	// cannot be written leaves LocalAudioPath empty and adds a warning.
	bool DecodePreview(const TSharedPtr<FJsonValue>& Element, const FString& Format, const FString& Staging, int32 Number, FAudioGenVoicePreview& Out,
		TArray<FString>& OutWarnings)
	{
		if (!Element.IsValid() || Element->Type != EJson::Object)
		{
			return false;
		}
		const TSharedPtr<FJsonObject> Preview = Element->AsObject();
		FString Audio64;
		FString MediaType;
		// The TryGet calls leave their target unchanged when a field is missing, so an incomplete
		// preview gets this far with empty strings and a zero duration, and PackageAudioBytes
		// decides whether it can be used.
		Preview->TryGetStringField(TEXT("audio_base_64"), Audio64);
		Preview->TryGetStringField(TEXT("generated_voice_id"), Out.GeneratedVoiceId);
		Preview->TryGetStringField(TEXT("media_type"), MediaType);
		Preview->TryGetStringField(TEXT("language"), Out.Language);
		double Duration = 0.0;
		Preview->TryGetNumberField(TEXT("duration_secs"), Duration);
		Out.DurationSeconds = float(Duration);
		TArray<uint8> Bytes;
		FBase64::Decode(Audio64, Bytes);
		// The media type the reply states wins over the format that was asked for. With Format
		// "pcm_24000", "audio/mpeg" is packaged as mp3_44100_128, "audio/wav" as wav_, and a
		// missing or other type as pcm_24000.
		const FString Code = MediaType.Contains(TEXT("mpeg"), ESearchCase::IgnoreCase) ? FString(TEXT("mp3_44100_128"))
			: MediaType.Contains(TEXT("wav"), ESearchCase::IgnoreCase) ? FString(TEXT("wav_")) : Format;
		FElevenLabsPackagedAudio Packaged;
		FString Ignored;
		// Audio that cannot be packaged also returns false. The reason is dropped, because the
		// caller only reports whether at least one preview survived.
		if (!FElevenLabsAudioGenProvider::PackageAudioBytes(Bytes, Code, 1, Packaged, Ignored))
		{
			return false;
		}
		// The pattern puts no dot between number and extension, so Packaged.Extension has to bring
		// its own.
		const FString Path = FPaths::Combine(Staging, FString::Printf(TEXT("preview_%d%s"), Number, *Packaged.Extension));
		// The bytes are moved to Out before the save, so a failed write still leaves the caller
		// the audio in memory. After a good write they are emptied, and the preview is then held
		// only by its file.
		Out.AudioBytes = MoveTemp(Packaged.Bytes);
		Out.FormatHint = Packaged.FormatHint;
		if (TessaronAssetGen::SaveBytesReplacing(Out.AudioBytes, Path))
		{
			Out.LocalAudioPath = Path;
			Out.AudioBytes.Empty();
		}
		else
		{
			OutWarnings.Add(FString::Printf(TEXT("could not write the staging copy '%s'; local_audio_path is empty."), *Path));
		}
		return true;
	}
}

// Asks for voice previews from a text description and hands back those that decode. The body is
// built only after the EnsurePaidTier gate has passed, and the reply callback works without the
// provider, so it does not need the Life check.
void FElevenLabsAudioGenProvider::StartDesignVoice(const FAudioGenDesignVoiceRequest& Request, const FString& JobId, TFunction<void(FAudioGenDesignVoiceResult)> OnComplete)
{
	using namespace ElevenLabsVoicesLocal;
	if (!KeyIsSet(*this, OnComplete))
	{
		return;
	}
	// OnComplete is moved into RunPastGate, which passes it back by reference to the inner lambda.
	// Using this there relies on RunPastGate checking Life before it calls the lambda. Request is
	// captured by copy because the gate may answer after the caller's reference is gone.
	RunPastGate(&FElevenLabsAudioGenProvider::EnsurePaidTier, TEXT("ElevenLabs: verifying account tier"), JobId, MoveTemp(OnComplete),
		[this, Request, JobId](TFunction<void(FAudioGenDesignVoiceResult)>& OnComplete) mutable
	{
		// An empty OutputFormat means the provider picks one from the sample rate. The flag goes
		// along to SendWithFormatFallback so that it can tell a picked format from one the caller
		// insisted on.
		const bool bAuto = Request.OutputFormat.IsEmpty();
		const FString Format = bAuto ? PickAutoOutputFormat(Request.SampleRateHz, false) : Request.OutputFormat;
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		Body->SetStringField(TEXT("voice_description"), Request.Description);
		if (!Request.ModelId.IsEmpty())
		{
			Body->SetStringField(TEXT("model_id"), Request.ModelId);
		}
		// Exactly one of the two fields is sent: the caller's text, or the request to have one
		// generated.
		if (!Request.Text.IsEmpty())
		{
			Body->SetStringField(TEXT("text"), Request.Text);
		}
		else
		{
			Body->SetBoolField(TEXT("auto_generate_text"), true);
		}
		// Unset options are left out of the body altogether. Loudness is held to -1..1, so 1.5 is
		// sent as 1; the guidance scale below is sent as given.
		if (Request.Loudness.IsSet())
		{
			Body->SetNumberField(TEXT("loudness"), ElevenLabsHttp::WireNumber(FMath::Clamp(Request.Loudness.GetValue(), -1.0f, 1.0f)));
		}
		if (Request.GuidanceScale.IsSet())
		{
			Body->SetNumberField(TEXT("guidance_scale"), ElevenLabsHttp::WireNumber(Request.GuidanceScale.GetValue()));
		}
		// A negative seed means none was chosen; 0 is a real seed and is sent.
		if (Request.Seed >= 0)
		{
			Body->SetNumberField(TEXT("seed"), double(Request.Seed));
		}
		if (Request.bEnhance)
		{
			Body->SetBoolField(TEXT("should_enhance"), true);
		}
		Progress(JobId, 0.3f, TEXT("ElevenLabs: designing voice previews"));
		// Worked out here because the reply callback does not capture the request.
		const int32 Estimate = EstimateDesignVoiceCredits(Request);
		SendWithFormatFallback(JsonLauncher(TEXT("/v1/text-to-voice/design"), Body, TEXT("application/json")), Format, bAuto,
			[JobId, Estimate, OnComplete = MoveTemp(OnComplete)](FElevenLabsResponse Response, FString Used) mutable
			{
				if (!Response.bOk)
				{
					Refuse(OnComplete, Response.Error);
					return;
				}
				const TSharedPtr<FJsonObject> Json = ElevenLabsHttp::ParseJsonObject(ElevenLabsHttp::Utf8ToString(Response.Body));
				const TArray<TSharedPtr<FJsonValue>>* Previews = nullptr;
				// An empty array is refused just like a missing one, so the loop below has at
				// least one element.
				if (!Json.IsValid() || !Json->TryGetArrayField(TEXT("previews"), Previews) || Previews->Num() == 0)
				{
					Refuse(OnComplete, TEXT("ElevenLabs voice design: response carried no previews."));
					return;
				}
				FAudioGenDesignVoiceResult Result;
				Json->TryGetStringField(TEXT("text"), Result.PreviewText);
				const FString Staging = MakeStagingDir(JobId);
				int32 Number = 0;
				for (const TSharedPtr<FJsonValue>& Element : *Previews)
				{
					// Skipped before Number goes up, so elements that are not objects take no file
					// number: object, null, object become preview 1 and 2. An object that fails to
					// decode does use up its number.
					if (!Element.IsValid() || Element->Type != EJson::Object)
					{
						continue;
					}
					++Number;
					FAudioGenVoicePreview Preview;
					// Used is the format reported with the response, which may differ from the one
					// first asked for.
					if (DecodePreview(Element, Used, Staging, Number, Preview, Result.Warnings))
					{
						Result.Previews.Add(MoveTemp(Preview));
					}
				}
				// One decoded preview is enough for success; the ones that failed are just absent
				// from the list.
				Result.bSuccess = Result.Previews.Num() > 0;
				Result.OutputFormat = Used;
				// CharacterCost stays -1 when no cost was reported, and the estimate stands in. A
				// reported 0 is kept as 0.
				Result.CreditsSpent = Response.CharacterCost >= 0 ? Response.CharacterCost : Estimate;
				if (!Result.bSuccess)
				{
					Result.Error = TEXT("ElevenLabs voice design: previews could not be decoded.");
					Result.CreditsSpent = 0;
				}
				OnComplete(MoveTemp(Result));
			});
	});
}

// Saves a preview from an earlier design as a voice of the account, found by the
// generated_voice_id that DecodePreview read. It sends without an account gate, and its result
// type is the one cloning uses.
void FElevenLabsAudioGenProvider::StartCreateDesignedVoice(const FAudioGenCreateDesignedVoiceRequest& Request, const FString& JobId, TFunction<void(FAudioGenCloneVoiceResult)> OnComplete)
{
	using namespace ElevenLabsVoicesLocal;
	if (!KeyIsSet(*this, OnComplete))
	{
		return;
	}
	TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
	Body->SetStringField(TEXT("voice_name"), Request.Name);
	Body->SetStringField(TEXT("voice_description"), Request.Description);
	Body->SetStringField(TEXT("generated_voice_id"), Request.GeneratedVoiceId);
	if (Request.Labels.Num() > 0)
	{
		Body->SetObjectField(TEXT("labels"), LabelsToJson(Request.Labels));
	}
	Progress(JobId, 0.3f, TEXT("ElevenLabs: saving designed voice"));
	ElevenLabsHttp::PostJson(ElevenLabsHttp::BaseUrl() + TEXT("/v1/text-to-voice"), Body, TEXT("application/json"),
		[this, LifeRef = Life, OnComplete = MoveTemp(OnComplete)](FElevenLabsResponse Response) mutable
		{
			if (!Response.bOk)
			{
				Refuse(OnComplete, Response.Error);
				return;
			}
			const TSharedPtr<FJsonObject> Json = ElevenLabsHttp::ParseJsonObject(ElevenLabsHttp::Utf8ToString(Response.Body));
			FAudioGenCloneVoiceResult Result;
			// The order matters: Json is tested before it is dereferenced, and an empty id counts
			// as missing.
			if (!Json.IsValid() || !Json->TryGetStringField(TEXT("voice_id"), Result.VoiceId) || Result.VoiceId.IsEmpty())
			{
				Refuse(OnComplete, TEXT("ElevenLabs /v1/text-to-voice: response missing 'voice_id'."));
				return;
			}
			// LifeRef keeps the record readable after the provider is gone, whereas ForgetTier
			// needs the provider itself. The result is delivered either way.
			if (LifeRef->bAlive)
			{
				ForgetTier();
			}
			Result.bSuccess = true;
			OnComplete(MoveTemp(Result));
		});
}

// Clones a voice from local recordings. Key, name, file list and consent are checked first, in
// that order, so a request that fails one of them never reaches the entitlement gate or reads a
// file.
void FElevenLabsAudioGenProvider::StartCloneVoice(const FAudioGenCloneVoiceRequest& Request, const FString& JobId, TFunction<void(FAudioGenCloneVoiceResult)> OnComplete)
{
	using namespace ElevenLabsVoicesLocal;
	if (!KeyIsSet(*this, OnComplete))
	{
		return;
	}
	if (Request.Name.IsEmpty())
	{
		Refuse(OnComplete, TEXT("clone_voice: 'name' is required (used both as the dashboard label and the caller's reuse handle)."));
		return;
	}
	if (Request.LocalAudioPaths.Num() == 0)
	{
		Refuse(OnComplete, TEXT("clone_voice: provide at least one reference audio file via local_audio_path or local_audio_paths."));
		return;
	}
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	// Missing settings count as consent not given.
	if (!Settings || !Settings->bAudioGenVoiceCloningConsent)
	{
		Refuse(OnComplete, TEXT("Voice Cloning Consent is disabled. Confirm you have rights to clone the supplied voice, then enable Project Settings → Plugins → Dravik → Audio Generation → Voice Cloning Consent. (This consent flag is local-only — ElevenLabs additionally requires Starter+ tier and an API key with 'Voices: Create' scope.)"));
		return;
	}
	RunPastGate(&FElevenLabsAudioGenProvider::CheckInstantVoiceCloning, TEXT("ElevenLabs: verifying IVC entitlement"), JobId, MoveTemp(OnComplete),
		[this, Request, JobId](TFunction<void(FAudioGenCloneVoiceResult)>& OnComplete) mutable
	{
		Progress(JobId, 0.05f, TEXT("ElevenLabs: reading reference audio"));
		FElevenLabsMultipart Body;
		Body.Boundary = ElevenLabsHttp::NewBoundary();
		Body.Bytes.Reserve(65536);
		// Every file is read before any part is written, so one unreadable path refuses the whole
		// clone with nothing uploaded. Files keeps the order of LocalAudioPaths, and the loop that
		// adds the parts relies on matching indexes.
		TArray<TArray<uint8>> Files;
		for (const FString& Path : Request.LocalAudioPaths)
		{
			TArray<uint8>& Bytes = Files.AddDefaulted_GetRef();
			if (FString ReadError; !TessaronClientFiles::Load(Path, TessaronClientFiles::MediaBytes, Bytes, ReadError))
			{
				Refuse(OnComplete, FString::Printf(TEXT("clone_voice: could not read reference audio '%s': %s"), *Path, *ReadError));
				return;
			}
		}
		ElevenLabsHttp::AddTextPart(Body, TEXT("name"), Request.Name);
		if (!Request.Description.IsEmpty())
		{
			ElevenLabsHttp::AddTextPart(Body, TEXT("description"), Request.Description);
		}
		if (Request.bRemoveBackgroundNoise)
		{
			ElevenLabsHttp::AddTextPart(Body, TEXT("remove_background_noise"), TEXT("true"));
		}
		// A form part holds only text, so the labels travel as a JSON string here, not as the
		// nested object used when saving a designed voice.
		if (Request.Labels.Num() > 0)
		{
			ElevenLabsHttp::AddTextPart(Body, TEXT("labels"), ElevenLabsHttp::JsonToString(LabelsToJson(Request.Labels)));
		}
		// All recordings share the field name "files". Only the file name is sent, without its
		// folders, and the extension is lowered for the type lookup, so "Takes/Voice.WAV" is sent
		// as "Voice.WAV" and looked up as "wav".
		for (int32 Index = 0; Index < Files.Num(); ++Index)
		{
			const FString& Path = Request.LocalAudioPaths[Index];
			ElevenLabsHttp::AddFilePart(Body, TEXT("files"), FPaths::GetCleanFilename(Path),
				ElevenLabsHttp::MimeTypeForExtension(FPaths::GetExtension(Path).ToLower()), Files[Index]);
		}
		// Must come after the last part and before Bytes is moved into the request.
		ElevenLabsHttp::FinishMultipart(Body);
		Progress(JobId, 0.4f, TEXT("ElevenLabs: uploading reference audio"));
		ElevenLabsHttp::PostMultipartJson(ElevenLabsHttp::BaseUrl() + TEXT("/v1/voices/add"), Body.Boundary, MoveTemp(Body.Bytes),
			[this, LifeRef = Life, JobId, OnComplete = MoveTemp(OnComplete)](bool bOk, TSharedPtr<FJsonObject> Json, FString ReplyError) mutable
			{
				if (!bOk)
				{
					Refuse(OnComplete, ReplyError);
					return;
				}
				if (!Json.IsValid())
				{
					Refuse(OnComplete, TEXT("ElevenLabs /v1/voices/add: response was not a JSON object."));
					return;
				}
				FAudioGenCloneVoiceResult Result;
				Json->TryGetStringField(TEXT("voice_id"), Result.VoiceId);
				// A voice that still needs verification is reported as a success with this flag
				// set; the caller has to look at it.
				Json->TryGetBoolField(TEXT("requires_verification"), Result.bRequiresVerification);
				if (Result.VoiceId.IsEmpty())
				{
					Refuse(OnComplete, TEXT("ElevenLabs /v1/voices/add: response missing 'voice_id'."));
					return;
				}
				Progress(JobId, 0.95f, TEXT("ElevenLabs: voice cloned"));
				if (LifeRef->bAlive)
				{
					ForgetTier();
				}
				Result.bSuccess = true;
				OnComplete(MoveTemp(Result));
			});
	});
}

// Fetches one page of voices per call. To go on, the caller sends the returned NextPageToken back
// in a new request.
void FElevenLabsAudioGenProvider::ListVoices(const FAudioGenListVoicesRequest& Request, TFunction<void(FAudioGenListVoicesResult)> OnComplete)
{
	using namespace ElevenLabsVoicesLocal;
	if (!KeyIsSet(*this, OnComplete))
	{
		return;
	}
	TArray<FString> Items;
	const FString Category = Request.Category.ToLower();
	// Matching ignores case, so "Cloned" is sent as category=cloned. Any other value is dropped
	// without an error, and the list is then not filtered by category.
	if (Category == TEXT("cloned") || Category == TEXT("premade") || Category == TEXT("generated") || Category == TEXT("professional"))
	{
		Items.Add(TEXT("category=") + Category);
	}
	// The table holds pointers into Request, which is fine because it is used up before this
	// method returns.
	const TPair<const TCHAR*, const FString*> Filters[] = {
		{TEXT("search"), &Request.Search}, {TEXT("voice_type"), &Request.VoiceType}, {TEXT("gender"), &Request.Gender},
		{TEXT("age"), &Request.Age}, {TEXT("accent"), &Request.Accent}, {TEXT("language"), &Request.Language}, {TEXT("sort"), &Request.Sort}};
	for (const TPair<const TCHAR*, const FString*>& Filter : Filters)
	{
		if (!Filter.Value->IsEmpty())
		{
			Items.Add(FString(Filter.Key) + TEXT("=") + ElevenLabsHttp::PercentEncode(*Filter.Value));
		}
	}
	// Sizes outside 1..100 become 100, not the nearest limit: 0 and 250 both give 100, 25 stays
	// 25. This item is added every time, so the query string is never empty.
	Items.Add(FString::Printf(TEXT("page_size=%d"), Request.PageSize >= 1 && Request.PageSize <= 100 ? Request.PageSize : 100));
	if (!Request.NextPageToken.IsEmpty())
	{
		Items.Add(TEXT("next_page_token=") + ElevenLabsHttp::PercentEncode(Request.NextPageToken));
	}
	ElevenLabsHttp::GetJson(ElevenLabsHttp::BaseUrl() + TEXT("/v2/voices?") + FString::Join(Items, TEXT("&")),
		[OnComplete = MoveTemp(OnComplete)](bool bOk, TSharedPtr<FJsonObject> Json, FString ReplyError) mutable
		{
			// A reply can be marked good and still bring no object; ReplyError may then be empty,
			// so a text is supplied.
			if (!bOk || !Json.IsValid())
			{
				Refuse(OnComplete, ReplyError.IsEmpty() ? FString(TEXT("ElevenLabs /v2/voices: empty response.")) : ReplyError);
				return;
			}
			FAudioGenListVoicesResult Result;
			const TArray<TSharedPtr<FJsonValue>>* Voices = nullptr;
			// A reply without a voices array still succeeds, with an empty list.
			if (Json->TryGetArrayField(TEXT("voices"), Voices))
			{
				for (const TSharedPtr<FJsonValue>& Element : *Voices)
				{
					if (!Element.IsValid() || Element->Type != EJson::Object)
					{
						continue;
					}
					const TSharedPtr<FJsonObject> Voice = Element->AsObject();
					FAudioGenVoiceInfo& Info = Result.Voices.AddDefaulted_GetRef();
					Voice->TryGetStringField(TEXT("voice_id"), Info.VoiceId);
					Voice->TryGetStringField(TEXT("name"), Info.Name);
					Voice->TryGetStringField(TEXT("category"), Info.Category);
					Voice->TryGetStringField(TEXT("description"), Info.Description);
					Voice->TryGetStringField(TEXT("preview_url"), Info.PreviewUrl);
					// Set before the read, since a missing is_owner leaves the value alone: such a
					// voice counts as owned.
					Info.bIsOwner = true;
					Voice->TryGetBoolField(TEXT("is_owner"), Info.bIsOwner);
					const TSharedPtr<FJsonObject>* Labels = nullptr;
					if (Voice->TryGetObjectField(TEXT("labels"), Labels) && Labels->IsValid())
					{
						for (const TPair<FString, TSharedPtr<FJsonValue>>& Label : (*Labels)->Values)
						{
							// Label values that are not strings, such as null or a number, are
							// left out.
							if (Label.Value.IsValid() && Label.Value->Type == EJson::String)
							{
								Info.Labels.Add(Label.Key, Label.Value->AsString());
							}
						}
					}
				}
			}
			Json->TryGetBoolField(TEXT("has_more"), Result.bHasMore);
			Json->TryGetStringField(TEXT("next_page_token"), Result.NextPageToken);
			Result.bSuccess = true;
			OnComplete(MoveTemp(Result));
		});
}

// Deletes one voice by id. Success rests on bOk alone; the reply's JSON is not looked at.
void FElevenLabsAudioGenProvider::DeleteVoice(const FAudioGenDeleteVoiceRequest& Request, TFunction<void(FAudioGenDeleteVoiceResult)> OnComplete)
{
	using namespace ElevenLabsVoicesLocal;
	if (!KeyIsSet(*this, OnComplete))
	{
		return;
	}
	// An empty id would leave the URL pointing at the voices collection instead of one voice.
	if (Request.VoiceId.IsEmpty())
	{
		Refuse(OnComplete, TEXT("delete_voice: 'voice_id' is required."));
		return;
	}
	const FString VoiceId = Request.VoiceId;
	ElevenLabsHttp::DeleteJson(ElevenLabsHttp::BaseUrl() + TEXT("/v1/voices/") + ElevenLabsHttp::PercentEncode(VoiceId),
		[this, LifeRef = Life, VoiceId, OnComplete = MoveTemp(OnComplete)](bool bOk, TSharedPtr<FJsonObject>, FString ReplyError) mutable
		{
			if (!bOk)
			{
				// The callback carries no status code, so the error text is searched for 400 or
				// 403. The hint is therefore worded as likely, and the underlying error is kept in
				// the message.
				Refuse(OnComplete, ReplyError.Contains(TEXT("400")) || ReplyError.Contains(TEXT("403"))
					? FString::Printf(TEXT("Cannot delete voice '%s' — likely a built-in (premade) voice you don't own. Underlying: %s"), *VoiceId, *ReplyError)
					: ReplyError);
				return;
			}
			// Done before OnComplete, so anything the caller starts from there comes after the
			// tier was forgotten.
			if (LifeRef->bAlive)
			{
				ForgetTier();
			}
			FAudioGenDeleteVoiceResult Result;
			Result.bSuccess = true;
			OnComplete(MoveTemp(Result));
		});
}
