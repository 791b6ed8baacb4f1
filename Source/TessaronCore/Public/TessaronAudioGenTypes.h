#pragma once

// Request and result records of the audio providers. An empty text means "not given"; Seed -1 means no
// seed; a result with bSuccess false carries only Error.

#include "CoreMinimal.h"
#include "Misc/Optional.h"

enum class EAudioGenCapability : uint8
{
	Sfx = 0,
	Voice = 1,
	Music = 2,
	VoiceClone = 3,
	Dialogue = 4,
	VoiceDesign = 5,
	SpeechToSpeech = 6,
	StemSeparation = 7,
};

struct FAudioGenVoiceSettings
{
	TOptional<float> Stability;
	TOptional<float> SimilarityBoost;
	TOptional<float> Style;
	TOptional<float> Speed;
	TOptional<bool> bUseSpeakerBoost;
};

struct FAudioGenSfxRequest
{
	FString Prompt;
	float DurationSeconds = 0.0f;
	int32 SampleRateHz = 44100;
	bool bLoop = false;
	float PromptInfluence = -1.0f;
	FString ModelId;
	FString OutputFormat;
};

struct FAudioGenTtsRequest
{
	FString Text;
	FString VoiceId;
	FString ModelId;
	FString Language;
	FString Emotion;
	int32 SampleRateHz = 44100;
	FString OutputFormat;
	bool bWithTimestamps = false;
	int64 Seed = -1;
	FString PreviousText;
	FString NextText;
	FAudioGenVoiceSettings VoiceSettings;
};

struct FAudioGenMusicRequest
{
	FString Prompt;
	float DurationSeconds = 30.0f;
	int32 SampleRateHz = 44100;
	bool bLoop = false;
	FString CompositionPlan;
	FString OutputFormat;
	FString ModelId;
	bool bForceInstrumental = false;
	int64 Seed = -1;
};

struct FAudioGenDialogueInput
{
	FString Text;
	FString VoiceId;
};

struct FAudioGenDialogueRequest
{
	TArray<FAudioGenDialogueInput> Inputs;
	FString ModelId;
	FString Language;
	int64 Seed = -1;
	TOptional<float> Stability;
	int32 SampleRateHz = 44100;
	FString OutputFormat;
};

struct FAudioGenDesignVoiceRequest
{
	FString Description;
	FString Text;
	FString ModelId;
	TOptional<float> Loudness;
	TOptional<float> GuidanceScale;
	int64 Seed = -1;
	bool bEnhance = false;
	int32 SampleRateHz = 44100;
	FString OutputFormat;
};

struct FAudioGenCreateDesignedVoiceRequest
{
	FString Name;
	FString Description;
	FString GeneratedVoiceId;
	TMap<FString, FString> Labels;
};

struct FAudioGenCloneVoiceRequest
{
	FString Name;
	FString Description;
	TArray<FString> LocalAudioPaths;
	TMap<FString, FString> Labels;
	bool bRemoveBackgroundNoise = false;
};

struct FAudioGenListVoicesRequest
{
	FString Category = TEXT("all");
	FString Search;
	int32 PageSize = 100;
	FString NextPageToken;
	FString VoiceType;
	FString Gender;
	FString Age;
	FString Accent;
	FString Language;
	FString Sort;
};

struct FAudioGenDeleteVoiceRequest
{
	FString VoiceId;
};

struct FAudioGenSpeechToSpeechRequest
{
	FString SourceAudioPath;
	FString VoiceId;
	FString ModelId;
	bool bRemoveBackgroundNoise = false;
	int64 Seed = -1;
	FAudioGenVoiceSettings VoiceSettings;
	int32 SampleRateHz = 44100;
	FString OutputFormat;
	float SourceDurationSeconds = 0.0f;
};

struct FAudioGenStemSeparationRequest
{
	FString SourceAudioPath;
	FString Variation = TEXT("six_stems_v1");
	int32 SampleRateHz = 44100;
	FString OutputFormat;
	int32 SourceChannels = 0;
	float SourceDurationSeconds = 0.0f;
};

struct FAudioGenResult
{
	bool bSuccess = false;
	// The audio, only while no staged copy holds it: once it is in LocalAudioPath (previews and stems too) the
	// bytes are let go, and the sound is imported from that file.
	TArray<uint8> AudioBytes;
	FString MimeType;
	FString FormatHint;
	FString LocalAudioPath;
	FString Error;
	int32 CreditsSpent = 0;
	FString OutputFormat;
	FString ModelId;
	TArray<FString> Warnings;
};

using FAudioGenDialogueResult = FAudioGenResult;
using FAudioGenSpeechToSpeechResult = FAudioGenResult;

struct FAudioGenWordTiming
{
	FString Word;
	float StartSeconds = 0.0f;
	float EndSeconds = 0.0f;
};

struct FAudioGenTtsResult : FAudioGenResult
{
	FString AlignmentPath;
	TArray<FAudioGenWordTiming> Words;
};

struct FAudioGenMusicResult : FAudioGenResult
{
	bool bLoopPointsClean = false;
};

struct FAudioGenCloneVoiceResult
{
	bool bSuccess = false;
	FString VoiceId;
	bool bRequiresVerification = false;
	FString Error;
};

struct FAudioGenDeleteVoiceResult
{
	bool bSuccess = false;
	FString Error;
};

struct FAudioGenVoicePreview
{
	FString GeneratedVoiceId;
	TArray<uint8> AudioBytes;
	FString FormatHint;
	FString LocalAudioPath;
	float DurationSeconds = 0.0f;
	FString Language;
};

struct FAudioGenDesignVoiceResult
{
	bool bSuccess = false;
	TArray<FAudioGenVoicePreview> Previews;
	FString PreviewText;
	FString OutputFormat;
	FString Error;
	int32 CreditsSpent = 0;
	TArray<FString> Warnings;
};

struct FAudioGenVoiceInfo
{
	FString VoiceId;
	FString Name;
	FString Category;
	FString Description;
	TMap<FString, FString> Labels;
	FString PreviewUrl;
	bool bIsOwner = true;
};

struct FAudioGenListVoicesResult
{
	bool bSuccess = false;
	TArray<FAudioGenVoiceInfo> Voices;
	bool bHasMore = false;
	FString NextPageToken;
	FString Error;
};

struct FAudioGenStem
{
	FString Name;
	TArray<uint8> AudioBytes;
	FString FormatHint;
	FString LocalAudioPath;
};

struct FAudioGenStemSeparationResult
{
	bool bSuccess = false;
	TArray<FAudioGenStem> Stems;
	FString OutputFormat;
	FString Error;
	int32 CreditsSpent = 0;
	TArray<FString> Warnings;
};
