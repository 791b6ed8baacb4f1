#include "BlenderDownloader.h"

#include "BlenderArchiveUnpacker.h"
#include "Async/Async.h"
#include "Framework/Application/SlateApplication.h"
#include "Framework/Notifications/NotificationManager.h"
#include "GenericPlatform/GenericPlatformHttp.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformTime.h"
#include "HttpModule.h"
#include "Interfaces/IHttpResponse.h"
#include "Misc/App.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronCoreModule.h"
#include "TessaronLog.h"
#include "TessaronSettings.h"
#include "Widgets/Notifications/SNotificationList.h"

#define LOCTEXT_NAMESPACE "TessaronBlender"

const TCHAR* FBlenderDownloader::ManifestVariable = TEXT("DRAVIK_BLENDER_DOWNLOAD_MANIFEST");

namespace BlenderDownloaderLocal
{
	const TCHAR* const DownloadHost = TEXT("download.blender.org");
	constexpr float InstalledExpireSeconds = 6.0f;
	constexpr double BytesPerMb = 1048576.0;

	// The digests of the official archives are not part of this build: a row without one refuses to download
	// until a manifest supplies a verified digest.
	FBlenderPinnedBuild MakeRow(const TCHAR* Platform, const TCHAR* Version, const TCHAR* UrlPath, int64 SizeBytes, EBlenderArchiveKind Kind,
		const TCHAR* ExecutableRelPath)
	{
		FBlenderPinnedBuild Row;
		Row.Platform = Platform;
		Row.Version = Version;
		Row.Url = FString(TEXT("https://")) + DownloadHost + UrlPath;
		Row.SizeBytes = SizeBytes;
		Row.ArchiveKind = Kind;
		Row.ExecutableRelPath = ExecutableRelPath;
		return Row;
	}

	bool IsHexDigest(const FString& Text)
	{
		if (Text.Len() != 64)
		{
			return false;
		}
		for (const TCHAR Char : Text)
		{
			if (!FChar::IsHexDigit(Char))
			{
				return false;
			}
		}
		return true;
	}

	// A single folder or file name: letters, digits, '.', '_', '-', and not only dots.
	bool IsPlainName(const FString& Name)
	{
		if (Name.IsEmpty() || Name.Len() > 200)
		{
			return false;
		}
		bool bOnlyDots = true;
		for (const TCHAR Char : Name)
		{
			if (!(FChar::IsAlnum(Char) && Char < 128) && Char != TEXT('.') && Char != TEXT('_') && Char != TEXT('-'))
			{
				return false;
			}
			bOnlyDots = bOnlyDots && Char == TEXT('.');
		}
		return !bOnlyDots;
	}

	FString LastUrlSegment(const FString& Url)
	{
		FString Path = Url;
		int32 Cut = INDEX_NONE;
		if (Path.FindChar(TEXT('?'), Cut) || Path.FindChar(TEXT('#'), Cut))
		{
			Path.LeftInline(Cut);
		}
		int32 Slash = INDEX_NONE;
		return Path.FindLastChar(TEXT('/'), Slash) ? Path.Mid(Slash + 1) : Path;
	}

	bool ReadManifest(const FString& File, FBlenderPinnedBuild& InOutRow, FString& OutError)
	{
		FString Text;
		if (!FFileHelper::LoadFileToString(Text, *File))
		{
			OutError = FString::Printf(TEXT("cannot read %s"), *File);
			return false;
		}
		TSharedPtr<FJsonObject> Object;
		if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Object) || !Object.IsValid())
		{
			OutError = FString::Printf(TEXT("%s is not a JSON object"), *File);
			return false;
		}
		FString Url, Sha256, Version, ExecutableRelPath;
		double SizeBytes = 0.0;
		if (!Object->TryGetStringField(TEXT("url"), Url) || !Object->TryGetStringField(TEXT("sha256"), Sha256) ||
			!Object->TryGetNumberField(TEXT("size_bytes"), SizeBytes) || !Object->TryGetStringField(TEXT("version"), Version) ||
			!Object->TryGetStringField(TEXT("executable_rel_path"), ExecutableRelPath))
		{
			OutError = FString::Printf(TEXT("%s needs the keys url, sha256, size_bytes, version and executable_rel_path"), *File);
			return false;
		}
		if (SizeBytes != FMath::FloorToDouble(SizeBytes) || SizeBytes <= 0.0 || SizeBytes > 9.0e15)
		{
			OutError = FString::Printf(TEXT("%s: size_bytes must be a positive whole number"), *File);
			return false;
		}
		InOutRow.Url = Url;
		InOutRow.Sha256 = Sha256;
		InOutRow.SizeBytes = static_cast<int64>(SizeBytes);
		InOutRow.Version = Version;
		InOutRow.ExecutableRelPath = ExecutableRelPath;
		return true;
	}

	void DismissItem(const TSharedPtr<SNotificationItem>& Item)
	{
		if (Item.IsValid())
		{
			Item->SetExpireDuration(0.0f);
			Item->SetFadeOutDuration(0.3f);
			Item->ExpireAndFadeout();
		}
	}
}

