// Downloading the pinned Blender LTS into the per-user cache: one install job at a time, the user's consent in
// an editor notification, the archive over HTTP, then verification and unpacking on a thread of its own.
#pragma once

#include "BlenderLocator.h"
#include "Containers/Ticker.h"
#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Interfaces/IHttpRequest.h"
#include "Misc/Optional.h"

class SNotificationItem;

enum class EBlenderArchiveKind : uint8
{
	Dmg = 0,
	Zip = 1,
	TarXz = 2,
};

// One pinned release of Blender.
struct TESSARONBLENDER_API FBlenderPinnedBuild
{
	FString Platform;
	FString Version;
	FString Url;
	// 64 hexadecimal characters; empty when this build carries no verified digest (nothing is downloaded then).
	FString Sha256;
	int64 SizeBytes = 0;
	EBlenderArchiveKind ArchiveKind = EBlenderArchiveKind::Zip;
	FString ExecutableRelPath;
};

// What verification and unpacking hand back to the game thread.
struct TESSARONBLENDER_API FBlenderInstallOutcome
{
	FString JobId;
	bool bOk = false;
	FString Error;
	FBlenderInstall Install;
};

class TESSARONBLENDER_API FBlenderDownloader
{
public:
	static FBlenderDownloader& Get();

	// A JSON file whose row replaces the compiled row of this platform (url, sha256, size_bytes, version,
	// executable_rel_path).
	static const TCHAR* ManifestVariable;
	static constexpr double ConfirmationTimeoutSeconds = 600.0;
	static constexpr float RequestTimeoutSeconds = 3600.0f;
	static constexpr float ActivityTimeoutSeconds = 120.0f;

	static FString GetBlenderPlatformKey();
	static const TArray<FBlenderPinnedBuild>& GetPinnedTable();
	// The row of this platform (the manifest's when one is named); false with OutError for a bad manifest.
	static bool FindPinnedBuild(TOptional<FBlenderPinnedBuild>& OutRow, FString& OutError);
	// Checks a row from outside the compiled table: its texts become a URL, folder and file names.
	static bool ValidatePinnedBuild(const FBlenderPinnedBuild& Row, FString& OutError);
	static FString GetPinnedInstallDir(const FBlenderPinnedBuild& Row);
	static FString GetPinnedExecutablePath(const FBlenderPinnedBuild& Row);
	static FString GetArchivePath(const FBlenderPinnedBuild& Row);
	// Megabytes (MiB) as shown to the user, rounded half up.
	static int64 GetSizeMb(int64 SizeBytes);
	// The host the pinned build comes from (the Download menu entry and the confirmation name it).
	static FString GetDownloadHost();

	// A reply object, or false with OutError (no job exists then).
	bool StartInstall(bool bUserInitiated, TSharedPtr<FJsonObject>& OutReply, FString& OutError);
	// Whether a pending or running install was withdrawn, and its job id.
	bool CancelInstall(FString& OutJobId);
	TSharedRef<FJsonObject> GetDownloadInfo() const;
	// Stops a download without touching its job (module shut-down).
	static void Shutdown();

	// The body of the verification thread; posts its outcome to the game thread.
	static void VerifyAndUnpack(const FString& JobId, const FBlenderPinnedBuild& Row, const FString& ArchivePath);

	// The download's progress handler: at most one job update a second, the fraction taken from the pinned size.
	void OnDownloadProgress(FHttpRequestPtr InRequest, uint64 BytesSent, uint64 BytesReceived, FString JobId, int64 SizeBytes);
	void FinishInstall(const FBlenderInstallOutcome& Outcome);
	void FailInstall(const FString& JobId, const FString& Message);

	bool IsJobActive() const;
	bool IsAwaitingConfirmation() const { return bAwaitingConfirmation; }
	const FString& GetCurrentJobId() const { return CurrentJobId; }

private:
	FBlenderDownloader() = default;

	void ShowConfirmation(const FString& JobId, const FBlenderPinnedBuild& Row);
	void DismissConfirmation();
	void OnConfirmationTimeout(FString JobId);
	void StartDownload(const FString& JobId, const FBlenderPinnedBuild& Row);
	void OnDownloadComplete(FHttpRequestPtr InRequest, FHttpResponsePtr Response, bool bSucceeded, FString JobId, FBlenderPinnedBuild Row,
		FString ArchivePath, bool bStreamAccepted);
	void StopRequest();

	FString CurrentJobId;
	bool bAwaitingConfirmation = false;
	TWeakPtr<SNotificationItem> ConfirmationItem;
	FTSTicker::FDelegateHandle ConfirmationTicker;
	TSharedPtr<IHttpRequest, ESPMode::ThreadSafe> Request;
	TSharedPtr<FArchive> ArchiveWriter;
	double LastProgressSeconds = 0.0;
};
