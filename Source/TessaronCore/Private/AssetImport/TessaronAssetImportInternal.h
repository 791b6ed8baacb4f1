#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronAssetImportTypes.h"

class UObject;

// What the import actions share: extension tables, staging folders, the plain download, the cap error,
// the folder walk and the game-thread import by payload kind.
namespace TessaronAssetImport
{
	// Downloads larger than this are refused (the pack and URL imports hold them in memory whole).
	inline constexpr int64 MaxDownloadBytes = 1024ll * 1024 * 1024;
	inline constexpr float UrlDownloadTimeoutSeconds = 240.0f;

	// "mesh", "texture", "audio" or empty (extension without the dot, any case).
	FString ClassifyImportExtension(const FString& Extension);
	bool IsDirectlyImportableExtension(const FString& Extension);
	// <intermediate>/TessaronAssetImport/url/<Name>, created when missing.
	FString MakeUrlStagingDir(const FString& Name);
	// The URL without its query ("?…") and fragment ("#…").
	FString StripUrlQuery(const FString& Url);
	// The lower-cased extension of the URL's path (query and fragment cut), or empty.
	FString ExtractUrlExtension(const FString& Url);
	// http:// or https:// (any case) with a host.
	bool IsWebUrl(const FString& Url);
	// The file name of the URL's path without its extension, %XX escapes decoded; empty when there is none.
	FString UrlFileStem(const FString& Url);
	// Text made fit to name an asset (and its file): letters, digits, "_" and "-" kept, anything else "_",
	// at most 64 characters; Fallback when nothing is left.
	FString MakeSafeAssetName(const FString& Text, const FString& Fallback);

	FString MakeCapExceededError(int32 CandidateFiles, int32 Cap, const FString& Source);

	// A file a folder walk met and will not import, with why and what to do instead: one entry of not_imported.
	struct FNotImportedFile
	{
		FString File;
		FString Reason;
	};

	// Recognised files under Folder with their roles; false with the error when none, when the folder is
	// gone, or when a positive MaxFiles is exceeded (nothing is returned then). OutSkipped counts the regular files
	// of other extensions; OutNotRead names what the walk passed over that would otherwise be imported or walked (a
	// link, a FIFO or a device with a recognised extension, any link to a folder); the rest of what it passed over
	// counts as skipped.
	bool CollectImportableFiles(const FString& Folder, int32 MaxFiles, TArray<FAssetImportFile>& OutFiles, int32& OutSkipped,
		TArray<FNotImportedFile>& OutNotRead, FString& OutError);
	// not_imported's entries, {"file", "reason"}.
	TArray<TSharedPtr<FJsonValue>> NotImportedJson(const TArray<FNotImportedFile>& Files);

	using FUrlFileCallback = TFunction<void(bool bSuccess, const FString& Error)>;
	// One GET with no headers, its body written to Path as it arrives (never held in memory); the callback runs
	// once, on the game thread. The transfer stops as soon as more than MaxBytes have arrived, or once JobId
	// (when not empty) is canceled; on any failure no file is left at Path or beside it.
	void DownloadUrlToFile(const FString& Url, const FString& Path, FUrlFileCallback OnComplete, const FString& JobId = FString(),
		int64 MaxBytes = MaxDownloadBytes);

	// Hands Result to the game thread, which imports it by kind and completes or fails the job.
	// NotRead: files the walk already knows it will not import, named in not_imported beside those that fail.
	void ScheduleImportOnGameThread(const FString& JobId, const FAssetImportDownloadResult& Result, const FString& Destination,
		const FString& VendorId, const FString& ModelId, const FString& OriginalUrl, int32 SkippedCount,
		const TArray<FNotImportedFile>& NotRead = TArray<FNotImportedFile>());

	void StampImportMetadata(UObject* Object, const FString& VendorId, const FString& ModelId, const FString& OriginalUrl,
		const FString& License, const FString& Author);
	// False when the package could not be saved.
	bool SaveImportedAsset(UObject* Object);
}
