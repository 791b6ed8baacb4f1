/*
 * Gates, prices and packages ElevenLabs audio jobs. The credit estimates are local arithmetic,
 * while the paid-tier gate asks the subscription endpoint and caches the answer for the API key
 * that was used. The voice cloning check runs behind that gate and reads the slot counts it
 * cached; the automatic output format also depends on the cached tier. TierLock guards the cache,
 * and TierEpoch tells a returning probe whether the cache was invalidated meanwhile. Replies then
 * pass through the format fallback and are packaged and staged on disk.
 */
#include "AudioGen/ElevenLabsAudioGenProvider.h"

#include "AssetGen/TessaronAssetGenFiles.h"
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Misc/ScopeLock.h"
#include "TessaronLogCategories.h"
#include "TessaronSettings.h"

const TCHAR* const FElevenLabsAudioGenProvider::FallbackFormat = TEXT("mp3_44100_128");
const TCHAR* const FElevenLabsAudioGenProvider::CanceledMessage = TEXT("ElevenLabs: the job was canceled before its request was sent.");
const TCHAR* const FElevenLabsAudioGenProvider::ShutDownMessage = TEXT("ElevenLabs: the editor shut the audio provider down before the reply arrived.");

namespace ElevenLabsProviderLocal
{
	const TCHAR* const KeyPrefix = TEXT("sk_");
	const TCHAR* const SubscriptionPage = TEXT("https://elevenlabs.io/app/subscription");
	const TCHAR* const ApiKeysPage = TEXT("https://elevenlabs.io/app/settings/api-keys");
	const TCHAR* const VoiceLibraryPage = TEXT("https://elevenlabs.io/app/voice-lab");
	// Probes re-sent when the tier cache was invalidated while one was out.
	constexpr int32 StaleProbeRetries = 2;

	FString NonCommercialText(const FString& Tier)
	{
		return FString::Printf(TEXT("ElevenLabs key resolves to '%s' tier — output is non-commercial. Upgrade to a paid plan (Starter or above) before generating shipped assets."), *Tier);
	}

	// A missing field, zero, a negative number and NaN all give 0, because the test is written as
	// a negated "greater than". Huge values are clamped before the cast, which would otherwise be
	// undefined.
	int32 ReadCount(const TSharedPtr<FJsonObject>& Json, const TCHAR* Field)
	{
		double Value = 0.0;
		if (!Json->TryGetNumberField(Field, Value) || !(Value > 0.0))
		{
			return 0;
		}
		return Value >= double(MAX_int32) ? MAX_int32 : static_cast<int32>(Value);
	}

	// Rounds part credits up and clamps before the cast, so an oversized estimate becomes
	// MAX_int32 instead of overflowing.
	int32 CeilCredits(double Value)
	{
		return Value >= double(MAX_int32) ? MAX_int32 : static_cast<int32>(FMath::CeilToDouble(Value));
	}

	// A length of zero or less counts as unknown and is priced as one full minute.
	double Minutes(float Seconds)
	{
		return Seconds > 0.0f ? double(Seconds) / 60.0 : 1.0;
	}
}

FElevenLabsAudioGenProvider::FElevenLabsAudioGenProvider()
	: Life(MakeShared<FElevenLabsProviderLife, ESPMode::ThreadSafe>())
{
}

FElevenLabsAudioGenProvider::~FElevenLabsAudioGenProvider()
{
	// Replies still in flight hold their own reference to Life, so they can read this flag after
	// the provider is gone.
	Life->bAlive = false;
}

// Checks only the stored settings and sends nothing, so a well-formed key can still be refused by
// the service. OutError is written only on failure.
bool FElevenLabsAudioGenProvider::IsConfigured(FString& OutError) const
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (!Settings)
	{
		OutError = TEXT("Dravik settings not available.");
		return false;
	}
	if (Settings->ElevenLabsApiKey.IsEmpty())
	{
		OutError = TEXT("ElevenLabs API key is empty. Set it in Project Settings → Plugins → Dravik → Audio Generation → ElevenLabs.");
		return false;
	}
	if (!Settings->ElevenLabsApiKey.StartsWith(ElevenLabsProviderLocal::KeyPrefix, ESearchCase::IgnoreCase))
	{
		OutError = FString::Printf(TEXT("ElevenLabs API key does not start with '%s' and looks malformed. Re-paste it from the ElevenLabs dashboard (Profile → API Keys)."),
			ElevenLabsProviderLocal::KeyPrefix);
		return false;
	}
	return true;
}