FBlenderDownloader& FBlenderDownloader::Get()
{
	static FBlenderDownloader Instance;
	return Instance;
}

FString FBlenderDownloader::GetBlenderPlatformKey()
{
	// The editor this module serves is the Windows x64 one.
	return TEXT("windows-x64");
}

const TArray<FBlenderPinnedBuild>& FBlenderDownloader::GetPinnedTable()
{
	using namespace BlenderDownloaderLocal;
	static const TArray<FBlenderPinnedBuild> Table = {
		MakeRow(TEXT("macos-arm64"), TEXT("5.2.2"), TEXT("/release/Blender5.2/blender-5.2.2-macos-arm64.dmg"), 346286611, EBlenderArchiveKind::Dmg,
			TEXT("Blender.app/Contents/MacOS/Blender")),
		MakeRow(TEXT("macos-x64"), TEXT("4.5.14"), TEXT("/release/Blender4.5/blender-4.5.14-macos-x64.dmg"), 340090796, EBlenderArchiveKind::Dmg,
			TEXT("Blender.app/Contents/MacOS/Blender")),
		MakeRow(TEXT("windows-x64"), TEXT("5.2.2"), TEXT("/release/Blender5.2/blender-5.2.2-windows-x64.zip"), 404453484, EBlenderArchiveKind::Zip,
			TEXT("blender-5.2.2-windows-x64/blender.exe")),
		MakeRow(TEXT("windows-arm64"), TEXT("5.2.2"), TEXT("/release/Blender5.2/blender-5.2.2-windows-arm64.zip"), 274036892, EBlenderArchiveKind::Zip,
			TEXT("blender-5.2.2-windows-arm64/blender.exe")),
		MakeRow(TEXT("linux-x64"), TEXT("5.2.2"), TEXT("/release/Blender5.2/blender-5.2.2-linux-x64.tar.xz"), 383295504, EBlenderArchiveKind::TarXz,
			TEXT("blender-5.2.2-linux-x64/blender")),
	};
	return Table;
}

bool FBlenderDownloader::ValidatePinnedBuild(const FBlenderPinnedBuild& Row, FString& OutError)
{
	using namespace BlenderDownloaderLocal;
	if (!Row.Url.StartsWith(TEXT("https://"), ESearchCase::IgnoreCase) && !Row.Url.StartsWith(TEXT("http://"), ESearchCase::IgnoreCase))
	{
		OutError = FString::Printf(TEXT("url '%s' is not an http(s) address"), *Row.Url);
		return false;
	}
	if (!IsPlainName(LastUrlSegment(Row.Url)))
	{
		OutError = FString::Printf(TEXT("url '%s' does not end in a plain archive file name"), *Row.Url);
		return false;
	}
	if (!Row.Sha256.IsEmpty() && !IsHexDigest(Row.Sha256))
	{
		OutError = TEXT("sha256 must be 64 hexadecimal characters");
		return false;
	}
	if (!IsPlainName(Row.Version))
	{
		OutError = FString::Printf(TEXT("version '%s' is not a plain folder name"), *Row.Version);
		return false;
	}
	TArray<FString> Parts;
	Row.ExecutableRelPath.ParseIntoArray(Parts, TEXT("/"), false);
	bool bPlainPath = Parts.Num() > 0;
	for (const FString& Part : Parts)
	{
		bPlainPath = bPlainPath && IsPlainName(Part) && Part != TEXT("..");
	}
	if (!bPlainPath)
	{
		OutError = FString::Printf(TEXT("executable_rel_path '%s' must be a relative path of plain names"), *Row.ExecutableRelPath);
		return false;
	}
	if (Row.SizeBytes <= 0)
	{
		OutError = TEXT("size_bytes must be positive");
		return false;
	}
	return true;
}

