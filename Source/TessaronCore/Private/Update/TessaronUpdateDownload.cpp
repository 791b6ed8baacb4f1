#include "TessaronUpdateSubsystem.h"

#include "Editor.h"
#include "FileHelpers.h"
#include "GenericPlatform/GenericPlatformMisc.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "HttpModule.h"
#include "Instance/TessaronRegularFiles.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "TessaronJsonUtils.h"
#include "TessaronLog.h"
#include "TessaronOwnedFiles.h"
#include "TessaronVersion.h"
#include "TessaronZipArchive.h"
#include "UObject/WeakObjectPtrTemplates.h"
#include "Update/TessaronUpdateDigest.h"
#include "Update/TessaronUpdateNotify.h"
#include "Update/TessaronUpdateStagingRecord.h"

#include <openssl/evp.h>

#define LOCTEXT_NAMESPACE "Tessaron"

namespace TessaronUpdateDownloadSteps
{
	// OpenSSL's one-shot digest of the whole body.
	bool ComputeSha256(const TArray<uint8>& Bytes, FSHA256Signature& OutSignature)
	{
		unsigned int Length = 0;
		return EVP_Digest(Bytes.GetData(), static_cast<size_t>(Bytes.Num()), OutSignature.Signature, &Length, EVP_sha256(), nullptr) == 1
			&& Length == sizeof(OutSignature.Signature);
	}

	// Saves the archive. A link left at its name goes as a link; in the project a linked folder on the way is followed.
	// OutError says why it was not saved.
	bool SaveUpdateZip(const TArray<uint8>& Body, const FString& ZipPath, FString& OutError)
	{
		if (!TessaronOwnedFiles::IsBelowProject(ZipPath))
		{
			IFileManager::Get().Delete(*ZipPath, false, false, true);
			OutError = TEXT("the file could not be written");
			return FFileHelper::SaveArrayToFile(Body, *ZipPath);
		}
		return TessaronOwnedFiles::WriteFile(TessaronOwnedFiles::ProjectRoot(), ZipPath, Body, TessaronOwnedFiles::EWrite::CreateOrReplaceLink, OutError);
	}

	// Empties the staging area. A link at its name (the project's Saved folder travels with the project) is
	// removed as a link: neither the release is unpacked into, nor a discard deletes, the folder it names.
	// False when something is still there, with OutError saying why when it is known.
	bool ClearStagingArea(const FString& StagingPath, FString& OutError)
	{
		if (TessaronOwnedFiles::IsBelowProject(StagingPath))
		{
			// Links inside the old staging go as links; a linked folder on the way (Saved/) is followed.
			const FString Root = TessaronOwnedFiles::ProjectRoot();
			TessaronOwnedFiles::EKind Kind = TessaronOwnedFiles::EKind::Missing;
			return TessaronOwnedFiles::DeleteTree(Root, StagingPath, OutError) && TessaronOwnedFiles::Inspect(Root, StagingPath, Kind, OutError)
				&& Kind == TessaronOwnedFiles::EKind::Missing;
		}
		IFileManager& FileManager = IFileManager::Get();
		if (FileManager.IsSymlink(*StagingPath))
		{
			FileManager.Delete(*StagingPath, false, false, true);
		}
		else if (FileManager.DirectoryExists(*StagingPath))
		{
			FileManager.DeleteDirectory(*StagingPath, false, true);
		}
		return !FileManager.IsSymlink(*StagingPath) && !FileManager.DirectoryExists(*StagingPath);
	}
}

void UTessaronUpdateSubsystem::DownloadUpdate(const FString& Url, const FString& Version, bool bRestartAfter)
{
	if (bUpdateInProgress)
	{
		UE_LOG(LogTessaron, Warning, TEXT("Update already in progress"));
		return;
	}
	bUpdateInProgress = true;
	bRestartAfterDownload = bRestartAfter;
	TessaronUpdateNotify::ShowUpdateToast(FText::Format(LOCTEXT("UpdateDownloading", "Downloading Dravik {0}..."), FText::FromString(Version)), 5.0f);
	UE_LOG(LogTessaron, Log, TEXT("Downloading Dravik %s from %s"), *Version, *Url);

	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
	Request->SetURL(Url);
	Request->SetVerb(TEXT("GET"));
	Request->SetHeader(TEXT("User-Agent"), FString::Printf(TEXT("Dravik-UE-Plugin/%s"), Tessaron::PluginVersion));
	TWeakObjectPtr<UTessaronUpdateSubsystem> WeakThis(this);
	Request->OnProcessRequestComplete().BindLambda([WeakThis, Version](FHttpRequestPtr, FHttpResponsePtr Response, bool bConnected)
	{
		UTessaronUpdateSubsystem* Self = WeakThis.Get();
		if (Self == nullptr)
		{
			return;
		}
		if (bConnected && Response.IsValid() && Response->GetResponseCode() == 200)
		{
			Self->OnDownloadComplete(Version, true, Response->GetContent());
			return;
		}
		UE_LOG(LogTessaron, Error, TEXT("Failed to download update (HTTP %d)"), Response.IsValid() ? Response->GetResponseCode() : 0);
		TessaronUpdateNotify::ShowUpdateToast(LOCTEXT("UpdateDownloadFailed", "Dravik update download failed. See Output Log."), 15.0f);
		Self->bUpdateInProgress = false;
	});
	Request->ProcessRequest();
}

