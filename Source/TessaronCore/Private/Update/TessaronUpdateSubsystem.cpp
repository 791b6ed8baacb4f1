#include "TessaronUpdateSubsystem.h"

#include "Dom/JsonObject.h"
#include "Editor.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "HttpModule.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Misc/CoreDelegates.h"
#include "Misc/EngineVersion.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "TessaronJsonUtils.h"
#include "TessaronLog.h"
#include "TessaronSettings.h"
#include "Instance/TessaronSharedFiles.h"
#include "TessaronVersion.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/WeakObjectPtrTemplates.h"
#include "Update/TessaronUpdateDigest.h"
#include "Update/TessaronUpdateNotify.h"

#define LOCTEXT_NAMESPACE "Tessaron"

namespace TessaronUpdateSubsystemCheck
{
	// The maker's release server. Empty in this build: checks answer with the no-server toast. Tests and
	// demos point it at a loopback fake with DRAVIK_RELEASE_SERVER_URL; no setting or ini repoints it.
	constexpr const TCHAR* CompiledReleaseServerUrl = TEXT("");
	constexpr float FirstCheckDelaySeconds = 5.0f;
	constexpr float PeriodicCheckSeconds = 3600.0f;
	constexpr float ToastSeconds = 8.0f;

	void UserToast(bool bUserInitiated, const FText& Text)
	{
		if (bUserInitiated)
		{
			TessaronUpdateNotify::ShowUpdateToast(Text, ToastSeconds);
		}
	}

	void ServerErrorToast(bool bUserInitiated)
	{
		UserToast(bUserInitiated, LOCTEXT("UpdateServerError", "The Dravik release server sent an unexpected answer. See Output Log."));
	}

	// A release member read as text: a number is taken as its text.
	FString ReadText(const TSharedPtr<FJsonObject>& Object, const TCHAR* Key)
	{
		FString Text;
		Object->TryGetStringField(Key, Text);
		return Text;
	}

	// The leading decimal integer of a version piece: white space and a sign allowed, 0 without digits.
	int32 LeadingInteger(const FString& Piece)
	{
		int32 Index = 0;
		while (Index < Piece.Len() && FChar::IsWhitespace(Piece[Index]))
		{
			++Index;
		}
		bool bNegative = false;
		if (Index < Piece.Len() && (Piece[Index] == TEXT('+') || Piece[Index] == TEXT('-')))
		{
			bNegative = Piece[Index] == TEXT('-');
			++Index;
		}
		int64 Value = 0;
		while (Index < Piece.Len() && FChar::IsDigit(Piece[Index]))
		{
			Value = FMath::Min<int64>(Value * 10 + (Piece[Index] - TEXT('0')), MAX_int32);
			++Index;
		}
		return static_cast<int32>(bNegative ? -Value : Value);
	}
}

UTessaronUpdateSubsystem* UTessaronUpdateSubsystem::Get()
{
	return GEditor != nullptr ? GEditor->GetEditorSubsystem<UTessaronUpdateSubsystem>() : nullptr;
}

void UTessaronUpdateSubsystem::Initialize(FSubsystemCollectionBase& Collection)
{
	UEditorSubsystem::Initialize(Collection);
	LoadState();
	VerifyPendingUpdate();

	TWeakObjectPtr<UTessaronUpdateSubsystem> WeakThis(this);
	FirstCheckTicker = FTSTicker::GetCoreTicker().AddTicker(TEXT("TessaronUpdateFirstCheck"), TessaronUpdateSubsystemCheck::FirstCheckDelaySeconds,
		[WeakThis](float)
		{
			if (UTessaronUpdateSubsystem* Self = WeakThis.Get())
			{
				Self->MaybeCheckForUpdate();
			}
			return false;
		});
	PeriodicCheckTicker = FTSTicker::GetCoreTicker().AddTicker(TEXT("TessaronUpdatePeriodicCheck"), TessaronUpdateSubsystemCheck::PeriodicCheckSeconds,
		[WeakThis](float)
		{
			if (UTessaronUpdateSubsystem* Self = WeakThis.Get())
			{
				Self->MaybeCheckForUpdate();
			}
			return true;
		});
}