bool FBlenderDownloader::FindPinnedBuild(TOptional<FBlenderPinnedBuild>& OutRow, FString& OutError)
{
	OutRow.Reset();
	const FString Platform = GetBlenderPlatformKey();
	for (const FBlenderPinnedBuild& Row : GetPinnedTable())
	{
		if (Row.Platform.Equals(Platform, ESearchCase::IgnoreCase))
		{
			OutRow = Row;
			break;
		}
	}
	const FString Manifest = FPlatformMisc::GetEnvironmentVariable(ManifestVariable);
	if (Manifest.IsEmpty() || !OutRow.IsSet())
	{
		return true;
	}
	FString Problem;
	FBlenderPinnedBuild Row = OutRow.GetValue();
	if (!BlenderDownloaderLocal::ReadManifest(Manifest, Row, Problem) || !ValidatePinnedBuild(Row, Problem))
	{
		OutRow.Reset();
		OutError = FString::Printf(TEXT("The Blender download manifest (%s) is not usable: %s"), ManifestVariable, *Problem);
		return false;
	}
	OutRow = Row;
	return true;
}

FString FBlenderDownloader::GetPinnedInstallDir(const FBlenderPinnedBuild& Row)
{
	return FPaths::ConvertRelativePathToFull(FPaths::Combine(FBlenderLocator::GetDownloadCacheDir(), Row.Version));
}

FString FBlenderDownloader::GetPinnedExecutablePath(const FBlenderPinnedBuild& Row)
{
	return FPaths::Combine(GetPinnedInstallDir(Row), Row.ExecutableRelPath);
}

FString FBlenderDownloader::GetArchivePath(const FBlenderPinnedBuild& Row)
{
	return FPaths::ConvertRelativePathToFull(
		FPaths::Combine(FBlenderLocator::GetDownloadCacheDir(), TEXT("downloads"), BlenderDownloaderLocal::LastUrlSegment(Row.Url)));
}

int64 FBlenderDownloader::GetSizeMb(int64 SizeBytes)
{
	return (SizeBytes + 524288) / 1048576;
}

FString FBlenderDownloader::GetDownloadHost()
{
	return BlenderDownloaderLocal::DownloadHost;
}

bool FBlenderDownloader::IsJobActive() const
{
	FTessaronAsyncJob Job;
	return !CurrentJobId.IsEmpty() && FTessaronAsyncJobRegistry::Get().GetJob(CurrentJobId, Job) && !FTessaronAsyncJobRegistry::IsTerminal(Job.Status);
}

