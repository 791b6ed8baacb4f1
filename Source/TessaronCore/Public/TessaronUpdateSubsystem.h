#pragma once

#include "CoreMinimal.h"
#include "Containers/Ticker.h"
#include "EditorSubsystem.h"
#include "Misc/DateTime.h"
#include "TessaronUpdateSubsystem.generated.h"

class SWindow;

// The update state kept in Saved/Tessaron/version.json.
struct FTessaronVersionInfo
{
	// The running plug-in version; always the compiled-in constant, never read from the file.
	FString Current;
	// The version staged or being installed; empty when there is none.
	FString Pending;
	bool bStaging = false;
	// Zero: never.
	FDateTime LastCheckUtc;
	// Zero: no swap launched since the last staging.
	FDateTime SwapLaunchedUtc;
};

// Keeps the plug-in up to date: checks the release server, downloads and verifies an offered build,
// stages it and installs it after the editor exits.
UCLASS()
class TESSARONCORE_API UTessaronUpdateSubsystem : public UEditorSubsystem
{
	GENERATED_BODY()

public:
	UTessaronUpdateSubsystem() = default;

	void Initialize(FSubsystemCollectionBase& Collection) override;
	void Deinitialize() override;

	// The editor's instance; null without an editor or when the editor has none.
	static UTessaronUpdateSubsystem* Get();

	// Asks the release server now, ignoring the interval and the auto-update switch. A user-initiated
	// check shows every outcome; otherwise only an offered update (the dialog) becomes visible.
	void CheckForUpdate(bool bUserInitiated);
	void DownloadUpdate(const FString& Url, const FString& Version, bool bRestartAfter);
	void ApplyStagedUpdate();
	void RestartToApplyUpdate();

	const FTessaronVersionInfo& GetVersionInfo() const { return VersionInfo; }

	static FString GetUpdateServerUrl();
	static FString BuildReleasesUrl();
	static FString GetPlatformToken();
	static FString GetEngineVersionToken();
	// Positive when B is newer than A.
	static int32 CompareVersions(const FString& A, const FString& B);
	// Whether a release version may be offered and pasted into the swap scripts.
	static bool IsSafeReleaseVersion(const FString& Version);

	// The Tessaron folder of the project's Saved directory, absolute.
	static FString GetTessaronSavedDir();
	static FString GetVersionFilePath();
	static FString GetStagingPath();
	static FString GetSwapResultPath();
	static FString GetUpdateZipPath();

	// Whether a swap is armed for the next editor exit.
	bool IsSwapArmed() const { return !StagedContentRoot.IsEmpty(); }
	const FString& GetExpectedSha256() const { return ExpectedSha256; }
	bool IsUpdateInProgress() const { return bUpdateInProgress; }
	TSharedPtr<SWindow> GetUpdateWindow() const { return UpdateWindow.Pin(); }

private:
	friend class FTessaronUpdateSubsystemTestAccess;

	void LoadState();
	void SaveState() const;

	void MaybeCheckForUpdate();
	void HandleReleaseList(bool bConnected, int32 Status, const FString& Body, bool bUserInitiated, const FString& Platform,
		const FString& Engine, const FString& ServerBase);
	void ShowUpdateNotification(const FString& Version, const FString& Url, const FString& Notes);
	void ShowUpdateDialog(const FString& Version, const FString& Url, const FString& Notes);

	void OnDownloadComplete(const FString& Version, bool bSuccess, const TArray<uint8>& Body);
	bool ExtractZipToDirectory(const FString& ZipPath, const FString& Destination);
	static FString FindStagedContentRoot();
	static FString ReadStagedVersion();
	void DiscardStagedUpdate();
	// Writes down, in the per-user folder, what this editor verified and staged. Returns the digest of the
	// staged tree (empty when it could not be read).
	static FString RecordVerifiedStaging(const FString& Version, const FString& ArchiveSha256, const FString& ContentRoot);
	// Why the staging area is not the download this editor verified (empty when it is). ExpectedVersion empty:
	// the version is not compared; OutVersion receives the verified download's version and OutTreeSha256 the
	// digest of the verified tree.
	static FString FindUnverifiedStaging(const FString& ExpectedVersion, const FString& ContentRoot, FString* OutVersion = nullptr,
		FString* OutTreeSha256 = nullptr);
	// Throws away a staging area that nothing vouches for and tells the user.
	void DiscardUnverifiedStaging(const FString& Reason);

	void RegisterPreExitSwap();
	void OnPreExit();
	FString WriteSwapScript(const FString& StagedRoot, const FString& PluginDir, bool bRelaunch);
	static FString GetPluginPath();
	void VerifyPendingUpdate();
	void ShowSwapFailedNotification(const FString& Reason);
	// Runs Action on the game thread after Seconds, unless the subsystem is gone by then.
	void RunAfterDelay(float Seconds, TFunction<void(UTessaronUpdateSubsystem&)> Action);

	FTessaronVersionInfo VersionInfo;
	FDelegateHandle PreExitHandle;
	FString StagedContentRoot;
	TWeakPtr<SWindow> UpdateWindow;
	bool bUpdateInProgress = false;
	bool bRestartAfterDownload = false;
	bool bRelaunchAfterSwap = false;
	FTSTicker::FDelegateHandle FirstCheckTicker;
	FTSTicker::FDelegateHandle PeriodicCheckTicker;
	// The delayed notices of the start-up; a subsystem that is shut down shows none of them any more.
	TArray<FTSTicker::FDelegateHandle> NoticeTickers;
	FString ExpectedSha256;
	// Set while the start-up judges the last install: its notices wait until the editor is up.
	bool bJudgingAtStart = false;
	// Digest of the staged tree as it was verified when the swap was armed; the exit checks the tree against it.
	FString ArmedTreeSha256;
};
