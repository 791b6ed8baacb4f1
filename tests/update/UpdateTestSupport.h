// Shared helpers of the update and telemetry tests: a scratch project with its Saved folder and user folder,
// the editor started with its subsystems, the virtual clock, and access to the subsystems' private state.
#pragma once

#include "Editor.h"
#include "Framework/Application/SlateApplication.h"
#include "HAL/PlatformMisc.h"
#include "ImportTestSupport.h"
#include "LoopbackFileServer.h"
#include "Misc/DateTime.h"
#include "StandIn/Clock.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/GameThread.h"
#include "StandIn/Globals.h"
#include "StandIn/LogCapture.h"
#include "StandIn/Notifications.h"
#include "StandIn/ProcessLaunches.h"
#include "StandIn/Project.h"
#include "StandIn/SavePrompt.h"
#include "StandIn/StringInterop.h"
#include "TessaronSettings.h"
#include "TessaronTelemetrySubsystem.h"
#include "TessaronUpdateSubsystem.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

class FTessaronUpdateSubsystemTestAccess
{
public:
	static FTessaronVersionInfo& Info(UTessaronUpdateSubsystem& Subsystem) { return Subsystem.VersionInfo; }
	static FString& StagedRoot(UTessaronUpdateSubsystem& Subsystem) { return Subsystem.StagedContentRoot; }
	static FString& Expected(UTessaronUpdateSubsystem& Subsystem) { return Subsystem.ExpectedSha256; }
	static bool& RelaunchAfterSwap(UTessaronUpdateSubsystem& Subsystem) { return Subsystem.bRelaunchAfterSwap; }
	static void Save(UTessaronUpdateSubsystem& Subsystem) { Subsystem.SaveState(); }
	static void Load(UTessaronUpdateSubsystem& Subsystem) { Subsystem.LoadState(); }
	static void Verify(UTessaronUpdateSubsystem& Subsystem) { Subsystem.VerifyPendingUpdate(); }
	static void PreExit(UTessaronUpdateSubsystem& Subsystem) { Subsystem.OnPreExit(); }
	static void Discard(UTessaronUpdateSubsystem& Subsystem) { Subsystem.DiscardStagedUpdate(); }
	static FString FindRoot() { return UTessaronUpdateSubsystem::FindStagedContentRoot(); }
	// What staging a verified download of Version writes down, for the staging area as it is now.
	static void RecordVerified(const FString& Version)
	{
		UTessaronUpdateSubsystem::RecordVerifiedStaging(Version, FString::ChrN(64, TEXT('a')), FindRoot());
	}
	static FDelegateHandle PreExitHandle(UTessaronUpdateSubsystem& Subsystem) { return Subsystem.PreExitHandle; }
};

class FTessaronTelemetryTestAccess
{
public:
	static FString& Token(UTessaronTelemetrySubsystem& Subsystem) { return Subsystem.InstallToken; }
	static bool& Registering(UTessaronTelemetrySubsystem& Subsystem) { return Subsystem.bRegistering; }
	static TSharedPtr<FJsonObject> Batch(const UTessaronTelemetrySubsystem& Subsystem, const TArray<FTessaronTelemetryEvent>& Events)
	{
		return Subsystem.BuildBatchJson(Events);
	}
};

namespace UpdateTest
{
	using ImportTest::ReadText;
	using ImportTest::Str;
	using ImportTest::Utf8;
	using ImportTest::WriteText;

	inline void SetEnv(const char* Name, const std::string& Value)
	{
		if (Value.empty())
		{
			unsetenv(Name);
		}
		else
		{
			setenv(Name, Value.c_str(), 1);
		}
	}

	// Pumps the game thread until Done holds (a failure after 20 s of real time).
	template <typename FPredicate>
	bool PumpUntil(FPredicate Done)
	{
		const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (std::chrono::steady_clock::now() < Limit)
		{
			StandIn::WaitForGameThreadWork(0.01);
			StandIn::PumpGameThread();
			if (Done())
			{
				return true;
			}
		}
		return false;
	}

