/*
 * Fallback bodies for the optional operations of an audio provider. A provider that does not
 * override one of them answers with a fixed refusal, sent through the same completion callback a
 * real result would use, so callers need no separate path for unsupported operations. The requests
 * are ignored and no vendor work starts.
 */
#include "TessaronAssetGenProviders.h"

namespace TessaronAudioGenProviderDefaultsLocal
{
	// The callback runs before the calling method returns, so a caller must have its state ready
	// beforehand. TResult needs only bSuccess and Error besides being default-constructible, and
	// OnComplete must be bound.
	template <typename TResult>
	void RefuseAtOnce(const TFunction<void(TResult)>& OnComplete, const TCHAR* Error)
	{
		TResult Result;
		Result.bSuccess = false;
		Result.Error = Error;
		OnComplete(MoveTemp(Result));
	}
}

void ITessaronAudioGenProvider::StartCloneVoice(const FAudioGenCloneVoiceRequest&, const FString&, TFunction<void(FAudioGenCloneVoiceResult)> OnComplete)
{
	TessaronAudioGenProviderDefaultsLocal::RefuseAtOnce(OnComplete, TEXT("Vendor does not support voice cloning."));
}

void ITessaronAudioGenProvider::ListVoices(const FAudioGenListVoicesRequest&, TFunction<void(FAudioGenListVoicesResult)> OnComplete)
{
	TessaronAudioGenProviderDefaultsLocal::RefuseAtOnce(OnComplete, TEXT("Vendor does not support listing voices."));
}

void ITessaronAudioGenProvider::DeleteVoice(const FAudioGenDeleteVoiceRequest&, TFunction<void(FAudioGenDeleteVoiceResult)> OnComplete)
{
	TessaronAudioGenProviderDefaultsLocal::RefuseAtOnce(OnComplete, TEXT("Vendor does not support deleting voices."));
}

void ITessaronAudioGenProvider::StartDialogue(const FAudioGenDialogueRequest&, const FString&, TFunction<void(FAudioGenDialogueResult)> OnComplete)
{
	TessaronAudioGenProviderDefaultsLocal::RefuseAtOnce(OnComplete, TEXT("Vendor does not support text-to-dialogue."));
}

void ITessaronAudioGenProvider::StartDesignVoice(const FAudioGenDesignVoiceRequest&, const FString&, TFunction<void(FAudioGenDesignVoiceResult)> OnComplete)
{
	TessaronAudioGenProviderDefaultsLocal::RefuseAtOnce(OnComplete, TEXT("Vendor does not support voice design."));
}

// Completes with the clone result type, since saving a designed voice also ends in a stored voice;
// its refusal text is the one StartDesignVoice gives.
void ITessaronAudioGenProvider::StartCreateDesignedVoice(const FAudioGenCreateDesignedVoiceRequest&, const FString&, TFunction<void(FAudioGenCloneVoiceResult)> OnComplete)
{
	TessaronAudioGenProviderDefaultsLocal::RefuseAtOnce(OnComplete, TEXT("Vendor does not support voice design."));
}

void ITessaronAudioGenProvider::StartSpeechToSpeech(const FAudioGenSpeechToSpeechRequest&, const FString&, TFunction<void(FAudioGenSpeechToSpeechResult)> OnComplete)
{
	TessaronAudioGenProviderDefaultsLocal::RefuseAtOnce(OnComplete, TEXT("Vendor does not support speech-to-speech."));
}

void ITessaronAudioGenProvider::StartStemSeparation(const FAudioGenStemSeparationRequest&, const FString&, TFunction<void(FAudioGenStemSeparationResult)> OnComplete)
{
	TessaronAudioGenProviderDefaultsLocal::RefuseAtOnce(OnComplete, TEXT("Vendor does not support stem separation."));
}