// Without a positive duration the estimate is a flat 200. Otherwise it is 40 per second with a
// floor of 20: 10 s gives 400, and 0.25 s gives 10, raised to 20.
int32 FElevenLabsAudioGenProvider::EstimateSfxCredits(const FAudioGenSfxRequest& Request) const
{
	if (Request.DurationSeconds <= 0.0f)
	{
		return 200;
	}
	return FMath::Max(20, ElevenLabsProviderLocal::CeilCredits(40.0 * double(Request.DurationSeconds)));
}

int32 FElevenLabsAudioGenProvider::EstimateTtsCredits(const FAudioGenTtsRequest& Request) const
{
	return FMath::Max(1, ElevenLabsProviderLocal::CeilCredits(2.0 * Request.Text.Len()));
}

// Anything shorter than 3 s is priced as 3 s, so the lowest estimate is 105; 30 s gives 1050.
int32 FElevenLabsAudioGenProvider::EstimateMusicCredits(const FAudioGenMusicRequest& Request) const
{
	return ElevenLabsProviderLocal::CeilCredits(35.0 * FMath::Max(3.0, double(Request.DurationSeconds)));
}

int32 FElevenLabsAudioGenProvider::EstimateDialogueCredits(const FAudioGenDialogueRequest& Request) const
{
	// The sum is 64-bit so that many long inputs cannot wrap before CeilCredits clamps the result.
	// Inputs of 40 and 60 characters give 200 credits.
	int64 Total = 0;
	for (const FAudioGenDialogueInput& Input : Request.Inputs)
	{
		Total += Input.Text.Len();
	}
	return FMath::Max(1, ElevenLabsProviderLocal::CeilCredits(2.0 * double(Total)));
}

int32 FElevenLabsAudioGenProvider::EstimateDesignVoiceCredits(const FAudioGenDesignVoiceRequest& Request) const
{
	// With no text there is no length to price, so a flat 900 is used.
	return Request.Text.IsEmpty() ? 900 : ElevenLabsProviderLocal::CeilCredits(3.0 * Request.Text.Len());
}

int32 FElevenLabsAudioGenProvider::EstimateSpeechToSpeechCredits(const FAudioGenSpeechToSpeechRequest& Request) const
{
	// 1000 per minute with a floor of 100: 90 s gives 1500, 3 s gives 50 and is raised to 100, and
	// an unknown length gives 1000.
	return FMath::Max(100, ElevenLabsProviderLocal::CeilCredits(1000.0 * ElevenLabsProviderLocal::Minutes(Request.SourceDurationSeconds)));
}

int32 FElevenLabsAudioGenProvider::EstimateStemSeparationCredits(const FAudioGenStemSeparationRequest& Request) const
{
	return FMath::Max(200, ElevenLabsProviderLocal::CeilCredits(1000.0 * ElevenLabsProviderLocal::Minutes(Request.SourceDurationSeconds)));
}

void FElevenLabsAudioGenProvider::EnsurePaidTier(FElevenLabsGateCallback OnDone)
{
	EnsurePaidTierAttempt(MoveTemp(OnDone), ElevenLabsProviderLocal::StaleProbeRetries);
}