void UTessaronUpdateSubsystem::Deinitialize()
{
	FTSTicker::RemoveTicker(FirstCheckTicker);
	FTSTicker::RemoveTicker(PeriodicCheckTicker);
	FirstCheckTicker.Reset();
	PeriodicCheckTicker.Reset();
	for (const FTSTicker::FDelegateHandle& Notice : NoticeTickers)
	{
		FTSTicker::RemoveTicker(Notice);
	}
	NoticeTickers.Empty();
	OnPreExit();
	if (PreExitHandle.IsValid())
	{
		FCoreDelegates::OnPreExit.Remove(PreExitHandle);
		PreExitHandle.Reset();
	}
	UEditorSubsystem::Deinitialize();
}

FString UTessaronUpdateSubsystem::GetTessaronSavedDir()
{
	return FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("Tessaron")));
}

FString UTessaronUpdateSubsystem::GetVersionFilePath()
{
	return FPaths::Combine(GetTessaronSavedDir(), TEXT("version.json"));
}

FString UTessaronUpdateSubsystem::GetStagingPath()
{
	return FPaths::Combine(GetTessaronSavedDir(), TEXT("Staging"));
}

FString UTessaronUpdateSubsystem::GetSwapResultPath()
{
	return FPaths::Combine(GetTessaronSavedDir(), TEXT("swap_result.txt"));
}

FString UTessaronUpdateSubsystem::GetUpdateZipPath()
{
	return FPaths::Combine(GetTessaronSavedDir(), TEXT("update.zip"));
}

void UTessaronUpdateSubsystem::LoadState()
{
	VersionInfo = FTessaronVersionInfo();
	VersionInfo.Current = Tessaron::PluginVersion;
	FString Text;
	if (!TessaronSharedFiles::LoadSharedFileToString(Text, GetVersionFilePath()))
	{
		return;
	}
	const TSharedPtr<FJsonObject> Object = FTessaronJsonUtils::Parse(Text);
	if (!Object.IsValid())
	{
		return;
	}
	Object->TryGetStringField(TEXT("pending"), VersionInfo.Pending);
	Object->TryGetBoolField(TEXT("staging"), VersionInfo.bStaging);
	FString Time;
	FDateTime Parsed;
	if (Object->TryGetStringField(TEXT("last_check_utc"), Time) && FDateTime::ParseIso8601(*Time, Parsed))
	{
		VersionInfo.LastCheckUtc = Parsed;
	}
	if (Object->TryGetStringField(TEXT("swap_launched_utc"), Time) && FDateTime::ParseIso8601(*Time, Parsed))
	{
		VersionInfo.SwapLaunchedUtc = Parsed;
	}
}

void UTessaronUpdateSubsystem::SaveState() const
{
	TSharedRef<FJsonObject> Object = MakeShared<FJsonObject>();
	Object->SetStringField(TEXT("current"), VersionInfo.Current);
	if (VersionInfo.Pending.IsEmpty())
	{
		Object->SetField(TEXT("pending"), MakeShared<FJsonValueNull>());
	}
	else
	{
		Object->SetStringField(TEXT("pending"), VersionInfo.Pending);
	}
	Object->SetBoolField(TEXT("staging"), VersionInfo.bStaging);
	if (VersionInfo.LastCheckUtc.GetTicks() != 0)
	{
		Object->SetStringField(TEXT("last_check_utc"), VersionInfo.LastCheckUtc.ToIso8601());
	}
	if (VersionInfo.SwapLaunchedUtc.GetTicks() != 0)
	{
		Object->SetStringField(TEXT("swap_launched_utc"), VersionInfo.SwapLaunchedUtc.ToIso8601());
	}
	FString Text;
	TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Text);
	FJsonSerializer::Serialize(Object, Writer);
	IFileManager::Get().MakeDirectory(*GetTessaronSavedDir(), true);
	// Every editor of the project reads this file: a reader sees the old state or the new one.
	TessaronSharedFiles::SaveStringAtomically(Text, GetVersionFilePath());
}

FString UTessaronUpdateSubsystem::GetUpdateServerUrl()
{
	const FString Override = FPlatformMisc::GetEnvironmentVariable(TEXT("DRAVIK_RELEASE_SERVER_URL")).TrimStartAndEnd();
	if (!Override.IsEmpty())
	{
		return Override;
	}
	return FString(TessaronUpdateSubsystemCheck::CompiledReleaseServerUrl).TrimStartAndEnd();
}

