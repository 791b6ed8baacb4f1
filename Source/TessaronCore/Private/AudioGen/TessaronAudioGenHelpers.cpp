/*
 * Shared steps that surround a vendor call in audio generation. Before the call they gate the
 * request on settings, provider and credit cap, and turn loose JSON fields into typed values.
 * After it they end the job with a sound, with a staged file only, or with a failure. The checks
 * return false and fill an error text for the caller to pass on, while the lenient readers drop
 * unusable values and keep a default. Settings, provider and credit totals are asked for on each
 * call, not cached here.
 */
#include "AudioGen/TessaronAudioGenActions.h"
#include "TessaronClientFiles.h"

#include "AssetGen/TessaronAssetGenFiles.h"
#include "Audio.h"
#include "AudioGen/ElevenLabsAudioGenProvider.h"
#include "EditorAssetLibrary.h"
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"
#include "Sound/SoundWave.h"
#include "TessaronAssetGenRegistry.h"
#include "Registry/TessaronJobFinish.h"
#include "TessaronAsyncJobRegistry.h"
#include "Editing/TessaronContentDestination.h"
#include "TessaronOutputPath.h"
#include "TessaronPackagePath.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"

const TCHAR* const TessaronAudioGen::DisabledMessage = TEXT("Audio generation is disabled. Enable in Project Settings → Plugins → Dravik → Audio Generation.");
const TCHAR* const TessaronAudioGen::NoProviderMessage = TEXT("No audio-gen provider registered for the active vendor. Check Audio Generation → Active Provider.");

namespace TessaronAudioGenHelpersLocal
{
	constexpr double MaxSeed = 4294967295.0;

	bool IsAudioExtension(const FString& Extension)
	{
		static const TCHAR* const Known[] = {TEXT("wav"), TEXT("mp3"), TEXT("m4a"), TEXT("mp4"), TEXT("flac"), TEXT("ogg"), TEXT("oga"), TEXT("webm"), TEXT("aac"), TEXT("opus"), TEXT("aiff"), TEXT("aif")};
		for (const TCHAR* Entry : Known)
		{
			if (Extension.Equals(Entry, ESearchCase::IgnoreCase))
			{
				return true;
			}
		}
		return false;
	}
}

// The checks run in a fixed order: feature switch, active provider, capability, then the
// provider's own configuration. OutDestination is filled before the provider checks, so it can
// hold a value even when the result is false. The path is not validated here; CheckDestination
// does that.
bool TessaronAudioGen::ResolveProvider(const TSharedPtr<FJsonObject>& Params, EAudioGenCapability Capability, const FString& CapabilityWording,
	ITessaronAudioGenProvider*& OutProvider, FString& OutDestination, FString& OutError)
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (!Settings || !Settings->bAudioGenEnabled)
	{
		OutError = DisabledMessage;
		return false;
	}
	OutDestination = Settings->AudioGenContentRoot;
	if (Params.IsValid())
	{
		Params->TryGetStringField(TEXT("destination"), OutDestination);
	}
	OutProvider = FTessaronAudioGenRegistry::Get().ResolveActive();
	if (!OutProvider)
	{
		OutError = NoProviderMessage;
		return false;
	}
	if (!OutProvider->SupportsCapability(Capability))
	{
		OutError = FString::Printf(TEXT("Audio vendor '%s' does not support %s. Switch Active Provider in Audio Generation settings."), *OutProvider->GetVendorId(), *CapabilityWording);
		return false;
	}
	return OutProvider->IsConfigured(OutError);
}

