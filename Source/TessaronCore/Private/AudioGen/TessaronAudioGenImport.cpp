// Delivered audio becoming sound assets: imported from the file the provider staged it in, through the
// engine's sound import, never carried to the import as text.
#include "AudioGen/TessaronAudioGenActions.h"

#include "AssetGen/TessaronAssetGenFiles.h"
#include "AssetGen/TessaronSoundFileImport.h"
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Net/TessaronHttpDownload.h"
#include "Registry/TessaronJobFinish.h"

bool TessaronAudioGen::ImportSoundFile(const FString& Destination, const FString& File, bool bLoop, bool bReplaceExisting,
	TSharedPtr<FJsonObject>& OutResult, FString& OutError)
{
	// A generated sound cost credits: it goes to disk at once, not into a package the next editor start has
	// forgotten, and one that replaced a sound and cannot be saved puts the earlier one back.
	const FTessaronActionResult Imported = TessaronAssetGen::ImportSoundFileAndSave(File, Destination, bLoop, bReplaceExisting);
	if (!Imported.bSuccess)
	{
		OutError = FString::Printf(TEXT("Sound import failed: %s"), *Imported.ErrorMessage);
		return false;
	}
	OutResult = MakeShared<FJsonObject>();
	if (Imported.Result.IsValid())
	{
		for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : Imported.Result->Values)
		{
			OutResult->SetField(Member.Key, Member.Value);
		}
	}
	return true;
}

bool TessaronAudioGen::ImportSoundBytes(const FString& Destination, const TArray<uint8>& Bytes, const FString& FormatHint, bool bLoop, bool bReplaceExisting,
	TSharedPtr<FJsonObject>& OutResult, FString& OutError)
{
	// The import reads files: the bytes go to a scratch file named for their format, removed afterwards.
	if (!TessaronAssetGen::IsImportableSoundFormat(FormatHint))
	{
		OutError = FString::Printf(TEXT("Sound import failed: '%s' is no sound format the import reads (wav, mp3, ogg, flac)"), *FormatHint);
		return false;
	}
	const FString Scratch = TessaronHttpDownload::NewScratchPath(FormatHint.ToLower());
	if (!FFileHelper::SaveArrayToFile(Bytes, *Scratch))
	{
		TessaronAssetGen::DeleteWrittenFile(Scratch);
		OutError = FString::Printf(TEXT("Sound import failed: could not write %s"), *Scratch);
		return false;
	}
	const bool bImported = ImportSoundFile(Destination, Scratch, bLoop, bReplaceExisting, OutResult, OutError);
	TessaronAssetGen::DeleteWrittenFile(Scratch);
	return bImported;
}

bool TessaronAudioGen::ImportDeliveredSound(const FString& Destination, const FString& LocalAudioPath, const TArray<uint8>& Bytes, const FString& FormatHint,
	bool bLoop, bool bReplaceExisting, TSharedPtr<FJsonObject>& OutResult, FString& OutError)
{
	if (!LocalAudioPath.IsEmpty() && IFileManager::Get().FileExists(*LocalAudioPath))
	{
		return ImportSoundFile(Destination, LocalAudioPath, bLoop, bReplaceExisting, OutResult, OutError);
	}
	return ImportSoundBytes(Destination, Bytes, FormatHint, bLoop, bReplaceExisting, OutResult, OutError);
}

FTessaronJobOutput TessaronAudioGen::ImportSoundOutput(const FString& Destination, const TArray<uint8>& Bytes, const FString& FormatHint,
	const FString& LocalAudioPath, bool bReplaceExisting, int32 Cost, TSharedPtr<FJsonObject>& OutEntry)
{
	if (FormatHint.Equals(TEXT("raw"), ESearchCase::IgnoreCase) && !LocalAudioPath.IsEmpty())
	{
		OutEntry = MakeShared<FJsonObject>();
		OutEntry->SetBoolField(TEXT("imported"), false);
		FTessaronJobOutput Staged;
		Staged.Cost = Cost;
		return Staged;
	}
	FString Error;
	if (!ImportDeliveredSound(Destination, LocalAudioPath, Bytes, FormatHint, false, bReplaceExisting, OutEntry, Error))
	{
		OutEntry = MakeShared<FJsonObject>();
		OutEntry->SetStringField(TEXT("import_error"), Error);
		return TessaronJobFinish::FailedOutput(FString::Printf(TEXT("%s: %s"), *Destination, *Error));
	}
	FString AssetPath;
	OutEntry->TryGetStringField(TEXT("asset_path"), AssetPath);
	return TessaronJobFinish::Output(AssetPath, Cost);
}