bool FBlenderDownloader::StartInstall(bool bUserInitiated, TSharedPtr<FJsonObject>& OutReply, FString& OutError)
{
	OutReply.Reset();
	if (IsJobActive())
	{
		OutReply = MakeShared<FJsonObject>();
		OutReply->SetStringField(TEXT("job_id"), CurrentJobId);
		OutReply->SetStringField(TEXT("status"), bAwaitingConfirmation ? TEXT("awaiting_user_confirmation") : TEXT("downloading"));
		OutReply->SetStringField(TEXT("message"), TEXT("An install is already in progress; poll this job."));
		return true;
	}
	TOptional<FBlenderPinnedBuild> Found;
	if (!FindPinnedBuild(Found, OutError))
	{
		return false;
	}
	if (!Found.IsSet())
	{
		OutError = FString::Printf(TEXT("No official Blender build is pinned for platform '%s'. Install Blender manually and call blender.set_path."),
			*GetBlenderPlatformKey());
		return false;
	}
	const FBlenderPinnedBuild Row = Found.GetValue();
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (!Settings || !Settings->bBlenderAllowDownload)
	{
		OutError = TEXT("Blender download is disabled (Project Settings \u2192 Plugins \u2192 Dravik \u2192 Blender \u2192 Allow Blender Download).");
		return false;
	}
	// A withdrawn install may still be unpacking into the same folders.
	if (FBlenderArchiveUnpacker::IsVerifying(Row.Version))
	{
		OutError = FString::Printf(
			TEXT("A withdrawn install of Blender %s is still verifying and unpacking its archive; call blender.install again in a moment."), *Row.Version);
		return false;
	}

	const FString Executable = GetPinnedExecutablePath(Row);
	FBlenderInstall Probed;
	FString ProbeError;
	bool bProbedOk = false;
	// Asked on the editor's thread: the pinned build's version probe runs in the background, and the caller asks again.
	if (IFileManager::Get().FileExists(*Executable)
		&& FBlenderLocator::TryProbeBlender(Executable, bProbedOk, Probed, ProbeError) == EBlenderCheck::StillChecking)
	{
		OutError = ProbeError;
		return false;
	}
	if (bProbedOk)
	{
		FBlenderLocator::InvalidateCache();
		OutReply = MakeShared<FJsonObject>();
		OutReply->SetBoolField(TEXT("already_installed"), true);
		OutReply->SetStringField(TEXT("executable"), Probed.Executable);
		OutReply->SetStringField(TEXT("version"), Probed.Version);
		return true;
	}

	if (Row.Sha256.IsEmpty())
	{
		OutError = FString::Printf(TEXT("No verified SHA-256 digest is pinned for Blender %s (%s), and nothing is downloaded without one. Install Blender ")
								   TEXT("manually and call blender.set_path, or name a manifest with the archive's digest in %s."),
			*Row.Version, *Row.Platform, ManifestVariable);
		return false;
	}

	const FString CacheDir = FPaths::ConvertRelativePathToFull(FBlenderLocator::GetDownloadCacheDir());
	IFileManager::Get().MakeDirectory(*CacheDir, true);
	uint64 TotalBytes = 0;
	uint64 FreeBytes = 0;
	const uint64 NeededBytes = 4ull * static_cast<uint64>(Row.SizeBytes);
	if (FPlatformMisc::GetDiskTotalAndFreeSpace(CacheDir, TotalBytes, FreeBytes) && FreeBytes < NeededBytes)
	{
		OutError = FString::Printf(TEXT("Not enough disk space in %s: %.1f GB free, ~%.1f GB needed."), *CacheDir, static_cast<double>(FreeBytes) / 1.0e9,
			static_cast<double>(NeededBytes) / 1.0e9);
		return false;
	}

	const bool bNeedsConfirmation = !bUserInitiated && !Settings->bBlenderAutoApproveDownload;
	if (bNeedsConfirmation && (FApp::IsUnattended() || !FSlateApplication::IsInitialized()))
	{
		OutError = TEXT("blender.install needs the user to confirm in the Unreal Editor, but this editor is unattended. Install Blender manually and call ")
				   TEXT("blender.set_path, or (CI only) enable Auto-Approve Blender Download.");
		return false;
	}

	// A job ended from outside (a client's task cancel) leaves its confirmation up: its buttons and its time-out
	// would otherwise act on the new job's notification and wait.
	if (bAwaitingConfirmation || ConfirmationItem.IsValid() || ConfirmationTicker.IsValid())
	{
		DismissConfirmation();
		bAwaitingConfirmation = false;
	}
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("blender"), TEXT("install"));
	CurrentJobId = JobId;
	OutReply = MakeShared<FJsonObject>();
	OutReply->SetStringField(TEXT("job_id"), JobId);
	OutReply->SetStringField(TEXT("version"), Row.Version);
	OutReply->SetNumberField(TEXT("size_mb"), static_cast<double>(GetSizeMb(Row.SizeBytes)));
	OutReply->SetStringField(TEXT("url"), Row.Url);
	OutReply->SetStringField(TEXT("destination"), GetPinnedInstallDir(Row));
	OutReply->SetStringField(TEXT("poll_hint"), TEXT("dravik_get_async_job(job_id) every 5-10 s; the download is ~5 min on a fast line"));
	if (bNeedsConfirmation)
	{
		OutReply->SetStringField(TEXT("status"), TEXT("awaiting_user_confirmation"));
		OutReply->SetStringField(TEXT("message"), TEXT("Nothing is downloaded yet. Ask the user to click Download in the Unreal Editor notification ")
												  TEXT("(bottom-right). Cancel or 10 min without a click fails the job."));
		ShowConfirmation(JobId, Row);
	}
	else
	{
		OutReply->SetStringField(TEXT("status"), TEXT("downloading"));
		StartDownload(JobId, Row);
	}
	return true;
}