// Answers from the cache when it was filled with the current key, and otherwise sends a probe.
// OnDone may therefore run before this method returns or later from the HTTP reply, and callers
// must cope with both.
void FElevenLabsAudioGenProvider::EnsurePaidTierAttempt(FElevenLabsGateCallback OnDone, int32 StaleRetriesLeft)
{
	using namespace ElevenLabsProviderLocal;
	const FString Key = ElevenLabsHttp::GetApiKey();
	{
		FScopeLock ScopeLock(&TierLock);
		if (PaidTier.IsSet() && TierKey == Key)
		{
			const bool bPaid = PaidTier.GetValue();
			const FString CachedTier = Tier;
			// The lock is released before the callback, so the caller's code does not run while
			// other threads wait for the tier cache.
			ScopeLock.Unlock();
			OnDone(bPaid, bPaid ? FString() : NonCommercialText(CachedTier));
			return;
		}
	}
	// A key that differs from the cached one is another account: its tier is unknown until probed.
	// Not counted as an invalidation, so probes sent side by side do not void each other.
	uint64 ProbeEpoch = 0;
	{
		FScopeLock ScopeLock(&TierLock);
		ClearTierLocked();
		// Read under the same lock as the clear, so any ForgetTier after this point makes the
		// epochs differ when the reply arrives.
		ProbeEpoch = TierEpoch;
	}
	// The lambda captures a raw this, which does not keep the provider alive. The shared Life does
	// outlive it, so bAlive has to be tested before any member is touched.
	TSharedRef<FElevenLabsProviderLife, ESPMode::ThreadSafe> LifeRef = Life;
	ElevenLabsHttp::GetJson(ElevenLabsHttp::BaseUrl() + TEXT("/v1/user/subscription"),
		[this, LifeRef, Key, ProbeEpoch, StaleRetriesLeft, OnDone = MoveTemp(OnDone)](bool bOk, TSharedPtr<FJsonObject> Json, FString Error) mutable
		{
			if (!LifeRef->bAlive)
			{
				OnDone(false, ShutDownMessage);
				return;
			}
			if (!bOk || !Json.IsValid())
			{
				UE_LOG(LogElevenLabsAudioGen, Warning, TEXT("ElevenLabs paid-tier probe failed: %s — refusing dispatch to avoid silent free-tier emission"), *Error);
				OnDone(false, FString::Printf(TEXT("ElevenLabs subscription probe failed (%s). Check API key + network."), *Error));
				return;
			}
			FString ProbedTier;
			Json->TryGetStringField(TEXT("tier"), ProbedTier);
			// A reply with no tier name counts as unpaid, so the gate stays closed when the plan
			// is unclear.
			const bool bPaid = !ProbedTier.IsEmpty() && ProbedTier.ToLower() != TEXT("free");
			bool bInstant = false;
			bool bProfessional = false;
			Json->TryGetBoolField(TEXT("can_use_instant_voice_cloning"), bInstant);
			Json->TryGetBoolField(TEXT("can_use_professional_voice_cloning"), bProfessional);
			{
				FScopeLock ScopeLock(&TierLock);
				// A clone, create or delete finished while this probe was out: its slot counts are stale.
				// Ask again, so the caller reads current counts from the cache.
				if (TierEpoch != ProbeEpoch && StaleRetriesLeft > 0)
				{
					ScopeLock.Unlock();
					EnsurePaidTierAttempt(MoveTemp(OnDone), StaleRetriesLeft - 1);
					return;
				}
				// Once the retries are used up, a stale reply still answers the caller below but
				// is not cached, so the next call probes again.
				if (TierEpoch == ProbeEpoch)
				{
					PaidTier = bPaid;
					Tier = ProbedTier;
					CanInstantVoiceCloning = bInstant;
					CanProfessionalVoiceCloning = bProfessional;
					VoiceLimit = ReadCount(Json, TEXT("voice_limit"));
					VoiceSlotsUsed = ReadCount(Json, TEXT("voice_slots_used"));
					// Stores the key read before the request was sent, not the one set now. If the
					// key changed in between, the next call sees a mismatch and probes again.
					TierKey = Key;
				}
			}
			OnDone(bPaid, bPaid ? FString() : NonCommercialText(ProbedTier));
		});
}

