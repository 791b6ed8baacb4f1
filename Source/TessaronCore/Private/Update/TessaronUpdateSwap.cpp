/*
 * Installs a staged plugin update while the editor is closed and judges the outcome at the next
 * start. A non-empty StagedContentRoot means a swap is armed; on pre-exit the staged tree is
 * digested again, batch scripts are written to the saved folder and a detached cmd.exe is started
 * on them. The two editor sessions talk through the saved VersionInfo and the swap result file:
 * SwapLaunchedUtc tells that a swap was attempted, the file tells how it ended. From these and the
 * running version, VerifyPendingUpdate arms the update, offers a retry, discards the staging or
 * reports success.
 */
#include "TessaronUpdateSubsystem.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "Misc/CoreDelegates.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Templates/UnrealTemplate.h"
#include "TessaronLog.h"
#include "TessaronOwnedFiles.h"
#include "Instance/TessaronRegularFiles.h"
#include "TessaronPlugin.h"
#include "Update/TessaronUpdateNotify.h"
#include "UObject/WeakObjectPtrTemplates.h"
#include "Update/TessaronUpdateScripts.h"
#include "Update/TessaronUpdateStagingRecord.h"

#define LOCTEXT_NAMESPACE "Tessaron"

namespace TessaronUpdateSwapFiles
{
	// Makes the path absolute before turning the slashes, so it does not depend on the script's
	// working directory: C:/Proj/Saved/a.bat becomes C:\Proj\Saved\a.bat.
	FString ForScript(const FString& Path)
	{
		return FPaths::ConvertRelativePathToFull(Path).Replace(TEXT("/"), TEXT("\\"));
	}

	// UTF-8 without a byte-order mark, as the scripts' code page (65001) expects.
	bool WriteScript(const FString& Text, const FString& Path)
	{
		// Whatever the project brought along at this name goes first: a link would have the script written
		// over the file it names. The folders on the way (a linked Saved/) are followed.
		if (TessaronOwnedFiles::IsBelowProject(Path))
		{
			FString Error;
			return TessaronOwnedFiles::WriteText(TessaronOwnedFiles::ProjectRoot(), Path, Text, false, TessaronOwnedFiles::EWrite::CreateOrReplaceLink, Error);
		}
		// Deleting first removes a link itself instead of writing through it. A missing file is no
		// error here, and a read-only one is not forced.
		IFileManager::Get().Delete(*Path, false, false, true);
		return FFileHelper::SaveStringToFile(Text, *Path, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM);
	}
}

void UTessaronUpdateSubsystem::RegisterPreExitSwap()
{
	// A second binding would run OnPreExit twice on one exit.
	if (PreExitHandle.IsValid())
	{
		return;
	}
	PreExitHandle = FCoreDelegates::OnPreExit.AddUObject(this, &UTessaronUpdateSubsystem::OnPreExit);
	UE_LOG(LogTessaron, Log, TEXT("Pre-exit swap registered — update will apply on editor close"));
}

// Falls back to a Dravik folder under the project's Plugins directory when the plugin manager
// gives no base directory.
FString UTessaronUpdateSubsystem::GetPluginPath()
{
	const FString BaseDir = TessaronPlugin::GetBaseDir();
	if (!BaseDir.IsEmpty())
	{
		return FPaths::ConvertRelativePathToFull(BaseDir);
	}
	return FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectPluginsDir(), TEXT("Dravik")));
}