void FBlenderDownloader::ShowConfirmation(const FString& JobId, const FBlenderPinnedBuild& Row)
{
	bAwaitingConfirmation = true;
	FTessaronAsyncJobRegistry::Get().UpdateProgress(
		JobId, -1.0f, TEXT("awaiting_user_confirmation: waiting for the user to click Download in the Unreal Editor notification"));

	FNotificationInfo Info(FText::Format(LOCTEXT("ConfirmTitle", "Download Blender {0} LTS?"), FText::FromString(Row.Version)));
	// The host of the row actually downloaded, so a manifest pointing elsewhere is visible to the user.
	const FText Body = FText::Format(LOCTEXT("ConfirmBody", "An AI agent asked Dravik to download Blender {0} (~{1} MB) from {3} into {2}. Blender is free software (GPL); it runs as a separate program."),
		FText::FromString(Row.Version), FText::AsNumber(GetSizeMb(Row.SizeBytes)), FText::FromString(GetPinnedInstallDir(Row)),
		FText::FromString(FGenericPlatformHttp::GetUrlDomain(Row.Url)));
	Info.SubText = Body;
	Info.WidthOverride = 480.0f;
	Info.bFireAndForget = false;
	// Its own key: "Download" already names the Tools-menu entry "Download Blender LTS…" in this namespace.
	Info.ButtonDetails.Add(FNotificationButtonInfo(LOCTEXT("ConfirmDownload", "Download"), FText::GetEmpty(),
		FSimpleDelegate::CreateLambda([JobId, Row]() {
			FBlenderDownloader& Self = FBlenderDownloader::Get();
			// A fading question of an earlier job: the notification and wait held now belong to another.
			if (!Self.CurrentJobId.Equals(JobId, ESearchCase::IgnoreCase))
			{
				return;
			}
			Self.DismissConfirmation();
			FTessaronAsyncJob Job;
			if (Self.bAwaitingConfirmation && FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job) && !FTessaronAsyncJobRegistry::IsTerminal(Job.Status))
			{
				Self.StartDownload(JobId, Row);
			}
		}),
		SNotificationItem::CS_None));
	Info.ButtonDetails.Add(FNotificationButtonInfo(LOCTEXT("Cancel", "Cancel"), FText::GetEmpty(),
		FSimpleDelegate::CreateLambda([JobId]() {
			FBlenderDownloader& Self = FBlenderDownloader::Get();
			if (!Self.CurrentJobId.Equals(JobId, ESearchCase::IgnoreCase))
			{
				return;
			}
			Self.DismissConfirmation();
			if (Self.bAwaitingConfirmation)
			{
				Self.FailInstall(JobId, TEXT("user_declined: the user clicked Cancel in the Unreal Editor. Do not retry unless they ask."));
			}
		}),
		SNotificationItem::CS_None));
	ConfirmationItem = FSlateNotificationManager::Get().AddNotification(Info);
	ConfirmationTicker = FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateLambda([JobId](float) {
		FBlenderDownloader::Get().OnConfirmationTimeout(JobId);
		return false;
	}), static_cast<float>(ConfirmationTimeoutSeconds));
}

void FBlenderDownloader::OnConfirmationTimeout(FString JobId)
{
	if (bAwaitingConfirmation && CurrentJobId.Equals(JobId, ESearchCase::IgnoreCase))
	{
		DismissConfirmation();
		FailInstall(JobId, TEXT("confirmation_timeout: nobody clicked Download within 10 minutes."));
	}
	// The entry ends itself by returning false; removing it from inside its own run is not needed.
	ConfirmationTicker.Reset();
}

void FBlenderDownloader::DismissConfirmation()
{
	BlenderDownloaderLocal::DismissItem(ConfirmationItem.Pin());
	ConfirmationItem.Reset();
	if (ConfirmationTicker.IsValid())
	{
		FTSTicker::RemoveTicker(ConfirmationTicker);
		ConfirmationTicker.Reset();
	}
}