// Returns true when the job has been ended here, whether finished or failed, and the caller must
// then stop. False means nothing was touched and the audio can go on to the import. Decorate is
// called without a test on the delivery path, so it has to be a bound function.
bool TessaronAudioGen::HandOverUnimportable(const FString& JobId, const FAudioGenResult& Result,
	const TFunction<void(const TSharedPtr<FJsonObject>&)>& Decorate)
{
	if (!Result.FormatHint.Equals(TEXT("raw"), ESearchCase::IgnoreCase))
	{
		return false;
	}
	if (Result.LocalAudioPath.IsEmpty())
	{
		TessaronJobFinish::Fail(JobId, FString::Printf(
			TEXT("output_format '%s' cannot be imported as a sound, and its staging copy could not be written."), *Result.OutputFormat));
		return true;
	}
	TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
	Out->SetBoolField(TEXT("imported"), false);
	Decorate(Out);
	// The extra line goes into a copy before the single write, because WriteWarnings replaces the
	// whole 'warnings' field instead of appending to it.
	TArray<FString> Warnings = Result.Warnings;
	Warnings.Add(FString::Printf(TEXT("output_format '%s' is no format the sound import reads: no asset was made; the audio is in local_audio_path."),
		*Result.OutputFormat));
	WriteWarnings(Out, Warnings);
	// The staged file is what was delivered: no asset to check.
	FTessaronJobOutput Staged;
	Staged.Cost = Result.CreditsSpent;
	TessaronJobFinish::Finish(JobId, { Staged }, ETessaronCreditPool::Generation, Out);
	return true;
}

// When a staged copy exists its path goes into the failure details, so audio that was generated
// but not imported can still be found on disk.
void TessaronAudioGen::FailImport(const FString& JobId, const FString& Error, const FAudioGenResult& Result)
{
	if (Result.LocalAudioPath.IsEmpty())
	{
		TessaronJobFinish::Fail(JobId, Error);
		return;
	}
	TSharedPtr<FJsonObject> Details = MakeShared<FJsonObject>();
	Details->SetStringField(TEXT("local_audio_path"), Result.LocalAudioPath);
	TessaronJobFinish::Fail(JobId, Error, Details);
}

// For callers that want only a yes or no: the hold is local and ends with this function, so the
// caller receives no hold object.
bool TessaronAudioGen::CheckCreditCap(int32 Estimate, FString& OutError)
{
	FTessaronCreditHold Discarded;
	return CheckCreditCap(Estimate, Discarded, OutError);
}

// Test and reservation are one ReserveCredits call, so no gap lies here between reading the totals
// and claiming the estimate. Cap, Spent and Held serve only the refusal text.
bool TessaronAudioGen::CheckCreditCap(int32 Estimate, FTessaronCreditHold& OutHold, FString& OutError)
{
	int32 Cap = 0;
	int32 Spent = 0;
	int32 Held = 0;
	if (!FTessaronAudioGenRegistry::Get().ReserveCredits(Estimate, Cap, Spent, OutHold, &Held))
	{
		OutError = FString::Printf(TEXT("Would exceed audio session credit cap (%s + estimated %d > cap %d). Raise AudioGenSessionCreditCap or restart the editor."),
			*DescribeCreditsCommitted(Spent, Held, TEXT("already spent")), Estimate, Cap);
		return false;
	}
	return true;
}

FTessaronActionResult TessaronAudioGen::MakeQueuedReply(const FString& JobId, int32 EstimatedCredits)
{
	TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
	Reply->SetStringField(TEXT("job_id"), JobId);
	Reply->SetStringField(TEXT("status"), TEXT("queued"));
	Reply->SetNumberField(TEXT("estimated_credits"), EstimatedCredits);
	Reply->SetStringField(TEXT("poll_hint"), TEXT("Call dravik_get_async_job(job_id) every 2–5s until status=completed."));
	return FTessaronActionResult::Success(Reply);
}

// Members are optional one by one, and each is taken only when its JSON type fits. With
// {"stability": 0.4, "speed": "1.1"} Stability becomes 0.4, while Speed keeps what it had because
// its value is a string. No error is reported and no range is applied.
void TessaronAudioGen::ReadVoiceSettings(const TSharedPtr<FJsonObject>& Params, FAudioGenVoiceSettings& OutSettings)
{
	const TSharedPtr<FJsonValue> Value = Params.IsValid() ? Params->TryGetField(TEXT("voice_settings")) : nullptr;
	if (!Value.IsValid() || Value->Type != EJson::Object)
	{
		return;
	}
	const TSharedPtr<FJsonObject> Settings = Value->AsObject();
	// Each row pairs a JSON name with the address of the optional it fills, so the loop writes
	// straight into OutSettings and a further number needs only a row.
	const TPair<const TCHAR*, TOptional<float>*> Numbers[] = {{TEXT("stability"), &OutSettings.Stability}, {TEXT("similarity_boost"), &OutSettings.SimilarityBoost},
		{TEXT("style"), &OutSettings.Style}, {TEXT("speed"), &OutSettings.Speed}};
	for (const TPair<const TCHAR*, TOptional<float>*>& Entry : Numbers)
	{
		const TSharedPtr<FJsonValue> Member = Settings->TryGetField(Entry.Key);
		if (Member.IsValid() && Member->Type == EJson::Number)
		{
			*Entry.Value = float(Member->AsNumber());
		}
	}
	const TSharedPtr<FJsonValue> Boost = Settings->TryGetField(TEXT("use_speaker_boost"));
	if (Boost.IsValid() && Boost->Type == EJson::Boolean)
	{
		OutSettings.bUseSpeakerBoost = Boost->AsBool();
	}
}