FString UTessaronUpdateSubsystem::BuildReleasesUrl()
{
	FString Base = GetUpdateServerUrl();
	if (Base.IsEmpty())
	{
		return FString();
	}
	if (Base.Contains(TEXT("dravik/v1/releases"), ESearchCase::IgnoreCase))
	{
		return Base;
	}
	while (Base.EndsWith(TEXT("/")))
	{
		Base.LeftChopInline(1);
	}
	return Base + TEXT("/wp-json/") + TEXT("dravik/v1/releases");
}

FString UTessaronUpdateSubsystem::GetPlatformToken()
{
	return TEXT("Win64");
}

FString UTessaronUpdateSubsystem::GetEngineVersionToken()
{
	return FString::Printf(TEXT("%u.%u"), (uint32)FEngineVersion::Current().GetMajor(), (uint32)FEngineVersion::Current().GetMinor());
}

int32 UTessaronUpdateSubsystem::CompareVersions(const FString& A, const FString& B)
{
	auto Parts = [](const FString& Version)
	{
		TArray<FString> Pieces;
		Version.ParseIntoArray(Pieces, TEXT("."), true);
		int32 Numbers[3] = {0, 0, 0};
		for (int32 Index = 0; Index < 3 && Index < Pieces.Num(); ++Index)
		{
			Numbers[Index] = TessaronUpdateSubsystemCheck::LeadingInteger(Pieces[Index]);
		}
		return TArray<int32>{Numbers[0], Numbers[1], Numbers[2]};
	};
	const TArray<int32> PartsA = Parts(A);
	const TArray<int32> PartsB = Parts(B);
	for (int32 Index = 0; Index < 3; ++Index)
	{
		if (PartsA[Index] != PartsB[Index])
		{
			// Pieces come from the server and reach the int32 range: the difference could wrap.
			return static_cast<int32>(FMath::Clamp<int64>(int64(PartsB[Index]) - PartsA[Index], MIN_int32, MAX_int32));
		}
	}
	return 0;
}

bool UTessaronUpdateSubsystem::IsSafeReleaseVersion(const FString& Version)
{
	if (Version.IsEmpty() || Version.Len() > 64)
	{
		return false;
	}
	for (const TCHAR Char : Version)
	{
		const bool bAllowed = (Char >= TEXT('0') && Char <= TEXT('9')) || (Char >= TEXT('A') && Char <= TEXT('Z'))
			|| (Char >= TEXT('a') && Char <= TEXT('z')) || Char == TEXT('.') || Char == TEXT('+') || Char == TEXT('-');
		if (!bAllowed)
		{
			return false;
		}
	}
	return true;
}

void UTessaronUpdateSubsystem::MaybeCheckForUpdate()
{
	const UTessaronSettings* Settings = GetDefault<UTessaronSettings>();
	if (Settings == nullptr || !Settings->bAutoUpdateEnabled || BuildReleasesUrl().IsEmpty())
	{
		return;
	}
	const int64 Hours = FMath::Max<int64>(Settings->UpdateCheckIntervalHours, 24);
	const FTimespan Interval(Hours * ETimespan::TicksPerHour);
	if (FDateTime::UtcNow() - VersionInfo.LastCheckUtc >= Interval)
	{
		CheckForUpdate(false);
	}
}

