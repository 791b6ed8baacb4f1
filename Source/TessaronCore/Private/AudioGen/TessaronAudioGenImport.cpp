// Delivered audio becoming sound assets: imported from the file the provider staged it in, through the
// engine's sound import, never carried to the import as text.
#include "AudioGen/TessaronAudioGenActions.h"

#include "AssetGen/TessaronAssetGenFiles.h"
#include "AssetGen/TessaronSoundFileImport.h"
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Net/TessaronHttpDownload.h"
#include "Registry/TessaronJobFinish.h"

void TessaronAudioGen::ImportSoundFile(const FString& Destination, const FString& File, bool bLoop, bool bReplaceExisting, FSoundImportDone OnDone)
{
	// A generated sound cost credits: it goes to disk at once, not into a package the next editor start has
	// forgotten, and one that replaced a sound and cannot be saved puts the earlier one back.
	TessaronAssetGen::ImportSoundFileAndSave(File, Destination, bLoop, bReplaceExisting, [OnDone = MoveTemp(OnDone)](const FTessaronActionResult& Imported)
	{
		if (!Imported.bSuccess)
		{
			OnDone(false, nullptr, FString::Printf(TEXT("Sound import failed: %s"), *Imported.ErrorMessage));
			return;
		}
		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		if (Imported.Result.IsValid())
		{
			for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : Imported.Result->Values)
			{
				Result->SetField(Member.Key, Member.Value);
			}
		}
		OnDone(true, Result, FString());
	});
}

void TessaronAudioGen::ImportSoundBytes(const FString& Destination, const TArray<uint8>& Bytes, const FString& FormatHint, bool bLoop,
	bool bReplaceExisting, FSoundImportDone OnDone)
{
	// The import reads files: the bytes go to a scratch file named for their format, removed afterwards.
	if (!TessaronAssetGen::IsImportableSoundFormat(FormatHint))
	{
		OnDone(false, nullptr, FString::Printf(TEXT("Sound import failed: '%s' is no sound format the import reads (wav, mp3, ogg, flac)"), *FormatHint));
		return;
	}
	const FString Scratch = TessaronHttpDownload::NewScratchPath(FormatHint.ToLower());
	if (!FFileHelper::SaveArrayToFile(Bytes, *Scratch))
	{
		TessaronAssetGen::DeleteWrittenFile(Scratch);
		OnDone(false, nullptr, FString::Printf(TEXT("Sound import failed: could not write %s"), *Scratch));
		return;
	}
	ImportSoundFile(Destination, Scratch, bLoop, bReplaceExisting,
		[Scratch, OnDone = MoveTemp(OnDone)](bool bImported, const TSharedPtr<FJsonObject>& Result, const FString& Error)
	{
		TessaronAssetGen::DeleteWrittenFile(Scratch);
		OnDone(bImported, Result, Error);
	});
}

void TessaronAudioGen::ImportDeliveredSound(const FString& Destination, const FString& LocalAudioPath, const TArray<uint8>& Bytes,
	const FString& FormatHint, bool bLoop, bool bReplaceExisting, FSoundImportDone OnDone)
{
	if (!LocalAudioPath.IsEmpty() && IFileManager::Get().FileExists(*LocalAudioPath))
	{
		ImportSoundFile(Destination, LocalAudioPath, bLoop, bReplaceExisting, MoveTemp(OnDone));
		return;
	}
	ImportSoundBytes(Destination, Bytes, FormatHint, bLoop, bReplaceExisting, MoveTemp(OnDone));
}

void TessaronAudioGen::ImportSoundOutputs(TArray<FSoundOutputRequest> Requests,
	TFunction<void(const TArray<FTessaronJobOutput>& Outputs, const TArray<TSharedPtr<FJsonObject>>& Entries)> OnDone)
{
	struct FRun
	{
		TArray<FSoundOutputRequest> Requests;
		TArray<FTessaronJobOutput> Outputs;
		TArray<TSharedPtr<FJsonObject>> Entries;
		TFunction<void(const TArray<FTessaronJobOutput>&, const TArray<TSharedPtr<FJsonObject>>&)> OnDone;
	};
	const TSharedRef<FRun> Run = MakeShared<FRun>();
	Run->Requests = MoveTemp(Requests);
	Run->OnDone = MoveTemp(OnDone);
	// One sound at a time, each once the one before is saved (or failed); the run holds itself meanwhile.
	const TSharedRef<TFunction<void(TSharedRef<FRun>)>> ImportNext = MakeShared<TFunction<void(TSharedRef<FRun>)>>();
	*ImportNext = [WeakNext = TWeakPtr<TFunction<void(TSharedRef<FRun>)>>(ImportNext)](TSharedRef<FRun> Current)
	{
		const int32 Index = Current->Outputs.Num();
		if (Index >= Current->Requests.Num())
		{
			Current->OnDone(Current->Outputs, Current->Entries);
			return;
		}
		const TSharedPtr<TFunction<void(TSharedRef<FRun>)>> Next = WeakNext.Pin();
		FSoundOutputRequest& Request = Current->Requests[Index];
		if (Request.FormatHint.Equals(TEXT("raw"), ESearchCase::IgnoreCase) && !Request.LocalAudioPath.IsEmpty())
		{
			TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
			Entry->SetBoolField(TEXT("imported"), false);
			FTessaronJobOutput Staged;
			Staged.Cost = Request.Cost;
			Current->Outputs.Add(Staged);
			Current->Entries.Add(Entry);
			(*Next)(Current);
			return;
		}
		const TArray<uint8> Bytes = MoveTemp(Request.Bytes);
		ImportDeliveredSound(Request.Destination, Request.LocalAudioPath, Bytes, Request.FormatHint, false, Request.bReplaceExisting,
			[Current, Next, Destination = Request.Destination, Cost = Request.Cost](bool bImported, const TSharedPtr<FJsonObject>& Result, const FString& Error)
		{
			if (!bImported)
			{
				TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
				Entry->SetStringField(TEXT("import_error"), Error);
				Current->Outputs.Add(TessaronJobFinish::FailedOutput(FString::Printf(TEXT("%s: %s"), *Destination, *Error)));
				Current->Entries.Add(Entry);
			}
			else
			{
				FString AssetPath;
				Result->TryGetStringField(TEXT("asset_path"), AssetPath);
				Current->Outputs.Add(TessaronJobFinish::Output(AssetPath, Cost));
				Current->Entries.Add(Result);
			}
			(*Next)(Current);
		});
	};
	(*ImportNext)(Run);
}