// Judges the path, not the content: it must resolve inside the project folder and carry an audio
// extension. The test that the file exists is left to the caller, as in ResolveSourceAudio.
// OutFullPath, not Path, is the form to open afterwards.
bool TessaronAudioGen::CheckLocalAudioFile(const FString& Param, const FString& Path, FString& OutFullPath, FString& OutError)
{
	FString Root = FPaths::ConvertRelativePathToFull(FPaths::ProjectDir());
	// Cuts trailing slashes, so '/Work/Game/' becomes '/Work/Game' and the example path in the
	// message has no double slash. The length test keeps a bare '/' from becoming empty.
	while (Root.Len() > 1 && Root.EndsWith(TEXT("/")))
	{
		Root.LeftChopInline(1);
	}
	FString Reason;
	switch (Tessaron::OutputPath::ResolveClientPath(Path, Root, Tessaron::OutputPath::EClientUse::ReadFile, OutFullPath, Reason))
	{
	case Tessaron::OutputPath::EClientPath::Inside:
		break;
	case Tessaron::OutputPath::EClientPath::Refused:
		OutError = FString::Printf(TEXT("%s %s"), *Param, *Reason);
		return false;
	default:
		OutError = FString::Printf(TEXT("%s '%s' must be a file inside the project folder '%s' (it is uploaded to the audio vendor). An absolute path is accepted only there, or a path relative to the project folder: copy the file into the project first, for example into '%s/Saved/Imports/', and pass that path."),
			*Param, *Path, *Root, *Root);
		return false;
	}
	if (!TessaronAudioGenHelpersLocal::IsAudioExtension(FPaths::GetExtension(OutFullPath)))
	{
		OutError = FString::Printf(TEXT("%s '%s' is not an audio file (.wav, .mp3, .m4a, .flac, .ogg, .webm …)."), *Param, *Path);
		return false;
	}
	return true;
}