void UTessaronUpdateSubsystem::CheckForUpdate(bool bUserInitiated)
{
	if (bUserInitiated && !VersionInfo.Pending.IsEmpty() && !StagedContentRoot.IsEmpty())
	{
		TWeakObjectPtr<UTessaronUpdateSubsystem> WeakThis(this);
		TArray<TessaronUpdateNotify::FButton> Buttons;
		Buttons.Add({LOCTEXT("RestartNow", "Restart Now"), [WeakThis]()
			{
				if (UTessaronUpdateSubsystem* Self = WeakThis.Get())
				{
					Self->RestartToApplyUpdate();
				}
			}});
		Buttons.Add({LOCTEXT("Later", "Later"), nullptr});
		TessaronUpdateNotify::ShowUpdateButtonNotification(
			FText::Format(LOCTEXT("UpdateAlreadyStaged", "Dravik {0} is downloaded and ready to install"), FText::FromString(VersionInfo.Pending)),
			LOCTEXT("UpdateAlreadyStagedSub", "It installs when you close the editor, or restart now."), MoveTemp(Buttons));
		return;
	}

	const FString Url = BuildReleasesUrl();
	if (Url.IsEmpty())
	{
		UE_LOG(LogTessaron, Warning, TEXT("Update check skipped: this Dravik build was compiled without a release server."));
		TessaronUpdateSubsystemCheck::UserToast(bUserInitiated, LOCTEXT("UpdateNoServer", "This Dravik build has no release server to check for updates."));
		return;
	}

	const FString Platform = GetPlatformToken();
	const FString Engine = GetEngineVersionToken();
	const FString ServerBase = GetUpdateServerUrl();
	UE_LOG(LogTessaron, Log, TEXT("Checking %s for a Dravik update (%s, UE %s)..."), *Url, *Platform, *Engine);

	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
	Request->SetURL(Url);
	Request->SetVerb(TEXT("GET"));
	Request->SetHeader(TEXT("User-Agent"), FString::Printf(TEXT("Dravik-UE-Plugin/%s"), Tessaron::PluginVersion));
	Request->SetHeader(TEXT("Accept"), TEXT("application/json"));
	TWeakObjectPtr<UTessaronUpdateSubsystem> WeakThis(this);
	Request->OnProcessRequestComplete().BindLambda(
		[WeakThis, Platform, Engine, ServerBase, bUserInitiated](FHttpRequestPtr, FHttpResponsePtr Response, bool bConnected)
		{
			UTessaronUpdateSubsystem* Self = WeakThis.Get();
			if (Self == nullptr)
			{
				return;
			}
			const bool bAnswered = bConnected && Response.IsValid();
			Self->HandleReleaseList(bAnswered, bAnswered ? Response->GetResponseCode() : 0, bAnswered ? Response->GetContentAsString() : FString(),
				bUserInitiated, Platform, Engine, ServerBase);
		});
	Request->ProcessRequest();
}

