#pragma once

// The provider interfaces that the generation actions talk to. A start operation calls its OnComplete
// exactly once: at once when it fails before sending anything, otherwise later; it never ends the job.

#include "CoreMinimal.h"
#include "Templates/Function.h"
#include "TessaronAssetGenTypes.h"
#include "TessaronAudioGenTypes.h"

class TESSARONCORE_API ITessaronAssetGenProvider
{
public:
	virtual ~ITessaronAssetGenProvider() = default;
	virtual FString GetVendorId() const = 0;
	virtual bool IsConfigured(FString& OutError) const = 0;
	virtual int32 EstimateTextToImageCredits(const FAssetGenImageRequest& Request) const = 0;
	virtual int32 EstimateCharacterCredits(const FAssetGenCharacterRequest& Request) const = 0;
	virtual void StartTextToImage(const FAssetGenImageRequest& Request, const FString& JobId,
		TFunction<void(FAssetGenImageResult)> OnComplete) = 0;
	virtual void StartCharacter(const FAssetGenCharacterRequest& Request, const FString& JobId,
		TFunction<void(FAssetGenCharacterResult)> OnComplete) = 0;
	// Refuses at once unless a provider supports rigging.
	virtual void StartRigModel(const FAssetGenRigRequest& Request, const FString& JobId,
		TFunction<void(FAssetGenRigResult)> OnComplete);
};

class TESSARONCORE_API ITessaronVideoGenProvider
{
public:
	virtual ~ITessaronVideoGenProvider() = default;
	virtual FString GetVendorId() const = 0;
	virtual bool IsConfigured(FString& OutError) const = 0;
	virtual int32 EstimateImageToVideoCents(const FVideoGenRequest& Request) const = 0;
	virtual int32 EstimateReferenceImagesCents(const FVideoGenReferenceImagesRequest& Request) const = 0;
	virtual void StartImageToVideo(const FVideoGenRequest& Request, const FString& JobId,
		TFunction<void(FVideoGenBatchResult)> OnComplete) = 0;
	virtual void StartReferenceImages(const FVideoGenReferenceImagesRequest& Request, const FString& JobId,
		TFunction<void(FVideoGenReferenceImagesResult)> OnComplete) = 0;
	virtual void UploadLocalFile(const FString& LocalPath, TFunction<void(bool, FString, FString)> OnDone) = 0;
};

// An audio vendor. Every Start, ListVoices and DeleteVoice calls its completion exactly once, possibly
// from another thread; the defaults of the optional operations refuse at once.
class TESSARONCORE_API ITessaronAudioGenProvider
{
public:
	virtual ~ITessaronAudioGenProvider() = default;
	virtual FString GetVendorId() const = 0;
	virtual bool IsConfigured(FString& OutError) const = 0;
	virtual bool SupportsCapability(EAudioGenCapability Capability) const = 0;
	virtual int32 EstimateSfxCredits(const FAudioGenSfxRequest& Request) const = 0;
	virtual int32 EstimateTtsCredits(const FAudioGenTtsRequest& Request) const = 0;
	virtual int32 EstimateMusicCredits(const FAudioGenMusicRequest& Request) const = 0;
	virtual void StartSfx(const FAudioGenSfxRequest& Request, const FString& JobId, TFunction<void(FAudioGenResult)> OnComplete) = 0;
	virtual void StartTts(const FAudioGenTtsRequest& Request, const FString& JobId, TFunction<void(FAudioGenTtsResult)> OnComplete) = 0;
	virtual void StartMusic(const FAudioGenMusicRequest& Request, const FString& JobId, TFunction<void(FAudioGenMusicResult)> OnComplete) = 0;
	virtual void StartCloneVoice(const FAudioGenCloneVoiceRequest& Request, const FString& JobId, TFunction<void(FAudioGenCloneVoiceResult)> OnComplete);
	virtual void ListVoices(const FAudioGenListVoicesRequest& Request, TFunction<void(FAudioGenListVoicesResult)> OnComplete);
	virtual void DeleteVoice(const FAudioGenDeleteVoiceRequest& Request, TFunction<void(FAudioGenDeleteVoiceResult)> OnComplete);
	virtual int32 EstimateDialogueCredits(const FAudioGenDialogueRequest& Request) const { return 0; }
	virtual int32 EstimateDesignVoiceCredits(const FAudioGenDesignVoiceRequest& Request) const { return 0; }
	virtual int32 EstimateSpeechToSpeechCredits(const FAudioGenSpeechToSpeechRequest& Request) const { return 0; }
	virtual int32 EstimateStemSeparationCredits(const FAudioGenStemSeparationRequest& Request) const { return 0; }
	virtual void StartDialogue(const FAudioGenDialogueRequest& Request, const FString& JobId, TFunction<void(FAudioGenDialogueResult)> OnComplete);
	virtual void StartDesignVoice(const FAudioGenDesignVoiceRequest& Request, const FString& JobId, TFunction<void(FAudioGenDesignVoiceResult)> OnComplete);
	virtual void StartCreateDesignedVoice(const FAudioGenCreateDesignedVoiceRequest& Request, const FString& JobId, TFunction<void(FAudioGenCloneVoiceResult)> OnComplete);
	virtual void StartSpeechToSpeech(const FAudioGenSpeechToSpeechRequest& Request, const FString& JobId, TFunction<void(FAudioGenSpeechToSpeechResult)> OnComplete);
	virtual void StartStemSeparation(const FAudioGenStemSeparationRequest& Request, const FString& JobId, TFunction<void(FAudioGenStemSeparationResult)> OnComplete);
};