// source_sound wins when both sources are given. OutChannels stays 0 when the layout is unknown,
// and OutDurationSeconds can be an estimate. Params must be valid, since it is used without a
// test. OutPath is meaningful only on true; before that it can hold the raw request text.
bool TessaronAudioGen::ResolveSourceAudio(const TSharedPtr<FJsonObject>& Params, FString& OutPath, int32& OutChannels, float& OutDurationSeconds, FString& OutError)
{
	OutChannels = 0;
	OutDurationSeconds = 0.0f;
	FString SourceSound;
	Params->TryGetStringField(TEXT("source_sound"), SourceSound);
	Params->TryGetStringField(TEXT("source_audio_path"), OutPath);
	if (!SourceSound.IsEmpty())
	{
		USoundWave* Wave = LoadObject<USoundWave>(nullptr, *SourceSound);
		if (!Wave)
		{
			OutError = FString::Printf(TEXT("source_sound '%s' is not a loadable USoundWave."), *SourceSound);
			return false;
		}
		TArray<uint8> Pcm;
		uint32 Rate = 0;
		uint16 Channels = 0;
		if (!Wave->GetImportedSoundWaveData(Pcm, Rate, Channels) || Pcm.Num() == 0 || Rate == 0 || Channels == 0)
		{
			OutError = FString::Printf(TEXT("source_sound '%s' has no imported PCM data (procedural or cooked-only wave?)."), *SourceSound);
			return false;
		}
		TArray<uint8> Wav;
		const FString Folder = FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectIntermediateDir(), TEXT("TessaronAssetGen"), TEXT("elevenlabs"), TEXT("sources")));
		const FString File = FPaths::Combine(Folder, FGuid::NewGuid().ToString(EGuidFormats::Digits) + TEXT(".wav"));
		if (!WrapPcm16AsWav(Pcm, int32(Rate), int32(Channels), Wav) || !TessaronAssetGen::SaveBytesReplacing(Wav, File))
		{
			OutError = FString::Printf(TEXT("Could not write temporary WAV for '%s'."), *SourceSound);
			return false;
		}
		OutPath = File;
		OutChannels = Channels;
		// Two bytes per 16-bit sample: 352800 bytes of stereo at 44100 Hz are 352800 / (2 * 44100
		// * 2) = 2 seconds. Working in double keeps the product from overflowing.
		OutDurationSeconds = float(double(Pcm.Num()) / (double(Channels) * Rate * 2.0));
		return true;
	}
	if (OutPath.IsEmpty())
	{
		OutError = TEXT("Provide the source audio via 'source_audio_path' (absolute local file) or 'source_sound' (USoundWave object path).");
		return false;
	}
	// Confined first: a relative path means the project's file, and files outside are not probed.
	FString FullPath;
	if (!CheckLocalAudioFile(TEXT("source_audio_path"), OutPath, FullPath, OutError))
	{
		return false;
	}
	if (!FPaths::FileExists(FullPath))
	{
		OutError = FString::Printf(TEXT("source_audio_path '%s' does not exist."), *OutPath);
		return false;
	}
	if (!TessaronClientFiles::IsRegularFile(FullPath))
	{
		OutError = FString::Printf(TEXT("source_audio_path '%s' could not be read: not a regular file (a folder, pipe or device is never read)."), *OutPath);
		return false;
	}
	OutPath = FullPath;
	if (FPaths::GetExtension(OutPath).Equals(TEXT("wav"), ESearchCase::IgnoreCase))
	{
		TArray<uint8> Bytes;
		FWaveModInfo Info;
		if (FString Reason; !TessaronClientFiles::Load(OutPath, TessaronClientFiles::MediaBytes, Bytes, Reason))
		{
			OutError = FString::Printf(TEXT("source_audio_path '%s' could not be read: %s."), *OutPath, *Reason);
			return false;
		}
		// An unreadable header is no error: the file is still accepted, with 0 channels and 0
		// seconds. Info points into Bytes, so its fields are valid only while that array is
		// unchanged.
		if (Info.ReadWaveInfo(Bytes.GetData(), Bytes.Num()))
		{
			OutChannels = *Info.pChannels;
			const double BytesPerSecond = double(*Info.pBitsPerSample / 8) * double(*Info.pSamplesPerSec) * double(*Info.pChannels);
			OutDurationSeconds = BytesPerSecond > 0.0 ? float(double(Info.SampleDataSize) / BytesPerSecond) : 0.0f;
		}
		return true;
	}
	// Compressed files are not decoded; the length is estimated from the size at 16000 bytes per
	// second, which is 128 kbit/s. A 480000-byte file counts as 30 seconds, and a higher real
	// bitrate makes the estimate too long.
	OutDurationSeconds = float(double(IFileManager::Get().FileSize(*OutPath)) / 16000.0);
	return true;
}

void TessaronAudioGen::WriteResultMeta(const TSharedPtr<FJsonObject>& JobResult, const FAudioGenResult& Result)
{
	if (!Result.OutputFormat.IsEmpty())
	{
		JobResult->SetStringField(TEXT("output_format"), Result.OutputFormat);
	}
	if (!Result.ModelId.IsEmpty())
	{
		JobResult->SetStringField(TEXT("model_id"), Result.ModelId);
	}
	WriteWarnings(JobResult, Result.Warnings);
}

void TessaronAudioGen::WriteWarnings(const TSharedPtr<FJsonObject>& JobResult, const TArray<FString>& Warnings)
{
	if (Warnings.Num() > 0)
	{
		TArray<TSharedPtr<FJsonValue>> Values;
		for (const FString& Warning : Warnings)
		{
			Values.Add(MakeShared<FJsonValueString>(Warning));
		}
		JobResult->SetArrayField(TEXT("warnings"), Values);
	}
}

void TessaronAudioGen::FinishSound(const FString& JobId, const TSharedPtr<FJsonObject>& Out, int32 Cost)
{
	FString AssetPath;
	Out->TryGetStringField(TEXT("asset_path"), AssetPath);
	TessaronJobFinish::Finish(JobId, { TessaronJobFinish::Output(AssetPath, Cost) }, ETessaronCreditPool::Generation, Out,
		TEXT("The sound was imported but not saved"));
}

