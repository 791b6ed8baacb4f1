#pragma once

// The fal queue and storage client: retrying JSON requests, queue jobs with their poll loop, uploads,
// downloads, staging folders and readers of fal replies. Callbacks run on the game thread; every text
// it produces starts with "fal ".

#include "CoreMinimal.h"
#include "Containers/Ticker.h"
#include "Dom/JsonObject.h"
#include "Templates/Function.h"

using FFalJsonCallback = TFunction<void(bool bSuccess, TSharedPtr<FJsonObject> Json, const FString& Error)>;
using FFalBytesCallback = TFunction<void(bool bSuccess, const TArray<uint8>& Bytes, const FString& ContentType, const FString& Error)>;
using FFalUrlCallback = TFunction<void(bool bSuccess, const FString& Url, const FString& Error)>;
// A download written to a file: on success the file holds the whole body; ContentType is what the server sent.
using FFalFileCallback = TFunction<void(bool bSuccess, const FString& ContentType, int64 Size, const FString& Error)>;

struct FFalImage
{
	FString Url;
	int32 Width = 0;
	int32 Height = 0;
};

// One poll loop, shared by its ticker delegate and the status request in flight.
struct FFalPollState
{
	FString StatusUrl;
	FString JobId;
	FString Label;
	float ProgressFrom = 0.0f;
	float ProgressTo = 1.0f;
	float ElapsedSeconds = 0.0f;
	float DeadlineSeconds = 0.0f;
	int32 ConsecutiveFailures = 0;
	bool bRequestInFlight = false;
	FFalJsonCallback OnDone;
	FTSTicker::FDelegateHandle TickerHandle;
	bool bFinished = false;
};

namespace FalHttp
{
	// Origins: https, or http on loopback; DRAVIK_FAL_QUEUE_URL and DRAVIK_FAL_REST_URL override them.
	TESSARONCORE_API FString QueueBaseUrl();
	TESSARONCORE_API FString RestBaseUrl();
	// The origin in the environment variable when it is only an origin, https or loopback http; else Default
	// (a warning names the ignored variable).
	TESSARONCORE_API FString OriginFromEnvironment(const TCHAR* Variable, const FString& Default);
	// The base and the path joined with exactly one "/".
	TESSARONCORE_API FString JoinUrl(const FString& Base, const FString& Path);
	// True when Url lies on the queue or the storage origin: the only places the fal key may go.
	TESSARONCORE_API bool IsFalOrigin(const FString& Url);

	TESSARONCORE_API void RunQueueJob(const FString& ModelPath, TSharedPtr<FJsonObject> Body, const FString& JobId,
		const FString& Label, float ProgressFrom, float ProgressTo, float PollSeconds, float DeadlineSeconds, FFalJsonCallback OnDone);
	TESSARONCORE_API void PostJson(const FString& Url, TSharedPtr<FJsonObject> Body, FFalJsonCallback OnDone);
	TESSARONCORE_API void GetJson(const FString& Url, FFalJsonCallback OnDone);
	TESSARONCORE_API void SendRequest(const FString& Verb, const FString& Url, const FString& Body, int32 Attempt, FFalJsonCallback OnDone);
	TESSARONCORE_API void StartPolling(const FString& StatusUrl, const FString& JobId, const FString& Label, float ProgressFrom,
		float ProgressTo, float PollSeconds, float DeadlineSeconds, FFalJsonCallback OnDone);
	TESSARONCORE_API void CancelQueueRequest(const FFalPollState& State);
	// The status and response URLs of a submit reply; false when either is missing or empty.
	TESSARONCORE_API bool ReadQueueUrls(const TSharedPtr<FJsonObject>& Json, FString& OutStatusUrl, FString& OutResponseUrl);
	TESSARONCORE_API FString ExtractError(const TSharedPtr<FJsonObject>& Json);
	// False with the message the fal clients give when there are no settings or no fal key.
	TESSARONCORE_API bool IsKeyConfigured(FString& OutError);
	TESSARONCORE_API FString AuthHeaderValue();

	TESSARONCORE_API void UploadBytes(const TArray<uint8>& Bytes, const FString& FileName, const FString& ContentType, FFalUrlCallback OnDone);
	// The largest result a download takes; a longer body is stopped as it arrives.
	inline constexpr int64 MaxDownloadBytes = 1024ll * 1024 * 1024;
	// For small bodies (source images): streamed like DownloadToFile into a scratch file, then read back whole and
	// handed on. A transfer past MaxDownloadBytes is stopped as the bytes arrive; with JobId, a cancel of that
	// job stops it too. Results go to a file with DownloadToFile.
	TESSARONCORE_API void DownloadBytes(const FString& Url, FFalBytesCallback OnDone, const FString& JobId = FString());
	// Streams the body into Path (through Path + ".part", renamed at the end); nothing is left there on failure.
	TESSARONCORE_API void DownloadToFile(const FString& Url, const FString& Path, const FString& JobId, FFalFileCallback OnDone,
		int64 MaxBytes = MaxDownloadBytes);
	TESSARONCORE_API FString MakeStagingDir(const FString& JobId, const FString& Vendor);
	TESSARONCORE_API FString MimeTypeForFile(const FString& FileNameOrExtension);
	TESSARONCORE_API FString FindFileUrl(const TSharedPtr<FJsonObject>& Result, std::initializer_list<const TCHAR*> Candidates);
	TESSARONCORE_API TArray<FFalImage> ParseImages(const TSharedPtr<FJsonObject>& Result);
	TESSARONCORE_API FString ImageExtensionForContentType(const FString& Text);
}