void UTessaronUpdateSubsystem::OnPreExit()
{
	// Nothing is armed, or an earlier call has already disarmed it.
	if (StagedContentRoot.IsEmpty())
	{
		return;
	}
	// The tree was checked when the swap was armed, possibly hours ago, and the project's Saved folder is
	// open to anything that syncs or unpacks into the project meanwhile: the script copies what is there now.
	TessaronUpdateStagingRecord::FTreeDigest Now;
	// A missing armed digest or a tree that cannot be digested counts as changed. The comparison
	// comes last because Now is filled by DigestTree.
	if (ArmedTreeSha256.IsEmpty() || !TessaronUpdateStagingRecord::DigestTree(GetStagingPath(), Now) || Now.Sha256 != ArmedTreeSha256)
	{
		DiscardUnverifiedStaging(TEXT("the staged files changed after they were verified"));
		return;
	}
	const FString PluginDir = FPaths::ConvertRelativePathToFull(GetPluginPath());
	const FString StagedRoot = FPaths::ConvertRelativePathToFull(StagedContentRoot);
	// A result left by an earlier swap would otherwise be read at the next start as the outcome of
	// this one.
	IFileManager::Get().Delete(*GetSwapResultPath());

	const FString Script = WriteSwapScript(StagedRoot, PluginDir, bRelaunchAfterSwap);
	if (Script.IsEmpty())
	{
		UE_LOG(LogTessaron, Error, TEXT("Failed to write swap script — update will not be applied"));
		return;
	}
	// Saved before the launch because the editor is on its way out. With zero ticks the next start
	// would arm the update again instead of reporting what happened; the stamp also stays when the
	// launch below fails, so that start can report it.
	VersionInfo.SwapLaunchedUtc = FDateTime::UtcNow();
	SaveState();

	const FString Launcher = FPaths::Combine(GetTessaronSavedDir(), TEXT("tessaron_launch.bat"));
	TessaronUpdateSwapFiles::WriteScript(TessaronUpdateScripts::MakeLauncher(TessaronUpdateSwapFiles::ForScript(Script)), Launcher);
	uint32 ProcessId = 0;
	// Detached, so the script outlives the editor it has to replace files for. The quotes keep a
	// launcher path with spaces in one piece.
	FProcHandle Process = FPlatformProcess::CreateProc(TEXT("cmd.exe"),
		*FString::Printf(TEXT("/c \"%s\""), *TessaronUpdateSwapFiles::ForScript(Launcher)), true, true, false, &ProcessId, 0, nullptr, nullptr);
	// Disarmed whether or not the process started, so another call returns at the top.
	StagedContentRoot.Empty();
	if (Process.IsValid())
	{
		UE_LOG(LogTessaron, Log, TEXT("Dravik update will be applied to %s after editor closes (PID %u)."), *PluginDir, ProcessId);
		// Releases the handle; the launched process keeps running.
		FPlatformProcess::CloseProc(Process);
	}
	else
	{
		UE_LOG(LogTessaron, Error, TEXT("Failed to launch swap script at %s"), *Script);
	}
}

// Writes the core script and the outer script that is given its path in Values.Core. Returns the
// outer path, or an empty string on any failure, which the caller must take as nothing to launch.
FString UTessaronUpdateSubsystem::WriteSwapScript(const FString& StagedRoot, const FString& PluginDir, bool bRelaunch)
{
	using namespace TessaronUpdateSwapFiles;
	const FString SavedDir = GetTessaronSavedDir();
	IFileManager::Get().MakeDirectory(*SavedDir, true);
	const FString CorePath = FPaths::Combine(SavedDir, TEXT("tessaron_swap_core.bat"));
	const FString OuterPath = FPaths::Combine(SavedDir, TEXT("tessaron_swap.bat"));

	TessaronUpdateScripts::FSwapValues Values;
	Values.Plugin = ForScript(PluginDir);
	// For a plugin in D:\Proj\Plugins\Dravik the parent is D:\Proj\Plugins and the backup
	// D:\Proj\Plugins\Dravik_Backup, so both sit side by side.
	Values.Parent = ForScript(FPaths::GetPath(FPaths::ConvertRelativePathToFull(PluginDir)));
	Values.Backup = Values.Plugin + TEXT("_Backup");
	Values.Staging = ForScript(StagedRoot);
	// The whole staging folder, the same tree OnPreExit digests; Staging above is the content root
	// found for the plugin.
	Values.StagingRoot = ForScript(GetStagingPath());
	Values.Result = ForScript(GetSwapResultPath());
	Values.Editor = ForScript(FPlatformProcess::ExecutablePath());
	Values.Project = ForScript(FPaths::GetProjectFilePath());
	Values.Pid = FString::Printf(TEXT("%u"), FPlatformProcess::GetCurrentProcessId());
	Values.Version = VersionInfo.Pending;
	Values.Relaunch = bRelaunch ? TEXT("1") : TEXT("0");
	Values.Core = ForScript(CorePath);

	// The values are pasted into cmd.exe lines: one that cmd would read as syntax writes no script at all.
	const FString Unsafe = TessaronUpdateScripts::FindUnsafeValue(Values);
	if (!Unsafe.IsEmpty())
	{
		UE_LOG(LogTessaron, Error, TEXT("Dravik %s cannot be installed automatically: the %s holds a character the swap script cannot carry safely (\" %% & | < > ^ or a line break)."),
			*Values.Version.Left(64), *Unsafe);
		TessaronUpdateNotify::ShowUpdateToast(LOCTEXT("UpdateSwapUnsafePath",
			"The Dravik update cannot be installed automatically from this folder. See Output Log."), 15.0f);
		// Disarmed: neither the pre-exit event nor Deinitialize tries again.
		StagedContentRoot.Empty();
		return FString();
	}

	const FString Core = TessaronUpdateScripts::FillCoreScript(TessaronUpdateScripts::GetCoreTemplate(), Values);
	const FString Outer = TessaronUpdateScripts::FillOuterScript(TessaronUpdateScripts::GetOuterTemplate(), Values);
	if (!WriteScript(Core, CorePath))
	{
		UE_LOG(LogTessaron, Error, TEXT("Failed to write swap script to %s"), *CorePath);
		return FString();
	}
	if (!WriteScript(Outer, OuterPath))
	{
		UE_LOG(LogTessaron, Error, TEXT("Failed to write swap script to %s"), *OuterPath);
		return FString();
	}
	UE_LOG(LogTessaron, Log, TEXT("Swap script written to %s"), *OuterPath);
	return OuterPath;
}