void FBlenderDownloader::StartDownload(const FString& JobId, const FBlenderPinnedBuild& Row)
{
	bAwaitingConfirmation = false;
	LastProgressSeconds = 0.0;
	const FString ArchivePath = GetArchivePath(Row);
	IFileManager::Get().MakeDirectory(*FPaths::GetPath(ArchivePath), true);
	IFileManager::Get().Delete(*ArchivePath, false, true, true);

	ArchiveWriter = MakeShareable(IFileManager::Get().CreateFileWriter(*ArchivePath));
	if (!ArchiveWriter.IsValid())
	{
		FailInstall(JobId, FString::Printf(TEXT("cannot write %s"), *ArchivePath));
		return;
	}
	FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.01f, FString::Printf(TEXT("downloading %s"), *Row.Url));

	Request = FHttpModule::Get().CreateRequest();
	Request->SetURL(Row.Url);
	Request->SetVerb(TEXT("GET"));
	Request->SetTimeout(RequestTimeoutSeconds);
	Request->SetActivityTimeout(ActivityTimeoutSeconds);
	const bool bStreamAccepted = Request->SetResponseBodyReceiveStream(ArchiveWriter.ToSharedRef());
	const int64 SizeBytes = Row.SizeBytes;
	Request->OnRequestProgress64().BindLambda([JobId, SizeBytes](FHttpRequestPtr InRequest, uint64 BytesSent, uint64 BytesReceived) {
		FBlenderDownloader::Get().OnDownloadProgress(InRequest, BytesSent, BytesReceived, JobId, SizeBytes);
	});
	Request->OnProcessRequestComplete().BindLambda(
		[JobId, Row, ArchivePath, bStreamAccepted](FHttpRequestPtr InRequest, FHttpResponsePtr Response, bool bSucceeded) {
			FBlenderDownloader::Get().OnDownloadComplete(InRequest, Response, bSucceeded, JobId, Row, ArchivePath, bStreamAccepted);
		});
	if (!Request->ProcessRequest())
	{
		Request.Reset();
		ArchiveWriter.Reset();
		FailInstall(JobId, TEXT("could not start the HTTP request"));
	}
}

void FBlenderDownloader::OnDownloadProgress(FHttpRequestPtr /*InRequest*/, uint64 /*BytesSent*/, uint64 BytesReceived, FString JobId, int64 SizeBytes)
{
	const double Now = FPlatformTime::Seconds();
	// The first report goes through at once, then at most one a second.
	if (LastProgressSeconds > 0.0 && Now >= LastProgressSeconds && Now - LastProgressSeconds < 1.0)
	{
		return;
	}
	LastProgressSeconds = Now;
	const double Fraction = SizeBytes > 0 ? FMath::Min(1.0, static_cast<double>(BytesReceived) / static_cast<double>(SizeBytes)) : 0.0;
	FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, static_cast<float>(0.02 + 0.78 * Fraction),
		FString::Printf(TEXT("downloading %.0f / %.0f MB"), static_cast<double>(BytesReceived) / BlenderDownloaderLocal::BytesPerMb,
			static_cast<double>(SizeBytes) / BlenderDownloaderLocal::BytesPerMb));
}

void FBlenderDownloader::OnDownloadComplete(FHttpRequestPtr /*InRequest*/, FHttpResponsePtr Response, bool bSucceeded, FString JobId,
	FBlenderPinnedBuild Row, FString ArchivePath, bool bStreamAccepted)
{
	bool bWritten = true;
	if (ArchiveWriter.IsValid())
	{
		if (!bStreamAccepted && Response.IsValid())
		{
			const TArray<uint8>& Content = Response->GetContent();
			ArchiveWriter->Serialize(const_cast<uint8*>(Content.GetData()), Content.Num());
		}
		// A write that failed (a full disk) shows here; such an archive must not reach the digest as if whole.
		bWritten = ArchiveWriter->Close();
	}
	ArchiveWriter.Reset();
	Request.Reset();
	const int32 Status = Response.IsValid() ? Response->GetResponseCode() : 0;
	if (bSucceeded && Status == 200 && bWritten)
	{
		FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.82f, TEXT("verifying sha256"));
		FBlenderArchiveUnpacker::BeginVerifying(Row.Version);
		Async(EAsyncExecution::Thread, [JobId, Row, ArchivePath]() { FBlenderDownloader::VerifyAndUnpack(JobId, Row, ArchivePath); });
		return;
	}
	IFileManager::Get().Delete(*ArchivePath, false, true, true);
	if (bSucceeded && Status == 200)
	{
		FailInstall(JobId, FString::Printf(TEXT("could not write %s"), *ArchivePath));
		return;
	}
	FailInstall(JobId, FString::Printf(TEXT("download failed (HTTP %d) from %s"), Status, *Row.Url));
}

