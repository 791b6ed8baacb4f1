#include "TessaronClientSetup.h"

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
		if (IsRunningCommandlet() || !FSlateApplication::IsInitialized())
		{
			return;
		}
		FNotificationInfo Info(Text);
		Info.ExpireDuration = 15.0f;
		FSlateNotificationManager::Get().AddNotification(Info);
	}

	bool McpOutcomeNeedsUser(TessaronMcpConfig::EInstallOutcome Outcome)
	{
		using TessaronMcpConfig::EInstallOutcome;
		return Outcome == EInstallOutcome::AlreadyPresentDiffers || Outcome == EInstallOutcome::ConfiguredProxyMissing
			|| Outcome == EInstallOutcome::ParseFailed || Outcome == EInstallOutcome::NotAnObject || Outcome == EInstallOutcome::WriteFailed;
	}

	void ReportMcpConfig(const TessaronMcpConfig::FInstallResult& Result)
	{
		const bool bNeedsUser = McpOutcomeNeedsUser(Result.Outcome);
		if (bNeedsUser)
		{
			UE_LOG(LogTessaron, Warning, TEXT("Dravik .mcp.json: %s — %s (%s)"), TessaronMcpConfig::ToString(Result.Outcome), *Result.Detail, *Result.ConfigPath);
			Notify(FText::Format(LOCTEXT("McpConfigNeedsUser", "Dravik: the project's .mcp.json was left as it is ({0}): {1}\n{2}"),
				FText::FromString(TessaronMcpConfig::ToString(Result.Outcome)), FText::FromString(Result.Detail), FText::FromString(Result.ConfigPath)));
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
		if (Result.OverwrittenSkills.Num() > 0)
		{
			Notify(FText::Format(LOCTEXT("SkillsOverwritten", "Dravik replaced agent skills that were edited by hand: {0}"),
				FText::FromString(FString::Join(Result.OverwrittenSkills, TEXT(", ")))));
		}
		if (bFailed)
		{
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
		TessaronClientSetupNotes::ReportMcpConfig(TessaronMcpConfig::EnsureDravikEntry());
		TessaronClientSetupNotes::ReportSkills(TessaronSkillInstall::EnsureSkillsInstalled());
	}
}

#undef LOCTEXT_NAMESPACE