void UTessaronUpdateSubsystem::HandleReleaseList(bool bConnected, int32 Status, const FString& Body, bool bUserInitiated,
	const FString& Platform, const FString& Engine, const FString& ServerBase)
{
	using namespace TessaronUpdateSubsystemCheck;
	if (!bConnected)
	{
		UE_LOG(LogTessaron, Warning, TEXT("Could not reach the Dravik release server."));
		UserToast(bUserInitiated, LOCTEXT("UpdateUnreachable", "Could not reach the Dravik release server."));
		return;
	}

	VersionInfo.LastCheckUtc = FDateTime::UtcNow();
	SaveState();

	if (Status != 200)
	{
		UE_LOG(LogTessaron, Warning, TEXT("Release server returned HTTP %d"), Status);
		ServerErrorToast(bUserInitiated);
		return;
	}
	const TSharedPtr<FJsonObject> Root = FTessaronJsonUtils::Parse(Body);
	if (!Root.IsValid())
	{
		UE_LOG(LogTessaron, Warning, TEXT("Failed to parse the release server's JSON."));
		ServerErrorToast(bUserInitiated);
		return;
	}
	bool bDeclined = false;
	if (Root->TryGetBoolField(TEXT("error"), bDeclined) && bDeclined)
	{
		FString Reason;
		Root->TryGetStringField(TEXT("errorMsg"), Reason);
		UE_LOG(LogTessaron, Warning, TEXT("Release server declined the update check: %s"), Reason.IsEmpty() ? TEXT("(no reason given)") : *Reason);
		ServerErrorToast(bUserInitiated);
		return;
	}
	const TSharedPtr<FJsonObject>* Data = nullptr;
	if (!Root->TryGetObjectField(TEXT("data"), Data))
	{
		UE_LOG(LogTessaron, Warning, TEXT("Release server response has no 'data' object."));
		ServerErrorToast(bUserInitiated);
		return;
	}
	FString HashAlgo;
	(*Data)->TryGetStringField(TEXT("hash_algo"), HashAlgo);
	if (!HashAlgo.Equals(TEXT("sha256"), ESearchCase::IgnoreCase))
	{
		UE_LOG(LogTessaron, Warning, TEXT("Release server uses hash algorithm '%s'; this build can only verify sha256. Aborting update check."), *HashAlgo);
		ServerErrorToast(bUserInitiated);
		return;
	}
	const TSharedPtr<FJsonObject>* Releases = nullptr;
	if (!(*Data)->TryGetObjectField(TEXT("releases"), Releases))
	{
		UE_LOG(LogTessaron, Warning, TEXT("Release server response has no 'releases' object."));
		ServerErrorToast(bUserInitiated);
		return;
	}
	const FText NoBuild = FText::Format(LOCTEXT("UpdateNoBuild", "The release server has no Dravik build for {0} / UE {1}."),
		FText::FromString(Platform), FText::FromString(Engine));
	const TArray<TSharedPtr<FJsonValue>>* Builds = nullptr;
	if (!(*Releases)->TryGetArrayField(Platform, Builds))
	{
		UE_LOG(LogTessaron, Log, TEXT("Release server lists no builds for %s."), *Platform);
		UserToast(bUserInitiated, NoBuild);
		return;
	}
	TSharedPtr<FJsonObject> Release;
	for (const TSharedPtr<FJsonValue>& Entry : *Builds)
	{
		const TSharedPtr<FJsonObject>* Candidate = nullptr;
		if (!Entry.IsValid() || !Entry->TryGetObject(Candidate))
		{
			continue;
		}
		FString EntryEngine;
		(*Candidate)->TryGetStringField(TEXT("engine"), EntryEngine);
		if (EntryEngine.Equals(Engine, ESearchCase::IgnoreCase))
		{
			Release = *Candidate;
			break;
		}
	}
	const FString Version = Release.IsValid() ? ReadText(Release, TEXT("version")) : FString();
	const FString Url = Release.IsValid() ? ReadText(Release, TEXT("url")) : FString();
	if (Version.IsEmpty() || Url.IsEmpty())
	{
		UE_LOG(LogTessaron, Log, TEXT("Release server lists no %s build for UE %s."), *Platform, *Engine);
		UserToast(bUserInitiated, NoBuild);
		return;
	}
	// The version reaches file names and the swap scripts: anything but a plain version text is refused.
	if (!IsSafeReleaseVersion(Version))
	{
		UE_LOG(LogTessaron, Error, TEXT("Release server offers a build with an unusable version '%s' — not offering it."), *Version.Left(80));
		ServerErrorToast(bUserInitiated);
		return;
	}

	UE_LOG(LogTessaron, Log, TEXT("Current: %s, Latest for %s / UE %s: %s"), *VersionInfo.Current, *Platform, *Engine, *Version);
	if (CompareVersions(VersionInfo.Current, Version) <= 0)
	{
		UE_LOG(LogTessaron, Log, TEXT("Dravik is up to date"));
		UserToast(bUserInitiated, FText::Format(LOCTEXT("UpdateUpToDate", "Dravik is up to date ({0})."), FText::FromString(VersionInfo.Current)));
		return;
	}

	const FString Digest = ReadText(Release, TEXT("sha256")).TrimStartAndEnd();
	if (!TessaronUpdateDigest::IsSha256Hex(Digest))
	{
		UE_LOG(LogTessaron, Error, TEXT("Release %s has no usable sha256 ('%s') — refusing to offer an unverifiable update."), *Version, *Digest);
		ServerErrorToast(bUserInitiated);
		return;
	}
	ExpectedSha256 = Digest.ToLower();

	FString Notes;
	const TSharedPtr<FJsonObject>* Changelogs = nullptr;
	if (!(*Data)->TryGetObjectField(TEXT("changelogs"), Changelogs) || !(*Changelogs)->TryGetStringField(Version, Notes)
		|| !(*Changelogs)->HasTypedField<EJson::String>(Version) || Notes.IsEmpty())
	{
		const FString Size = ReadText(Release, TEXT("size"));
		Notes = FString::Printf(TEXT("Dravik %s for %s, Unreal Engine %s%s.\n\nNo release notes were published for this version. See %s for details."),
			*Version, *Platform, *Engine, Size.IsEmpty() ? TEXT("") : *FString::Printf(TEXT(" (%s)"), *Size), *ServerBase);
	}
	ShowUpdateNotification(Version, Url, Notes);
}

void UTessaronUpdateSubsystem::ShowUpdateNotification(const FString& Version, const FString& Url, const FString& Notes)
{
	UE_LOG(LogTessaron, Log, TEXT("===== Tessaron %s Release Notes ====="), *Version);
	TArray<FString> Lines;
	Notes.ParseIntoArrayLines(Lines, true);
	for (const FString& Line : Lines)
	{
		UE_LOG(LogTessaron, Log, TEXT("  %s"), *Line);
	}
	UE_LOG(LogTessaron, Log, TEXT("====================================="));
	ShowUpdateDialog(Version, Url, Notes);
}

#undef LOCTEXT_NAMESPACE