// Runs Action once on the core ticker. The weak pointer drops the call if the subsystem is gone by
// then, and returning false removes the ticker after its first tick.
void UTessaronUpdateSubsystem::RunAfterDelay(float Seconds, TFunction<void(UTessaronUpdateSubsystem&)> Action)
{
	TWeakObjectPtr<UTessaronUpdateSubsystem> WeakThis(this);
	NoticeTickers.Add(FTSTicker::GetCoreTicker().AddTicker(TEXT("TessaronUpdateNotice"), Seconds, [WeakThis, Action](float)
	{
		if (UTessaronUpdateSubsystem* Self = WeakThis.Get())
		{
			Action(*Self);
		}
		return false;
	}));
}

void UTessaronUpdateSubsystem::VerifyPendingUpdate()
{
	// Restored on each return path, so the delayed notices below run with the earlier value.
	TGuardValue<bool> AtStart(bJudgingAtStart, true);
	FString Result;
	TessaronRegularFiles::LoadFileToString(GetSwapResultPath(), TessaronRegularFiles::SmallFileBytes, Result);
	Result.TrimStartAndEndInline();

	bool bTreeVerified = false;
	// No update is on record, but an earlier one may have left files in staging. They are either
	// removed or adopted as the pending update.
	if (VersionInfo.Pending.IsEmpty())
	{
		const FString Staged = ReadStagedVersion();
		if (Staged.IsEmpty())
		{
			return;
		}
		// A staged version equal to or older than the running one has nothing to offer.
		if (CompareVersions(VersionInfo.Current, Staged) <= 0)
		{
			UE_LOG(LogTessaron, Log, TEXT("Removing stale staged Dravik %s (running %s)."), *Staged, *VersionInfo.Current);
			DiscardStagedUpdate();
			return;
		}
		FString VerifiedVersion;
		// No pending version exists to check against, so the expected version is passed empty and
		// the verified one comes back through the last argument. An empty return means the tree
		// passed.
		const FString Unverified = FindUnverifiedStaging(FString(), FindStagedContentRoot(), &VerifiedVersion);
		if (!Unverified.IsEmpty())
		{
			DiscardUnverifiedStaging(Unverified);
			return;
		}
		UE_LOG(LogTessaron, Warning, TEXT("Found staged Dravik %s from an earlier update that was never installed."), *Staged);
		// The version that was offered and verified, which later checks compare against.
		VersionInfo.Pending = VerifiedVersion;
		VersionInfo.bStaging = true;
		// Set although no script was launched here: it steers past the zero-ticks branch below, so
		// the user is asked through the failure notice instead of the update being armed unasked.
		VersionInfo.SwapLaunchedUtc = FDateTime::UtcNow();
		SaveState();
		bTreeVerified = true;
	}

	if (CompareVersions(VersionInfo.Current, VersionInfo.Pending) > 0)
	{
		if (VersionInfo.SwapLaunchedUtc.GetTicks() == 0)
		{
			// Checks the staged tree against what was verified before arming it.
			ApplyStagedUpdate();
			return;
		}
		const FString StagedRoot = FindStagedContentRoot();
		// An adopted tree was checked a moment ago and is not checked twice.
		if (!StagedRoot.IsEmpty() && !bTreeVerified)
		{
			// A failed swap offers to try again: only with the tree that was verified.
			const FString Unverified = FindUnverifiedStaging(VersionInfo.Pending, StagedRoot);
			if (!Unverified.IsEmpty())
			{
				DiscardUnverifiedStaging(Unverified);
				return;
			}
		}
		if (StagedRoot.IsEmpty())
		{
			UE_LOG(LogTessaron, Error, TEXT("Dravik %s was not installed and its staged files are gone."), *VersionInfo.Pending);
			DiscardStagedUpdate();
			RunAfterDelay(5.0f, [](UTessaronUpdateSubsystem&)
			{
				TessaronUpdateNotify::ShowUpdateToast(LOCTEXT("UpdateStagingMissing",
					"The Dravik update was not installed and its files are gone. Use Project Settings > Dravik > Check for Updates."), 15.0f);
			});
			return;
		}
		FString Reason;
		// The text after the first four letters is the reason: "fail access denied" gives "access
		// denied". An empty result ends in the last branch.
		if (Result.StartsWith(TEXT("fail"), ESearchCase::IgnoreCase))
		{
			Reason = Result.Mid(4).TrimStartAndEnd();
		}
		else if (Result.StartsWith(TEXT("ok"), ESearchCase::IgnoreCase))
		{
			Reason = TEXT("the files were replaced, but the editor still loaded the old binaries (C++ projects: rebuild)");
		}
		else
		{
			Reason = TEXT("the installer did not finish (its window was closed, or it could not start)");
		}
		UE_LOG(LogTessaron, Error, TEXT("Dravik %s was not installed: %s. Still running %s from %s."), *VersionInfo.Pending, *Reason,
			*VersionInfo.Current, *GetPluginPath());
		// Reason is captured by value because the lambda runs five seconds after this method has
		// returned.
		RunAfterDelay(5.0f, [Reason](UTessaronUpdateSubsystem& Self) { Self.ShowSwapFailedNotification(Reason); });
		return;
	}

	UE_LOG(LogTessaron, Log, TEXT("Dravik %s is installed (pending was %s)."), *VersionInfo.Current, *VersionInfo.Pending);
	// Read before the discard, so the answer does not depend on what that does to VersionInfo.
	// Without a launched swap the update arrived some other way and no toast is shown.
	const bool bSwapWasLaunched = VersionInfo.SwapLaunchedUtc.GetTicks() != 0;
	DiscardStagedUpdate();
	if (bSwapWasLaunched)
	{
		const FString Installed = VersionInfo.Current;
		RunAfterDelay(5.0f, [Installed](UTessaronUpdateSubsystem&)
		{
			TessaronUpdateNotify::ShowUpdateToast(FText::Format(LOCTEXT("UpdateInstalled", "Dravik {0} installed."), FText::FromString(Installed)), 8.0f);
		});
	}
}