// OutSeed -1 means no seed. A missing, non-numeric or negative value gives that and still
// succeeds; only a value above the maximum is refused. The negated comparison also sends NaN down
// the no-seed path.
bool TessaronAudioGen::ReadSeed(const TSharedPtr<FJsonObject>& Params, int64& OutSeed, FString& OutError)
{
	OutSeed = -1;
	double Value = 0.0;
	if (!Params.IsValid() || !Params->TryGetNumberField(TEXT("seed"), Value) || !(Value >= 0.0))
	{
		return true;
	}
	if (Value > TessaronAudioGenHelpersLocal::MaxSeed)
	{
		OutError = FString::Printf(TEXT("'seed' must be 0–4294967295 (got %.0f)."), Value);
		return false;
	}
	OutSeed = int64(Value);
	return true;
}

bool TessaronAudioGen::ReadOutputFormat(const TSharedPtr<FJsonObject>& Params, FString& OutFormat, FString& OutError)
{
	OutFormat.Reset();
	if (!Params.IsValid() || !Params->TryGetStringField(TEXT("output_format"), OutFormat) || OutFormat.IsEmpty())
	{
		OutFormat.Reset();
		return true;
	}
	if (!ElevenLabsHttp::IsValidOutputFormat(OutFormat))
	{
		OutError = FString::Printf(TEXT("'output_format' '%s' must be a vendor format code of lower-case letters, digits and '_' (e.g. mp3_44100_192)."), *OutFormat);
		return false;
	}
	return true;
}

// The range test comes before the cast because converting a double that does not fit int32 is
// undefined in C++.
int32 TessaronAudioGen::ReadSampleRate(const TSharedPtr<FJsonObject>& Params)
{
	double Value = 0.0;
	if (Params.IsValid() && Params->TryGetNumberField(TEXT("sample_rate_hz"), Value) && Value >= double(MIN_int32) && Value <= double(MAX_int32))
	{
		return int32(Value);
	}
	return 44100;
}

// Only a real JSON true counts; the string "true" reads as false, so an unclear request does not
// ask for an overwrite.
bool TessaronAudioGen::ReadReplaceExisting(const TSharedPtr<FJsonObject>& Params)
{
	const TSharedPtr<FJsonValue> Value = Params.IsValid() ? Params->TryGetField(TEXT("replace_existing")) : nullptr;
	return Value.IsValid() && Value->Type == EJson::Boolean && Value->AsBool();
}

TMap<FString, FString> TessaronAudioGen::ReadLabels(const TSharedPtr<FJsonObject>& Params)
{
	TMap<FString, FString> Labels;
	const TSharedPtr<FJsonObject>* Object = nullptr;
	if (Params.IsValid() && Params->TryGetObjectField(TEXT("labels"), Object) && Object->IsValid())
	{
		for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : (*Object)->Values)
		{
			FString Text;
			if (Member.Value.IsValid() && Member.Value->TryGetString(Text))
			{
				Labels.Add(Member.Key, Text);
			}
		}
	}
	return Labels;
}

// The validation works in place and may rewrite Destination, so use the value only after this
// call.
bool TessaronAudioGen::CheckDestination(FString& Destination, FString& OutError)
{
	const FString PathError = Tessaron::ContentDestination::ValidateInPlace(Destination);
	if (!PathError.IsEmpty())
	{
		OutError = TEXT("destination: ") + PathError;
		return false;
	}
	return true;
}

// Refuses only when replacement was asked for and the asset at that path loaded as another class.
// An asset that exists but does not load passes.
bool TessaronAudioGen::CheckSoundReplaceTarget(const FString& AssetPath, bool bReplaceExisting, FString& OutError)
{
	if (!bReplaceExisting || !UEditorAssetLibrary::DoesAssetExist(AssetPath))
	{
		return true;
	}
	const UObject* Existing = UEditorAssetLibrary::LoadAsset(AssetPath);
	if (!Existing || Existing->IsA<USoundWave>())
	{
		return true;
	}
	OutError = FString::Printf(TEXT("destination: %s is a %s, not a SoundWave; replace_existing replaces a sound only. Choose another destination."),
		*AssetPath, *Existing->GetClass()->GetName());
	return false;
}
