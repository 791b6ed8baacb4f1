#pragma once

// The Meshy provider: authorised JSON requests with retries, the task runner and its poll loop, downloads,
// staging folders, request builders, credit estimates, rigging and the animation library. Callbacks run
// on the game thread; each is called exactly once.

#include "CoreMinimal.h"
#include "Containers/Ticker.h"
#include "Dom/JsonObject.h"
#include "Templates/Function.h"
#include "TessaronAssetGenProviders.h"

using FMeshyJsonCallback = TFunction<void(bool bSuccess, TSharedPtr<FJsonObject> Json, const FString& Error)>;
using FMeshyBytesCallback = TFunction<void(bool bSuccess, const TArray<uint8>& Bytes, const FString& ContentType, const FString& Error)>;
using FMeshyDoneCallback = TFunction<void(bool bSuccess, const FString& Error)>;
using FMeshyLibraryCallback = TFunction<void(bool bSuccess, const TArray<TSharedPtr<FJsonValue>>& Entries, const FString& Error)>;

struct FMeshyTaskStatus
{
	FString Status;
	int32 Progress = 0;
	FString Error;
	bool bTerminal = false;
	bool bSucceeded = false;
};

// One poll loop, shared by the poll ticker's delegate and the status request in flight.
struct FMeshyPollState
{
	FString PollUrl;
	FString JobId;
	FString Label;
	float ProgressFrom = 0.0f;
	float ProgressTo = 1.0f;
	double StartSeconds = 0.0;
	int32 ConsecutiveFailures = 0;
	bool bRequestInFlight = false;
	FMeshyJsonCallback OnDone;
	FTSTicker::FDelegateHandle TickerHandle;
	bool bFinished = false;
	// The last task object read, so a run stopped for its canceled job still reports what it consumed.
	TSharedPtr<FJsonObject> LastTask;
};

struct FMeshyDownloadItem
{
	FString Url;
	FString Path;
};

class FMeshyAssetGenProvider : public ITessaronAssetGenProvider
{
public:
	virtual ~FMeshyAssetGenProvider() override = default;
	virtual FString GetVendorId() const override { return TEXT("meshy"); }
	virtual bool IsConfigured(FString& OutError) const override;
	virtual int32 EstimateTextToImageCredits(const FAssetGenImageRequest& Request) const override;
	virtual int32 EstimateCharacterCredits(const FAssetGenCharacterRequest& Request) const override;
	virtual void StartTextToImage(const FAssetGenImageRequest& Request, const FString& JobId,
		TFunction<void(FAssetGenImageResult)> OnComplete) override;
	virtual void StartCharacter(const FAssetGenCharacterRequest& Request, const FString& JobId,
		TFunction<void(FAssetGenCharacterResult)> OnComplete) override;
	virtual void StartRigModel(const FAssetGenRigRequest& Request, const FString& JobId,
		TFunction<void(FAssetGenRigResult)> OnComplete) override;

	// The API origin: https, or http on loopback through DRAVIK_MESHY_API_URL.
	static FString BaseUrl();
	static FString AuthHeaderValue();

	static void SendRequest(const FString& Verb, const FString& Url, const FString& Body, int32 Attempt, FMeshyJsonCallback OnDone);
	static void PostJson(const FString& Url, TSharedPtr<FJsonObject> Body, FMeshyJsonCallback OnDone);
	void RunTask(const FString& EndpointPath, TSharedPtr<FJsonObject> Body, const FString& JobId, const FString& Label,
		float ProgressFrom, float ProgressTo, int32 FallbackCredits, TFunction<void(FMeshyTaskResult)> OnComplete) const;
	static void PollTask(const FString& PollUrl, const FString& JobId, const FString& Label, float ProgressFrom, float ProgressTo,
		FMeshyJsonCallback OnDone);
	static FString TaskIdOf(const TSharedPtr<FJsonObject>& Reply);
	// Only letters, digits, '-' and '_' may enter a poll URL.
	static bool IsSafeTaskId(const FString& TaskId);
	static FMeshyTaskStatus ParseTaskStatus(const TSharedPtr<FJsonObject>& Task);
	// Retry delay of a failed try: 2^Attempt seconds up to 30, or a numeric Retry-After clamped to 0.5..30.
	static float RetryDelaySeconds(int32 Attempt, const FString& RetryAfter);

	static void DownloadBytes(const FString& Url, FMeshyBytesCallback OnDone);
	static void DownloadToFile(const FString& Url, const FString& LocalPath, FMeshyDoneCallback OnDone);
	static void DownloadAll(TArray<FMeshyDownloadItem> Items, int32 Index, FMeshyDoneCallback OnDone);
	static FString MakeStagingDir(const FString& JobId);
	static FString ExtractModelUrl(const TSharedPtr<FJsonObject>& Task, const FString& PreferredFormat);

	static int32 ImageModelCredits();
	static int32 Estimate3DCredits(const F3DGenOptions& Options);
	static FString Resolve3DModel(const F3DGenOptions& Options);
	static TSharedPtr<FJsonObject> BuildTextToImageBody(const FString& Prompt, const FString& NegativePrompt, const FString& Style,
		const FString& AspectRatio, const FString& PoseMode, bool bRemoveBackground);
	static void Write3DOptions(const TSharedPtr<FJsonObject>& Body, const F3DGenOptions& Options);

	static TSharedPtr<FJsonObject> BuildAnimationBody(const FString& RigTaskId, const TArray<int32>& ActionIds, int32 ActionId,
		const FString& AnimationPreset, const FString& MotionTaskId, int32& OutClipCount);
	static int32 ActionIdForName(const FString& Name);
	static TMap<FString, FString> BasicAnimationUrls(const TSharedPtr<FJsonObject>& Task);
	// Each basic clip as "basic_<name>.fbx" in the staging folder: appended to the downloads and named in OutPaths.
	static void AddBasicClipDownloads(const FString& StagingDir, const TMap<FString, FString>& ClipUrls, TArray<FMeshyDownloadItem>& InOutItems,
		TMap<FString, FString>& OutPaths);
	static void FetchAnimationLibrary(const FString& Search, const FString& Category, FMeshyLibraryCallback OnDone);
	static TArray<TSharedPtr<FJsonValue>> FilterAnimationLibrary(const FString& Search, const FString& Category,
		const TArray<TSharedPtr<FJsonValue>>& Entries);
	// The library's entries from a reply body: an array, or an object's "result" or "data" array.
	static bool ReadAnimationLibrary(const FString& Body, TArray<TSharedPtr<FJsonValue>>& OutEntries);
	// The first of "image_urls", else "image_url", else empty.
	static FString FirstImageUrl(const TSharedPtr<FJsonObject>& Task);
	// The fal reader's rule: "png", "jpg" for jpeg or jpg, else "png".
	static FString ImageExtensionForContentType(const FString& Hint);
	static float HeightForSizeClass(const FString& SizeClass);

	// Test hook: forgets the cached library.
	static void ResetAnimationLibraryCache();
};