void UTessaronUpdateSubsystem::OnDownloadComplete(const FString& Version, bool bSuccess, const TArray<uint8>& Body)
{
	using namespace TessaronUpdateDownloadSteps;
	if (!bSuccess || Body.Num() == 0)
	{
		UE_LOG(LogTessaron, Error, TEXT("Update download failed or empty"));
		ExpectedSha256.Empty();
		bUpdateInProgress = false;
		return;
	}

	FString IntegrityFailure;
	FSHA256Signature Signature;
	if (!TessaronUpdateDigest::IsSha256Hex(ExpectedSha256))
	{
		IntegrityFailure = TEXT("No sha256 to verify the download against — refusing to install an unverified plugin.");
	}
	else if (!ComputeSha256(Body, Signature))
	{
		IntegrityFailure = TEXT("SHA-256 hashing of the download failed.");
	}
	else
	{
		const FString Actual = Signature.ToString().ToLower();
		if (Actual != ExpectedSha256.ToLower())
		{
			IntegrityFailure = FString::Printf(TEXT("SHA256 mismatch — expected %s, got %s."), *ExpectedSha256, *Actual);
		}
	}
	if (!IntegrityFailure.IsEmpty())
	{
		UE_LOG(LogTessaron, Error, TEXT("%s Aborting auto-update."), *IntegrityFailure);
		TessaronUpdateNotify::ShowUpdateToast(
			LOCTEXT("UpdateHashMismatch", "Dravik auto-update aborted: download integrity check failed. See Output Log."), 30.0f);
		ExpectedSha256.Empty();
		bUpdateInProgress = false;
		return;
	}

	UE_LOG(LogTessaron, Log, TEXT("SHA256 verified for Dravik %s download."), *Version);
	const FString VerifiedSha256 = ExpectedSha256.ToLower();
	ExpectedSha256.Empty();
	IFileManager::Get().MakeDirectory(*GetTessaronSavedDir(), true);
	const FString ZipPath = GetUpdateZipPath();
	// A project's Saved folder travels with it: a link left at this name must not carry the archive into
	// whatever file it names.
	FString SaveError;
	if (!SaveUpdateZip(Body, ZipPath, SaveError))
	{
		UE_LOG(LogTessaron, Error, TEXT("Failed to save update zip to %s: %s"), *ZipPath, *SaveError);
		bUpdateInProgress = false;
		return;
	}
	UE_LOG(LogTessaron, Log, TEXT("Update zip saved (%d bytes), extracting to staging..."), Body.Num());

	const FString StagingPath = GetStagingPath();
	FString ClearError;
	const bool bCleared = ClearStagingArea(StagingPath, ClearError);
	TessaronUpdateStagingRecord::DeleteRecord();
	if (!bCleared)
	{
		const FString Why = ClearError.IsEmpty() ? FString() : FString::Printf(TEXT(": %s"), *ClearError);
		UE_LOG(LogTessaron, Error, TEXT("Failed to extract update archive: %s could not be emptied%s"), *StagingPath, *Why);
	}
	if (!bCleared || !ExtractZipToDirectory(ZipPath, StagingPath))
	{
		UE_LOG(LogTessaron, Error, TEXT("Failed to extract update zip"));
		TessaronUpdateNotify::ShowUpdateToast(LOCTEXT("UpdateExtractFailed", "Dravik update could not be unpacked. See Output Log."), 15.0f);
		bUpdateInProgress = false;
		return;
	}
	FString DeleteError;
	if (TessaronOwnedFiles::IsBelowProject(ZipPath))
	{
		TessaronOwnedFiles::DeleteRegularFile(TessaronOwnedFiles::ProjectRoot(), ZipPath, DeleteError);
	}
	else
	{
		IFileManager::Get().Delete(*ZipPath);
	}

	const FString Root = FindStagedContentRoot();
	if (Root.IsEmpty())
	{
		UE_LOG(LogTessaron, Error, TEXT("Update zip contains no .uplugin — not installing it."));
		TessaronUpdateNotify::ShowUpdateToast(LOCTEXT("UpdateNoUplugin", "Dravik update archive is invalid (no .uplugin). See Output Log."), 15.0f);
		FString Ignored;
		ClearStagingArea(StagingPath, Ignored);
		bUpdateInProgress = false;
		return;
	}

	// Before the state file names it: a start that finds a staged tree trusts only what this records.
	const FString TreeSha256 = RecordVerifiedStaging(Version, VerifiedSha256, Root);
	VersionInfo.Pending = Version;
	VersionInfo.bStaging = true;
	VersionInfo.SwapLaunchedUtc = FDateTime();
	SaveState();
	IFileManager::Get().Delete(*GetSwapResultPath());
	bUpdateInProgress = false;
	UE_LOG(LogTessaron, Log, TEXT("Dravik %s staged for hot-swap on editor exit."), *Version);
	StagedContentRoot = Root;
	ArmedTreeSha256 = TreeSha256;
	RegisterPreExitSwap();

	if (bRestartAfterDownload)
	{
		bRestartAfterDownload = false;
		RestartToApplyUpdate();
	}
	else
	{
		TessaronUpdateNotify::ShowUpdateToast(
			FText::Format(LOCTEXT("UpdateStaged", "Dravik {0} will be installed when you close the editor."), FText::FromString(Version)), 10.0f);
	}
}

