/*
 * Runs two set-up steps in turn, the project's .mcp.json entry and then the agent skills, and
 * turns each step's result into a log line and, where needed, an on-screen notification. The
 * install work happens in the two Ensure calls; the code here only reads the result structs they
 * return. Each report logs before it notifies, so the outcome is still recorded when no
 * notification can be shown. No state is kept between the steps.
 */
#include "ClientSetup/TessaronClientSetup.h"

#include "Framework/Application/SlateApplication.h"
#include "Framework/Notifications/NotificationManager.h"
#include "Misc/App.h"
#include "TessaronLog.h"
#include "TessaronMcpConfigInstall.h"
#include "TessaronSkillInstall.h"
#include "Widgets/Notifications/SNotificationList.h"

#define LOCTEXT_NAMESPACE "Tessaron"

namespace TessaronClientSetupNotes
{
	void Notify(const FText& Text)
	{
		// The notification manager needs a running Slate application, so without one the text is
		// dropped here; callers must have logged it already.
		if (IsRunningCommandlet() || !FSlateApplication::IsInitialized())
		{
			return;
		}
		FNotificationInfo Info(Text);
		Info.ExpireDuration = 15.0f;
		FSlateNotificationManager::Get().AddNotification(Info);
	}

	// What the user is told about the .mcp.json outcome; empty for the ones that need nothing from them. Every
	// outcome that leaves the project without a working "dravik" entry is told: MCP clients would otherwise
	// just not find Dravik.
	FText McpOutcomeNotice(const TessaronMcpConfig::FInstallResult& Result)
	{
		using TessaronMcpConfig::EInstallOutcome;
		const FText Outcome = FText::FromString(TessaronMcpConfig::ToString(Result.Outcome));
		const FText Detail = FText::FromString(Result.Detail);
		const FText Path = FText::FromString(Result.ConfigPath);
		switch (Result.Outcome)
		{
		case EInstallOutcome::AlreadyPresentDiffers:
		case EInstallOutcome::ConfiguredProxyMissing:
		case EInstallOutcome::ParseFailed:
		case EInstallOutcome::NotAnObject:
		case EInstallOutcome::WriteFailed:
			return FText::Format(LOCTEXT("McpConfigNeedsUser", "Dravik: the project's .mcp.json was left as it is ({0}): {1}\n{2}"), Outcome, Detail, Path);
		case EInstallOutcome::ProxyBinaryMissing:
			return FText::Format(LOCTEXT("McpConfigNoProxy",
				"Dravik did not add its \"dravik\" entry to the project's .mcp.json ({0}): {1}. MCP clients will not find Dravik until the proxy is there.\n{2}"),
				Outcome, Detail, Path);
		// Detail is left out because for this outcome it only says "left untouched"; that makes
		// the path argument {1} here, not {2} as in the cases above.
		case EInstallOutcome::SpliceVerifyFailed:
			return FText::Format(LOCTEXT("McpConfigSpliceRefused",
				"Dravik could not add its \"dravik\" entry to the project's .mcp.json without changing the rest of it ({0}); the file was left as it is. See Output Log for why; add the entry by hand.\n{1}"),
				Outcome, Path);
		// An outcome without a case of its own gets an empty text, which ReportMcpConfig takes as
		// nothing to tell. A new enum value that the user must act on therefore needs a case
		// above.
		default:
			return FText::GetEmpty();
		}
	}

	void ReportMcpConfig(const TessaronMcpConfig::FInstallResult& Result)
	{
		// Whether this text is empty decides both the log level and the notification, so the two
		// cannot disagree.
		const FText Notice = McpOutcomeNotice(Result);
		if (!Notice.IsEmpty())
		{
			UE_LOG(LogTessaron, Warning, TEXT("Dravik .mcp.json: %s — %s (%s)"), TessaronMcpConfig::ToString(Result.Outcome), *Result.Detail, *Result.ConfigPath);
			Notify(Notice);
			return;
		}
		UE_LOG(LogTessaron, Log, TEXT("Dravik .mcp.json: %s — %s (%s)"), TessaronMcpConfig::ToString(Result.Outcome), *Result.Detail, *Result.ConfigPath);
	}

	void ReportSkills(const TessaronSkillInstall::FInstallResult& Result)
	{
		using TessaronSkillInstall::EInstallOutcome;
		const bool bFailed = Result.Outcome == EInstallOutcome::Failed || Result.Outcome == EInstallOutcome::PartiallyFailed;
		FString Line = FString::Printf(TEXT("Dravik skills: %s — installed %d, updated %d, up to date %d"),
			TessaronSkillInstall::ToString(Result.Outcome), Result.NumInstalled, Result.NumUpdated, Result.NumUpToDate);
		if (Result.OverwrittenSkills.Num() > 0)
		{
			Line += TEXT("; replaced hand-edited: ") + FString::Join(Result.OverwrittenSkills, TEXT(", "));
		}
		if (!Result.Detail.IsEmpty())
		{
			Line += TEXT("; ") + Result.Detail;
		}
		if (bFailed)
		{
			UE_LOG(LogTessaron, Warning, TEXT("%s"), *Line);
		}
		else
		{
			UE_LOG(LogTessaron, Log, TEXT("%s"), *Line);
		}
		// Checked apart from bFailed: a run that replaced edited skills and also failed on others
		// shows two notifications.
		if (Result.OverwrittenSkills.Num() > 0)
		{
			Notify(FText::Format(LOCTEXT("SkillsOverwritten", "Dravik replaced agent skills that were edited by hand: {0}"),
				FText::FromString(FString::Join(Result.OverwrittenSkills, TEXT(", ")))));
		}
		if (bFailed)
		{
			// Copied because Result is const; the failed sinks are listed after the failed skills.
			TArray<FString> What = Result.FailedSkills;
			What.Append(Result.FailedSinks);
			Notify(FText::Format(LOCTEXT("SkillsFailed", "Dravik could not install agent skills ({0}): {1}\n{2}"),
				FText::FromString(TessaronSkillInstall::ToString(Result.Outcome)), FText::FromString(FString::Join(What, TEXT(", "))),
				FText::FromString(Result.Detail)));
		}
	}
}

namespace TessaronClientSetup
{
	void RunAtStartup()
	{
		// The entry is written and reported before the skill install starts, and a failure here
		// does not stop the next line.
		TessaronClientSetupNotes::ReportMcpConfig(TessaronMcpConfig::EnsureDravikEntry());
		TessaronClientSetupNotes::ReportSkills(TessaronSkillInstall::EnsureSkillsInstalled());
	}
}

#undef LOCTEXT_NAMESPACE