void FElevenLabsAudioGenProvider::CheckInstantVoiceCloning(FElevenLabsGateCallback OnDone)
{
	using namespace ElevenLabsProviderLocal;
	EnsurePaidTier([this, OnDone = MoveTemp(OnDone)](bool bPaid, FString Message) mutable
	{
		// This return also covers a provider that was shut down: the gate then reports false, so
		// the members below are not touched.
		if (!bPaid)
		{
			OnDone(false, Message);
			return;
		}
		bool bInstant = false;
		int32 Used = 0;
		int32 Limit = 0;
		FString CachedTier;
		{
			// Copies all values under one lock so they belong together, and calls OnDone only
			// after releasing it.
			FScopeLock ScopeLock(&TierLock);
			bInstant = CanInstantVoiceCloning.Get(false);
			Used = VoiceSlotsUsed;
			Limit = VoiceLimit;
			CachedTier = Tier;
		}
		if (!bInstant)
		{
			OnDone(false, FString::Printf(TEXT("ElevenLabs account ('%s' tier) cannot use Instant Voice Cloning. IVC requires a Starter+ subscription ($6/mo, Pay-as-you-go does NOT include IVC); upgrade at "), *CachedTier)
				+ SubscriptionPage + TEXT(". If you're already on Starter+ and still see this, check API-key scopes (") + ApiKeysPage
				+ TEXT(" → enable 'Voices: Create') or try '+ Add Voice → Instant Voice Clone' at ") + VoiceLibraryPage + TEXT(" to surface the dashboard-side blocker."));
			return;
		}
		// A limit of 0 means the reply gave no usable count, so the quota does not block. With a
		// limit of 10, 9 used passes and 10 used is refused.
		if (Limit <= 0 || Used < Limit)
		{
			OnDone(true, FString());
			return;
		}
		OnDone(false, FString::Printf(TEXT("ElevenLabs voice slot quota full (%d / %d used). Free a slot via asset.delete_voice (use asset.list_voices {category:'cloned'} to enumerate)."), Used, Limit));
	});
}

FElevenLabsTierSnapshot FElevenLabsAudioGenProvider::GetTierSnapshot() const
{
	FElevenLabsTierSnapshot Snapshot;
	FScopeLock ScopeLock(&TierLock);
	if (PaidTier.IsSet())
	{
		Snapshot.bKnown = true;
		Snapshot.Tier = Tier;
		Snapshot.bCanInstantVoiceCloning = CanInstantVoiceCloning.Get(false);
		Snapshot.bCanProfessionalVoiceCloning = CanProfessionalVoiceCloning.Get(false);
		Snapshot.VoiceLimit = VoiceLimit;
		Snapshot.VoiceSlotsUsed = VoiceSlotsUsed;
	}
	return Snapshot;
}

// Clearing alone would not be enough: a probe already in flight could write its old counts back.
// Raising the epoch makes that reply count as stale.
void FElevenLabsAudioGenProvider::ForgetTier()
{
	FScopeLock ScopeLock(&TierLock);
	ClearTierLocked();
	++TierEpoch;
}

// The caller must hold TierLock. TierEpoch is left alone here; only ForgetTier raises it.
void FElevenLabsAudioGenProvider::ClearTierLocked()
{
	PaidTier.Reset();
	Tier.Reset();
	CanInstantVoiceCloning.Reset();
	CanProfessionalVoiceCloning.Reset();
	VoiceLimit = 0;
	VoiceSlotsUsed = 0;
	TierKey.Reset();
}

FString FElevenLabsAudioGenProvider::CachedTierLowered() const
{
	FScopeLock ScopeLock(&TierLock);
	return Tier.ToLower();
}

// Listed rates are kept, so 22050 with the wav family gives "wav_22050". Any other rate, including
// 0 and 44100, becomes 44100 on the four named tiers and 48000 elsewhere, also when no tier is
// cached yet.
FString FElevenLabsAudioGenProvider::PickAutoOutputFormat(int32 SampleRateHz, bool bWavFamily) const
{
	const FString Lowered = CachedTierLowered();
	int32 Rate = 48000;
	switch (SampleRateHz)
	{
	case 8000: case 16000: case 22050: case 24000: case 32000: case 48000:
		Rate = SampleRateHz;
		break;
	default:
		Rate = (Lowered == TEXT("pro") || Lowered == TEXT("scale") || Lowered == TEXT("business") || Lowered == TEXT("enterprise")) ? 44100 : 48000;
		break;
	}
	return FString::Printf(TEXT("%s_%d"), bWavFamily ? TEXT("wav") : TEXT("pcm"), Rate);
}

// Matches whole model ids regardless of case. An empty id is treated as eleven_multilingual_v2 and
// gets 10000, while an unknown id gets the lowest limit, 5000.
int32 FElevenLabsAudioGenProvider::MaxCharactersForModel(const FString& ModelId)
{
	const FString Model = ModelId.IsEmpty() ? FString(TEXT("eleven_multilingual_v2")) : ModelId.ToLower();
	if (Model == TEXT("eleven_flash_v2_5") || Model == TEXT("eleven_turbo_v2_5"))
	{
		return 40000;
	}
	if (Model == TEXT("eleven_flash_v2") || Model == TEXT("eleven_turbo_v2"))
	{
		return 30000;
	}
	if (Model == TEXT("eleven_multilingual_v2"))
	{
		return 10000;
	}
	return 5000;
}