bool UTessaronUpdateSubsystem::ExtractZipToDirectory(const FString& ZipPath, const FString& Destination)
{
	FString Error;
	if (!ExtractZipArchive(FPaths::ConvertRelativePathToFull(ZipPath), FPaths::ConvertRelativePathToFull(Destination), Error))
	{
		UE_LOG(LogTessaron, Error, TEXT("Failed to extract update archive: %s"), *Error);
		return false;
	}
	return true;
}

FString UTessaronUpdateSubsystem::FindStagedContentRoot()
{
	const FString StagingPath = GetStagingPath();
	if (!IFileManager::Get().DirectoryExists(*StagingPath))
	{
		return FString();
	}
	TArray<FString> Descriptors;
	IFileManager::Get().FindFilesRecursive(Descriptors, *StagingPath, TEXT("*.uplugin"), true, false);
	FString Best;
	for (const FString& Descriptor : Descriptors)
	{
		if (FPaths::GetCleanFilename(Descriptor).Equals(TEXT("Dravik.uplugin"), ESearchCase::IgnoreCase)
			&& (Best.IsEmpty() || Descriptor.Len() < Best.Len()))
		{
			Best = Descriptor;
		}
	}
	return Best.IsEmpty() ? FString() : FPaths::GetPath(Best);
}

FString UTessaronUpdateSubsystem::ReadStagedVersion()
{
	const FString Root = FindStagedContentRoot();
	if (Root.IsEmpty())
	{
		return FString();
	}
	FString Text;
	// Read at start from the project's Saved folder, which can hold anything at this name: a FIFO or a link
	// to a device there must read as no staged version, not hold the editor.
	if (TessaronRegularFiles::LoadFileToString(FPaths::Combine(Root, TEXT("Dravik.uplugin")), TessaronRegularFiles::SmallFileBytes, Text)
		!= TessaronRegularFiles::EOpen::Opened)
	{
		return FString();
	}
	const TSharedPtr<FJsonObject> Descriptor = FTessaronJsonUtils::Parse(Text);
	FString Version;
	if (Descriptor.IsValid())
	{
		Descriptor->TryGetStringField(TEXT("VersionName"), Version);
	}
	return Version;
}

void UTessaronUpdateSubsystem::ApplyStagedUpdate()
{
	if (!IFileManager::Get().DirectoryExists(*GetStagingPath()))
	{
		UE_LOG(LogTessaron, Warning, TEXT("Staging directory not found, clearing staging flag"));
		DiscardStagedUpdate();
		return;
	}
	const FString Root = FindStagedContentRoot();
	if (Root.IsEmpty())
	{
		UE_LOG(LogTessaron, Warning, TEXT("Staging directory holds no .uplugin, discarding it"));
		DiscardStagedUpdate();
		return;
	}
	// The swap copies this tree over the plug-in at exit: only the tree this editor verified is armed.
	FString TreeSha256;
	const FString Unverified = FindUnverifiedStaging(VersionInfo.Pending, Root, nullptr, &TreeSha256);
	if (!Unverified.IsEmpty())
	{
		DiscardUnverifiedStaging(Unverified);
		return;
	}
	StagedContentRoot = Root;
	ArmedTreeSha256 = TreeSha256;
	RegisterPreExitSwap();
	UE_LOG(LogTessaron, Log, TEXT("Dravik %s will be installed when you close the editor."), *VersionInfo.Pending);
	TessaronUpdateNotify::ShowUpdateToast(
		FText::Format(LOCTEXT("UpdatePending", "Dravik {0} will be installed when you close the editor."), FText::FromString(VersionInfo.Pending)), 10.0f);
}

