#pragma once

// The ElevenLabs audio provider: key check, account-tier gate and cache, output formats, estimates,
// staging and packaging of delivered audio, and the generation and voice endpoints.

#include "CoreMinimal.h"
#include "AudioGen/ElevenLabsHttp.h"
#include "HAL/CriticalSection.h"
#include "TessaronAssetGenProviders.h"

#include <atomic>

struct FElevenLabsTierSnapshot
{
	bool bKnown = false;
	FString Tier;
	bool bCanInstantVoiceCloning = false;
	bool bCanProfessionalVoiceCloning = false;
	int32 VoiceLimit = 0;
	int32 VoiceSlotsUsed = 0;
};

// Delivered bytes made ready for the sound import.
struct FElevenLabsPackagedAudio
{
	TArray<uint8> Bytes;
	FString FormatHint;
	FString MimeType;
	FString Extension;
};

// Shared with every continuation, so a reply that arrives after the provider is gone can tell.
struct FElevenLabsProviderLife
{
	std::atomic<bool> bAlive{true};
};

using FElevenLabsGateCallback = TFunction<void(bool bAllowed, FString Message)>;
using FElevenLabsSendFunction = TFunction<void(const FString& Format, FElevenLabsResponseCallback OnResponse)>;

class TESSARONCORE_API FElevenLabsAudioGenProvider : public ITessaronAudioGenProvider
{
public:
	FElevenLabsAudioGenProvider();
	virtual ~FElevenLabsAudioGenProvider() override;

	virtual FString GetVendorId() const override { return TEXT("elevenlabs"); }
	virtual bool IsConfigured(FString& OutError) const override;
	virtual bool SupportsCapability(EAudioGenCapability Capability) const override { return true; }
	virtual int32 EstimateSfxCredits(const FAudioGenSfxRequest& Request) const override;
	virtual int32 EstimateTtsCredits(const FAudioGenTtsRequest& Request) const override;
	virtual int32 EstimateMusicCredits(const FAudioGenMusicRequest& Request) const override;
	virtual void StartSfx(const FAudioGenSfxRequest& Request, const FString& JobId, TFunction<void(FAudioGenResult)> OnComplete) override;
	virtual void StartTts(const FAudioGenTtsRequest& Request, const FString& JobId, TFunction<void(FAudioGenTtsResult)> OnComplete) override;
	virtual void StartMusic(const FAudioGenMusicRequest& Request, const FString& JobId, TFunction<void(FAudioGenMusicResult)> OnComplete) override;
	virtual void StartCloneVoice(const FAudioGenCloneVoiceRequest& Request, const FString& JobId, TFunction<void(FAudioGenCloneVoiceResult)> OnComplete) override;
	virtual void ListVoices(const FAudioGenListVoicesRequest& Request, TFunction<void(FAudioGenListVoicesResult)> OnComplete) override;
	virtual void DeleteVoice(const FAudioGenDeleteVoiceRequest& Request, TFunction<void(FAudioGenDeleteVoiceResult)> OnComplete) override;
	virtual int32 EstimateDialogueCredits(const FAudioGenDialogueRequest& Request) const override;
	virtual int32 EstimateDesignVoiceCredits(const FAudioGenDesignVoiceRequest& Request) const override;
	virtual int32 EstimateSpeechToSpeechCredits(const FAudioGenSpeechToSpeechRequest& Request) const override;
	virtual int32 EstimateStemSeparationCredits(const FAudioGenStemSeparationRequest& Request) const override;
	virtual void StartDialogue(const FAudioGenDialogueRequest& Request, const FString& JobId, TFunction<void(FAudioGenDialogueResult)> OnComplete) override;
	virtual void StartDesignVoice(const FAudioGenDesignVoiceRequest& Request, const FString& JobId, TFunction<void(FAudioGenDesignVoiceResult)> OnComplete) override;
	virtual void StartCreateDesignedVoice(const FAudioGenCreateDesignedVoiceRequest& Request, const FString& JobId, TFunction<void(FAudioGenCloneVoiceResult)> OnComplete) override;
	virtual void StartSpeechToSpeech(const FAudioGenSpeechToSpeechRequest& Request, const FString& JobId, TFunction<void(FAudioGenSpeechToSpeechResult)> OnComplete) override;
	virtual void StartStemSeparation(const FAudioGenStemSeparationRequest& Request, const FString& JobId, TFunction<void(FAudioGenStemSeparationResult)> OnComplete) override;

	void EnsurePaidTier(FElevenLabsGateCallback OnDone);
	void CheckInstantVoiceCloning(FElevenLabsGateCallback OnDone);
	FElevenLabsTierSnapshot GetTierSnapshot() const;
	// Forgets the account tier so the next operation probes again (slot counts changed, key changed).
	void ForgetTier();
	FString PickAutoOutputFormat(int32 SampleRateHz, bool bWavFamily) const;
	static int32 MaxCharactersForModel(const FString& ModelId);
	static FString MakeStagingDir(const FString& JobId);
	// False when the delivery cannot be packaged (PCM beyond the 32-bit RIFF size).
	static bool PackageAudioBytes(TArray<uint8> Bytes, const FString& Format, int32 Channels, FElevenLabsPackagedAudio& Out, FString& OutError);
	static void FinishAudioResult(FAudioGenResult& Result, TArray<uint8> Delivered, const FString& UsedFormat, const FString& AskedFormat,
		int32 Channels, const FString& FileStem, const FString& JobId, int32 Estimate, int32 CharacterCost);
	// Sends once with Format; an automatic format refused for the tier is retried once as mp3_44100_128.
	static void SendWithFormatFallback(FElevenLabsSendFunction Send, const FString& Format, bool bAutoFormat, TFunction<void(FElevenLabsResponse, FString)> OnResponse);

	using FGate = void (FElevenLabsAudioGenProvider::*)(FElevenLabsGateCallback);
	// Reports ProgressText, asks Gate, and hands OnComplete to Continue only when the gate allowed the job, the
	// provider is still alive and the job was not canceled meanwhile; every other outcome is refused. Defined in
	// ElevenLabsJobSteps.h.
	template <typename TResult, typename TContinue>
	void RunPastGate(FGate Gate, const TCHAR* ProgressText, const FString& JobId, TFunction<void(TResult)> OnComplete, TContinue Continue);

	static const TCHAR* const FallbackFormat;
	static const TCHAR* const ShutDownMessage;
	static const TCHAR* const CanceledMessage;

private:
	FString CachedTierLowered() const;
	// A probe whose answer went stale while it was out is sent again, at most StaleRetriesLeft times.
	void EnsurePaidTierAttempt(FElevenLabsGateCallback OnDone, int32 StaleRetriesLeft);
	// Empties the cached tier; TierLock held.
	void ClearTierLocked();
	TSharedRef<FElevenLabsProviderLife, ESPMode::ThreadSafe> Life;

	mutable FCriticalSection TierLock;
	TOptional<bool> PaidTier;
	FString Tier;
	TOptional<bool> CanInstantVoiceCloning;
	TOptional<bool> CanProfessionalVoiceCloning;
	int32 VoiceLimit = 0;
	int32 VoiceSlotsUsed = 0;
	// The key the cached tier belongs to.
	FString TierKey;
	// Bumped by ForgetTier: a probe sent before the last bump carries counts that are no longer current.
	uint64 TierEpoch = 0;
};

// 44-byte RIFF/WAVE header and the 16-bit PCM; false when the PCM is too large for a RIFF size.
TESSARONCORE_API bool WrapPcm16AsWav(const TArray<uint8>& Pcm, int32 SampleRateHz, int32 Channels, TArray<uint8>& OutWav);