FString FElevenLabsAudioGenProvider::MakeStagingDir(const FString& JobId)
{
	const FString Dir = FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectIntermediateDir(), TEXT("TessaronAssetGen"), TEXT("elevenlabs"), JobId));
	TessaronAssetGen::MakeJobFolder(Dir);
	return Dir;
}

void FElevenLabsAudioGenProvider::FinishAudioResult(FAudioGenResult& Result, TArray<uint8> Delivered, const FString& UsedFormat, const FString& AskedFormat,
	int32 Channels, const FString& FileStem, const FString& JobId, int32 Estimate, int32 CharacterCost)
{
	FElevenLabsPackagedAudio Packaged;
	FString PackageError;
	if (!PackageAudioBytes(MoveTemp(Delivered), UsedFormat, Channels, Packaged, PackageError))
	{
		Result.bSuccess = false;
		Result.Error = PackageError;
		return;
	}
	Result.AudioBytes = MoveTemp(Packaged.Bytes);
	Result.FormatHint = Packaged.FormatHint;
	Result.MimeType = Packaged.MimeType;
	Result.bSuccess = true;
	Result.OutputFormat = UsedFormat;
	// A negative cost means none was reported, so the estimate stands in; a reported 0 is kept as
	// a real cost.
	Result.CreditsSpent = CharacterCost >= 0 ? CharacterCost : Estimate;
	if (!UsedFormat.Equals(AskedFormat, ESearchCase::IgnoreCase))
	{
		Result.Warnings.Add(FString::Printf(TEXT("output_format '%s' not allowed on this tier — fell back to %s."), *AskedFormat, *UsedFormat));
	}
	const FString Path = FPaths::Combine(MakeStagingDir(JobId), FileStem + Packaged.Extension);
	// The staged file carries the audio from here on (the sound is imported from it), so the result does not
	// hold a long take in memory until then; only without a staged file do the bytes travel in the result.
	if (TessaronAssetGen::SaveBytesReplacing(Result.AudioBytes, Path))
	{
		Result.LocalAudioPath = Path;
		Result.AudioBytes.Empty();
	}
	else
	{
		// A failed staging write does not fail the job: bSuccess stays true and the audio remains
		// in AudioBytes.
		Result.Warnings.Add(FString::Printf(TEXT("could not write the staging copy '%s'; local_audio_path is empty."), *Path));
	}
}

// Retries only when the format was chosen automatically, the refusal was about the format, and it
// was not already the fallback. OnResponse receives the format actually sent, which
// FinishAudioResult compares with the one asked for to add its warning.
void FElevenLabsAudioGenProvider::SendWithFormatFallback(FElevenLabsSendFunction Send, const FString& Format, bool bAutoFormat, TFunction<void(FElevenLabsResponse, FString)> OnResponse)
{
	// Send is needed again after this method has returned, so it lives in a shared reference that
	// the reply lambda keeps alive.
	TSharedRef<FElevenLabsSendFunction> SendRef = MakeShared<FElevenLabsSendFunction>(MoveTemp(Send));
	(*SendRef)(Format, [SendRef, Format, bAutoFormat, OnResponse = MoveTemp(OnResponse)](FElevenLabsResponse Response) mutable
	{
		if (!Response.bOk && Response.bOutputFormatNotAllowed && bAutoFormat && !Format.Equals(FallbackFormat, ESearchCase::IgnoreCase))
		{
			UE_LOG(LogElevenLabsAudioGen, Warning, TEXT("ElevenLabs refused output_format '%s' for this tier — retrying once with %s."), *Format, FallbackFormat);
			(*SendRef)(FallbackFormat, [OnResponse = MoveTemp(OnResponse)](FElevenLabsResponse Second) mutable
			{
				// The second reply is passed on whether it succeeded or not, which limits the
				// fallback to one extra request.
				OnResponse(MoveTemp(Second), FallbackFormat);
			});
			return;
		}
		OnResponse(MoveTemp(Response), Format);
	});
}
