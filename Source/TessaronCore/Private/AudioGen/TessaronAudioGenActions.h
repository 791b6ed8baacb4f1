#pragma once

// The eleven audio actions of the `asset` namespace and the helpers their handlers share.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"
#include "TessaronAudioGenTypes.h"
#include "Async/Async.h"
#include "Registry/TessaronJobFinish.h"

class FTessaronToolRegistry;
class ITessaronAudioGenProvider;
class FTessaronCreditHold;

struct TESSARONCORE_API FTessaronAudioGenActions
{
	static void Register(FTessaronToolRegistry& Registry);

	static FTessaronActionResult HandleGenerateSfx(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleGenerateVoice(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleGenerateMusic(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleCloneVoice(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleListVoices(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleDeleteVoice(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleGenerateDialogue(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleDesignVoice(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleCreateDesignedVoice(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleSpeechToSpeech(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleSeparateMusicStems(const TSharedPtr<FJsonObject>& Params);
};

namespace TessaronAudioGen
{
	constexpr int32 InvalidParams = -32602;
	constexpr int32 Refused = -32603;
	extern const TCHAR* const DisabledMessage;
	extern const TCHAR* const NoProviderMessage;

	TESSARONCORE_API bool ResolveProvider(const TSharedPtr<FJsonObject>& Params, EAudioGenCapability Capability, const FString& CapabilityWording,
		ITessaronAudioGenProvider*& OutProvider, FString& OutDestination, FString& OutError);
	TESSARONCORE_API bool CheckCreditCap(int32 Estimate, FString& OutError);
	// As above, and the estimate stays set aside in OutHold for the job the handler starts next.
	TESSARONCORE_API bool CheckCreditCap(int32 Estimate, FTessaronCreditHold& OutHold, FString& OutError);
	TESSARONCORE_API FTessaronActionResult MakeQueuedReply(const FString& JobId, int32 EstimatedCredits);
	TESSARONCORE_API void ReadVoiceSettings(const TSharedPtr<FJsonObject>& Params, FAudioGenVoiceSettings& OutSettings);
	TESSARONCORE_API bool ResolveSourceAudio(const TSharedPtr<FJsonObject>& Params, FString& OutPath, int32& OutChannels, float& OutDurationSeconds, FString& OutError);
	TESSARONCORE_API void WriteResultMeta(const TSharedPtr<FJsonObject>& JobResult, const FAudioGenResult& Result);
	// "warnings" as an array of the texts in order; nothing when there are none.
	TESSARONCORE_API void WriteWarnings(const TSharedPtr<FJsonObject>& JobResult, const TArray<FString>& Warnings);
	// Bytes the sound import cannot read (µ-law, a-law, Opus: format hint "raw") make no asset: the job completes
	// with the staged file as the parameter texts promise, "imported" false and a warning; with no staged file
	// it fails. False when the result is importable and nothing was done.
	TESSARONCORE_API bool HandOverUnimportable(const FString& JobId, const FAudioGenResult& Result,
		const TFunction<void(const TSharedPtr<FJsonObject>&)>& Decorate);
	// Fails the job with the import's error; the staged file, when there is one, stays named in the details.
	TESSARONCORE_API void FailImport(const FString& JobId, const FString& Error, const FAudioGenResult& Result);
	// How a sound import ended, on the game thread: imported and saved with the import's result, or not, with
	// "Sound import failed: …".
	using FSoundImportDone = TFunction<void(bool bImported, const TSharedPtr<FJsonObject>& Result, const FString& Error)>;
	// Imports the audio file File as the sound at Destination through the engine's sound import and saves it
	// (see TessaronAssetGen::ImportSoundFileAndSave, which also says when OnDone runs).
	TESSARONCORE_API void ImportSoundFile(const FString& Destination, const FString& File, bool bLoop, bool bReplaceExisting, FSoundImportDone OnDone);
	// As ImportSoundFile, for audio in memory: it is written to a scratch file named for FormatHint first.
	TESSARONCORE_API void ImportSoundBytes(const FString& Destination, const TArray<uint8>& Bytes, const FString& FormatHint, bool bLoop,
		bool bReplaceExisting, FSoundImportDone OnDone);
	// Delivered audio: imported from LocalAudioPath, the file the provider staged it in, or from Bytes when no
	// staged copy could be written.
	TESSARONCORE_API void ImportDeliveredSound(const FString& Destination, const FString& LocalAudioPath, const TArray<uint8>& Bytes,
		const FString& FormatHint, bool bLoop, bool bReplaceExisting, FSoundImportDone OnDone);
	// Ends a job whose one sound was imported (Out is the import's result with the job's members): completed
	// and Cost charged once the sound's package is on disk, failed naming it otherwise.
	TESSARONCORE_API void FinishSound(const FString& JobId, const TSharedPtr<FJsonObject>& Out, int32 Cost);
	// Fails the job on a failed result; otherwise imports on the game thread, where Decorate adds the action's
	// own members to the import's result, and charges once the sound is saved.
	template <typename TResult>
	void FinishSingleImport(const FString& JobId, const FString& Destination, bool bReplace, bool bLoop, TResult Result,
		TFunction<void(const TSharedPtr<FJsonObject>&, const TResult&)> Decorate)
	{
		if (!Result.bSuccess)
		{
			TessaronJobFinish::Fail(JobId, Result.Error);
			return;
		}
		AsyncTask(ENamedThreads::GameThread, [JobId, Destination, bReplace, bLoop, Result = MoveTemp(Result), Decorate = MoveTemp(Decorate)]()
		{
			if (TessaronJobFinish::ChargeIfCanceled(JobId, ETessaronCreditPool::Generation, Result.CreditsSpent))
			{
				return;
			}
			if (HandOverUnimportable(JobId, Result, [&Decorate, &Result](const TSharedPtr<FJsonObject>& Out) { Decorate(Out, Result); }))
			{
				return;
			}
			// What the finish reads of the result, without the audio the import takes from its file.
			TResult Described = Result;
			Described.AudioBytes.Empty();
			ImportDeliveredSound(Destination, Result.LocalAudioPath, Result.AudioBytes, Result.FormatHint, bLoop, bReplace,
				[JobId, Described = MoveTemp(Described), Decorate](bool bImported, const TSharedPtr<FJsonObject>& Out, const FString& Error)
			{
				if (!bImported)
				{
					FailImport(JobId, Error, Described);
					return;
				}
				Decorate(Out, Described);
				FinishSound(JobId, Out, Described.CreditsSpent);
			});
		});
	}

	// One sound of a job that makes several: imported at Destination from its staged file (from Bytes when there
	// is none), costing Cost.
	struct FSoundOutputRequest
	{
		FString Destination;
		TArray<uint8> Bytes;
		FString FormatHint;
		FString LocalAudioPath;
		bool bReplaceExisting = false;
		int32 Cost = 0;
	};
	// The sounds of a job that makes several, imported one after the other. OnDone gets, in the requests'
	// order, each one's output for the job's finish and what the result lists for it ("import_error" when its
	// import failed). Audio the sound import cannot read (format hint "raw") stays the staged file only,
	// "imported" false.
	TESSARONCORE_API void ImportSoundOutputs(TArray<FSoundOutputRequest> Requests,
		TFunction<void(const TArray<FTessaronJobOutput>& Outputs, const TArray<TSharedPtr<FJsonObject>>& Entries)> OnDone);

	// Shared readers of the handlers; each returns false with a -32602 message on a bad value.
	TESSARONCORE_API bool ReadSeed(const TSharedPtr<FJsonObject>& Params, int64& OutSeed, FString& OutError);
	TESSARONCORE_API bool ReadOutputFormat(const TSharedPtr<FJsonObject>& Params, FString& OutFormat, FString& OutError);
	TESSARONCORE_API int32 ReadSampleRate(const TSharedPtr<FJsonObject>& Params);
	TESSARONCORE_API bool ReadReplaceExisting(const TSharedPtr<FJsonObject>& Params);
	TESSARONCORE_API TMap<FString, FString> ReadLabels(const TSharedPtr<FJsonObject>& Params);
	// The destination must be a valid long package name; normalised in place.
	TESSARONCORE_API bool CheckDestination(FString& Destination, FString& OutError);
	// With bReplaceExisting, an asset already at AssetPath must be a sound: the import would refuse anything
	// else, after the generation was paid for. Without it the import takes the next free name, so any asset there is fine.
	TESSARONCORE_API bool CheckSoundReplaceTarget(const FString& AssetPath, bool bReplaceExisting, FString& OutError);
	// A local audio file to upload: it must exist inside the project folder and carry an audio extension.
	TESSARONCORE_API bool CheckLocalAudioFile(const FString& Param, const FString& Path, FString& OutFullPath, FString& OutError);
}