	// A scratch project (Saved/Tessaron lives in it), a scratch user folder, the virtual clock and a reset
	// Slate and notification state. The editor is started by the test, so it can seed files first.
	class FUpdateFixture : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			Root = Scratch.Root;
			std::filesystem::create_directories(Root / "Project");
			WriteText(Root / "Project" / "Proj.uproject", "{\"FileVersion\":3}");
			SavedProject = StandIn::FromUtf8((Root / "Project" / "Proj.uproject").string());
			StandIn::SetProjectFile(SavedProject);
			SetEnv("LOCALAPPDATA", (Root / "User").string());
			SetEnv("DRAVIK_RELEASE_SERVER_URL", "");
			SetEnv("DRAVIK_DISABLE_TELEMETRY", "");
			StandIn::UseVirtualClock();
			StandIn::ResetNotifications();
			StandIn::ResetSlateApplication();
			StandIn::ResetRecordedProcLaunches();
			StandIn::ResetSavePrompt();
			StandIn::ResetEngineExitRequest();
			Settings = GetMutableDefault<UTessaronSettings>();
			SavedAutoUpdate = Settings->bAutoUpdateEnabled;
			SavedInterval = Settings->UpdateCheckIntervalHours;
			SavedTelemetry = Settings->bTelemetryEnabled;
		}

		void TearDown() override
		{
			StandIn::StopEditorEngine();
			Settings->bAutoUpdateEnabled = SavedAutoUpdate;
			Settings->UpdateCheckIntervalHours = SavedInterval;
			Settings->bTelemetryEnabled = SavedTelemetry;
			SetEnv("DRAVIK_RELEASE_SERVER_URL", "");
			SetEnv("DRAVIK_DISABLE_TELEMETRY", "");
			StandIn::ResetNotifications();
			StandIn::ResetSlateApplication();
			StandIn::ResetEngineExitRequest();
			StandIn::UseRealClock();
		}

		std::filesystem::path TessaronDir() const { return Root / "Project" / "Saved" / "Tessaron"; }
		// The per-user record of what this editor verified and staged.
		std::filesystem::path StagingRecords() const { return Root / "User" / "Dravik" / "updates"; }

		UTessaronUpdateSubsystem& StartEditor()
		{
			StandIn::StartEditorEngine();
			UTessaronUpdateSubsystem* Updates = UTessaronUpdateSubsystem::Get();
			EXPECT_NE(Updates, nullptr);
			return *Updates;
		}

		// Texts of the notifications shown so far.
		static std::vector<std::string> NotificationTexts()
		{
			std::vector<std::string> Texts;
			for (const StandIn::FRecordedNotification& Notification : StandIn::GetNotifications())
			{
				Texts.push_back(Utf8(Notification.GetText()));
			}
			return Texts;
		}

		// The last notification shown is the plain toast Text that goes after Seconds: normal font, no throbber,
		// no success or failure icon.
		static void ExpectLastToast(const std::string& Text, float Seconds)
		{
			const TArray<StandIn::FRecordedNotification> Shown = StandIn::GetNotifications();
			ASSERT_FALSE(Shown.IsEmpty());
			const FNotificationInfo& Info = Shown.Last().Info;
			EXPECT_EQ(Utf8(Shown.Last().GetText()), Text);
			EXPECT_FLOAT_EQ(Info.ExpireDuration, Seconds) << Text;
			EXPECT_TRUE(Info.bFireAndForget);
			EXPECT_FALSE(Info.bUseLargeFont);
			EXPECT_FALSE(Info.bUseThrobber);
			EXPECT_FALSE(Info.bUseSuccessFailIcons);
		}

		ImportTest::FScratch Scratch;
		std::filesystem::path Root;
		FString SavedProject;
		UTessaronSettings* Settings = nullptr;
		bool SavedAutoUpdate = true;
		int32 SavedInterval = 48;
		bool SavedTelemetry = false;
	};
}