void FBlenderDownloader::FinishInstall(const FBlenderInstallOutcome& Outcome)
{
	if (!Outcome.bOk)
	{
		FailInstall(Outcome.JobId, TEXT("install failed: ") + Outcome.Error);
		return;
	}
	FBlenderLocator::InvalidateCache();
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("executable"), Outcome.Install.Executable);
	Result->SetStringField(TEXT("version"), Outcome.Install.Version);
	Result->SetStringField(TEXT("source"), TEXT("cache"));
	FTessaronAsyncJobRegistry::Get().CompleteJob(Outcome.JobId, Result);
	if (CurrentJobId.Equals(Outcome.JobId, ESearchCase::IgnoreCase))
	{
		CurrentJobId.Reset();
	}
	FNotificationInfo Info(FText::Format(LOCTEXT("Installed", "Blender {0} installed for Dravik"), FText::FromString(Outcome.Install.Version)));
	Info.ExpireDuration = BlenderDownloaderLocal::InstalledExpireSeconds;
	Info.bFireAndForget = true;
	FSlateNotificationManager::Get().AddNotification(Info);
	UE_LOG(LogTessaron, Log, TEXT("Dravik \u2014 Blender %s installed at %s"), *Outcome.Install.Version, *Outcome.Install.Executable);
}

void FBlenderDownloader::FailInstall(const FString& JobId, const FString& Message)
{
	FTessaronAsyncJobRegistry::Get().FailJob(JobId, Message);
	// A withdrawn job's verification may report after a new install began waiting for the user's click: its
	// failure must not end that wait.
	if (CurrentJobId.Equals(JobId, ESearchCase::IgnoreCase))
	{
		bAwaitingConfirmation = false;
		CurrentJobId.Reset();
	}
	UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 Blender install %s: %s"), *JobId, *Message);
}

void FBlenderDownloader::StopRequest()
{
	if (Request.IsValid())
	{
		Request->OnProcessRequestComplete().Unbind();
		Request->OnRequestProgress64().Unbind();
		Request->CancelRequest();
	}
	Request.Reset();
	if (ArchiveWriter.IsValid())
	{
		ArchiveWriter->Close();
	}
	ArchiveWriter.Reset();
}

bool FBlenderDownloader::CancelInstall(FString& OutJobId)
{
	OutJobId.Reset();
	if (!IsJobActive())
	{
		return false;
	}
	OutJobId = CurrentJobId;
	DismissConfirmation();
	StopRequest();
	FailInstall(OutJobId, TEXT("cancelled: blender.install {cancel:true} withdrew the request."));
	return true;
}

TSharedRef<FJsonObject> FBlenderDownloader::GetDownloadInfo() const
{
	TSharedRef<FJsonObject> Info = MakeShared<FJsonObject>();
	TOptional<FBlenderPinnedBuild> Row;
	FString Error;
	const bool bManifestOk = FindPinnedBuild(Row, Error);
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	const bool bAllowed = Settings && Settings->bBlenderAllowDownload;
	Info->SetBoolField(TEXT("download_available"), Row.IsSet() && bAllowed && !Row->Sha256.IsEmpty());
	Info->SetStringField(TEXT("platform"), GetBlenderPlatformKey());
	if (!bManifestOk)
	{
		Info->SetStringField(TEXT("note"), Error);
		return Info;
	}
	if (!Row.IsSet())
	{
		Info->SetStringField(TEXT("note"), TEXT("No official Blender build for this platform; install Blender manually and call blender.set_path."));
		return Info;
	}
	Info->SetStringField(TEXT("version"), Row->Version);
	Info->SetStringField(TEXT("url"), Row->Url);
	Info->SetNumberField(TEXT("size_mb"), static_cast<double>(GetSizeMb(Row->SizeBytes)));
	Info->SetStringField(TEXT("destination"), GetPinnedInstallDir(*Row));
	Info->SetStringField(TEXT("requires"), TEXT("user clicks Download in the Unreal Editor notification"));
	if (Row->Sha256.IsEmpty())
	{
		Info->SetStringField(TEXT("note"), FString::Printf(TEXT("No verified SHA-256 digest is pinned for this build; set %s to a manifest with one."),
			ManifestVariable));
	}
	return Info;
}

void FBlenderDownloader::Shutdown()
{
	FBlenderDownloader& Self = Get();
	Self.DismissConfirmation();
	Self.StopRequest();
}

#undef LOCTEXT_NAMESPACE
