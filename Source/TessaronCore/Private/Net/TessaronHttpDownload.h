#pragma once

// Downloads that go straight to a file: the body is written as it arrives, so a result is never held whole
// in memory, and a cap stops the transfer as soon as more bytes arrive than the caller accepts.

#include "CoreMinimal.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Templates/Function.h"

#include <atomic>

struct FTessaronDownloadOutcome
{
	// A response arrived (of any status).
	bool bAnswered = false;
	int32 Status = 0;
	FString ContentType;
	// Body bytes received.
	int64 Bytes = 0;
	// More bytes arrived than the cap allows: the transfer was stopped.
	bool bTooLarge = false;
	// The job was canceled: the transfer was stopped.
	bool bCanceled = false;
	// The body could not be written (a full disk, a folder that cannot be made).
	bool bWriteFailed = false;
	// The whole 2xx body is at the path given. In every other case no file is left there or beside it.
	bool bSaved = false;
	// The first bytes of a body that did not come with a 2xx status, for error texts.
	FString ErrorBody;
	// The response, for its headers (its content is empty: the body went to the file).
	FHttpResponsePtr Response;
};

// Why a transfer was stopped before its end.
struct FTessaronTransferStop
{
	std::atomic<bool> bTooLarge{false};
	std::atomic<bool> bCanceled{false};
};

namespace TessaronHttpDownload
{
	// Binds the request's progress (reported on the game thread as bytes arrive): once more than MaxBytes have
	// arrived, or JobId (when not empty) is canceled, the request is canceled. The flags say which happened.
	TESSARONCORE_API TSharedRef<FTessaronTransferStop> StopPastCap(const TSharedRef<IHttpRequest, ESPMode::ThreadSafe>& Request,
		int64 MaxBytes, const FString& JobId);

	// Sends Request (URL, verb, headers and content already set) and writes its body to Path + ".part" as it
	// arrives, renamed over Path once a 2xx answer is complete. Beyond MaxBytes, or once JobId (when not
	// empty) is canceled, the transfer stops and the part file is removed. OnDone runs once, on the game thread,
	// also for a request whose delegates run on the HTTP thread.
	TESSARONCORE_API void SendToFile(const TSharedRef<IHttpRequest, ESPMode::ThreadSafe>& Request, const FString& Path, int64 MaxBytes,
		const FString& JobId, TFunction<void(const FTessaronDownloadOutcome&)> OnDone);

	// For bodies a caller takes whole (JSON replies, source images): sent as SendToFile into a scratch file, so
	// the response never holds the body as well, and read back once. Body holds it when Outcome.bSaved; the
	// scratch file is gone in every case.
	TESSARONCORE_API void SendForBytes(const TSharedRef<IHttpRequest, ESPMode::ThreadSafe>& Request, int64 MaxBytes, const FString& JobId,
		TFunction<void(const FTessaronDownloadOutcome& Outcome, TArray<uint8>& Body)> OnDone);

	// A new file under the project's Saved/TessaronAssetGen/Downloads folder (made when missing), for a body
	// that its caller reads and deletes.
	TESSARONCORE_API FString NewScratchPath(const FString& Extension);

	// "1.5 GiB", "200 MiB", "512 bytes": caps in error texts.
	TESSARONCORE_API FString DescribeSize(int64 Bytes);
}