void UTessaronUpdateSubsystem::ShowSwapFailedNotification(const FString& Reason)
{
	// The notification can outlive the subsystem, so each button resolves the weak pointer when
	// clicked and does nothing if it is gone.
	TWeakObjectPtr<UTessaronUpdateSubsystem> WeakThis(this);
	TArray<TessaronUpdateNotify::FButton> Buttons;
	Buttons.Add({LOCTEXT("RetryRestart", "Retry & Restart Now"), [WeakThis]()
		{
			if (UTessaronUpdateSubsystem* Self = WeakThis.Get())
			{
				// Arming comes before the restart, since OnPreExit does nothing while
				// StagedContentRoot is empty.
				Self->ApplyStagedUpdate();
				Self->RestartToApplyUpdate();
			}
		}});
	Buttons.Add({LOCTEXT("RetryOnClose", "Retry on Close"), [WeakThis]()
		{
			if (UTessaronUpdateSubsystem* Self = WeakThis.Get())
			{
				// Arms without restarting; the swap waits until the user closes the editor.
				Self->ApplyStagedUpdate();
			}
		}});
	Buttons.Add({LOCTEXT("Discard", "Discard"), [WeakThis]()
		{
			if (UTessaronUpdateSubsystem* Self = WeakThis.Get())
			{
				Self->DiscardStagedUpdate();
			}
		}});
	TessaronUpdateNotify::ShowUpdateButtonNotification(
		FText::Format(LOCTEXT("UpdateSwapFailed", "Dravik {0} was not installed"), FText::FromString(VersionInfo.Pending)),
		FText::Format(LOCTEXT("UpdateSwapFailedSub", "Reason: {0}.\nStill running {1}."), FText::FromString(Reason), FText::FromString(VersionInfo.Current)),
		MoveTemp(Buttons));
}

#undef LOCTEXT_NAMESPACE