void UTessaronUpdateSubsystem::DiscardStagedUpdate()
{
	FString Ignored;
	TessaronUpdateDownloadSteps::ClearStagingArea(GetStagingPath(), Ignored);
	IFileManager::Get().Delete(*GetSwapResultPath());
	VersionInfo.Pending.Empty();
	VersionInfo.bStaging = false;
	VersionInfo.SwapLaunchedUtc = FDateTime();
	SaveState();
	StagedContentRoot.Empty();
	ArmedTreeSha256.Empty();
	TessaronUpdateStagingRecord::DeleteRecord();
}

FString UTessaronUpdateSubsystem::RecordVerifiedStaging(const FString& Version, const FString& ArchiveSha256, const FString& ContentRoot)
{
	TessaronUpdateStagingRecord::FRecord Record;
	Record.Project = TessaronUpdateStagingRecord::CurrentProject();
	Record.Version = Version;
	Record.DescriptorVersion = ReadStagedVersion();
	const FString Staging = FPaths::ConvertRelativePathToFull(GetStagingPath());
	const FString Root = FPaths::ConvertRelativePathToFull(ContentRoot);
	Record.ContentRoot = Root == Staging ? FString() : Root.Mid(Staging.Len() + 1);
	Record.ArchiveSha256 = ArchiveSha256;
	const bool bDigested = TessaronUpdateStagingRecord::DigestTree(Staging, Record.Tree);
	if (!bDigested || !TessaronUpdateStagingRecord::SaveRecord(Record))
	{
		TessaronUpdateStagingRecord::DeleteRecord();
		UE_LOG(LogTessaron, Warning, TEXT("Could not record the verified Dravik %s staging in %s: it installs when this editor closes, but a later start will discard it."),
			*Version, *TessaronUpdateStagingRecord::GetRecordPath());
	}
	return bDigested ? Record.Tree.Sha256 : FString();
}

FString UTessaronUpdateSubsystem::FindUnverifiedStaging(const FString& ExpectedVersion, const FString& ContentRoot, FString* OutVersion,
	FString* OutTreeSha256)
{
	TessaronUpdateStagingRecord::FRecord Record;
	if (!TessaronUpdateStagingRecord::LoadRecord(Record))
	{
		return TEXT("this editor has no record of verifying it");
	}
	if (OutVersion != nullptr)
	{
		*OutVersion = Record.Version;
	}
	if (OutTreeSha256 != nullptr)
	{
		*OutTreeSha256 = Record.Tree.Sha256;
	}
	return TessaronUpdateStagingRecord::FindMismatch(Record, ExpectedVersion, ReadStagedVersion(), GetStagingPath(), ContentRoot);
}

void UTessaronUpdateSubsystem::DiscardUnverifiedStaging(const FString& Reason)
{
	UE_LOG(LogTessaron, Error, TEXT("Discarding the staged Dravik update at %s: %s."), *GetStagingPath(), *Reason);
	DiscardStagedUpdate();
	const auto Notify = [](UTessaronUpdateSubsystem&)
	{
		TessaronUpdateNotify::ShowUpdateToast(LOCTEXT("UpdateStagingUnverified",
			"A staged Dravik update was discarded: its files are not the download this editor verified. Use Project Settings > Dravik > Check for Updates."), 15.0f);
	};
	if (bJudgingAtStart)
	{
		RunAfterDelay(5.0f, Notify);
	}
	else
	{
		Notify(*this);
	}
}

void UTessaronUpdateSubsystem::RestartToApplyUpdate()
{
	if (StagedContentRoot.IsEmpty())
	{
		UE_LOG(LogTessaron, Warning, TEXT("RestartToApplyUpdate: no staged update."));
		return;
	}
	const bool bPromptUserToSave = true;
	const bool bSaveMapPackages = true;
	const bool bSaveContentPackages = true;
	const bool bFastSave = false;
	const bool bNotifyNoPackagesSaved = false;
	const bool bCanBeDeclined = true;
	if (!FEditorFileUtils::SaveDirtyPackages(bPromptUserToSave, bSaveMapPackages, bSaveContentPackages, bFastSave, bNotifyNoPackagesSaved, bCanBeDeclined))
	{
		TessaronUpdateNotify::ShowUpdateToast(FText::Format(LOCTEXT("UpdateRestartCancelled",
			"Restart cancelled. Dravik {0} will be installed when you close the editor."), FText::FromString(VersionInfo.Pending)), 10.0f);
		return;
	}
	UE_LOG(LogTessaron, Log, TEXT("Restarting the editor to install Dravik %s."), *VersionInfo.Pending);
	bRelaunchAfterSwap = true;
	FPlatformMisc::RequestExit(false, TEXT("Dravik update"));
}

#undef LOCTEXT_NAMESPACE
