// A staged update is armed at start only when the per-user record of what this editor verified still matches
// the staged tree and the state file: files carried along in a project's Saved folder cannot make the editor
// copy native code into the plug-in at exit.
#include "UpdateTestSupport.h"

#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTLS.h"

#include <functional>

#include <sys/stat.h>

using namespace UpdateTest;

namespace
{
	const std::string UnverifiedNotice =
		"A staged Dravik update was discarded: its files are not the download this editor verified. Use Project Settings > Dravik > Check for Updates.";

	class StagedTree : public FUpdateFixture
	{
	protected:
		std::filesystem::path StagedPlugin() const { return TessaronDir() / "Staging" / "Dravik"; }

		// version.json, a staged plug-in with a descriptor of StagedVersion and a binary, and swap_result.txt;
		// with bVerified the per-user record of a verified download of Pending (or of the staged version).
		void Seed(const std::string& Pending, bool bLaunched, const std::string& StagedVersion, bool bVerified)
		{
			std::filesystem::remove_all(TessaronDir());
			std::filesystem::remove_all(StagingRecords());
			WriteState(Pending, bLaunched);
			WriteText(StagedPlugin() / "Dravik.uplugin", "{\"FileVersion\":3,\"VersionName\":\"" + StagedVersion + "\"}");
			WriteText(StagedPlugin() / "Binaries" / "Win64" / "UnrealEditor-TessaronCore.dll", "MZ the verified build");
			if (bLaunched)
			{
				WriteText(TessaronDir() / "swap_result.txt", "fail the editor did not close within 120 seconds\r\n");
			}
			if (bVerified)
			{
				FTessaronUpdateSubsystemTestAccess::RecordVerified(Str(Pending.empty() ? StagedVersion : Pending));
			}
		}

		void ReplaceDescriptorWithFifo()
		{
			std::filesystem::remove(StagedPlugin() / "Dravik.uplugin");
			ASSERT_EQ(::mkfifo((StagedPlugin() / "Dravik.uplugin").c_str(), 0600), 0);
		}

		void ReplaceDescriptorWithLink(const char* Target)
		{
			std::filesystem::remove(StagedPlugin() / "Dravik.uplugin");
			std::filesystem::create_symlink(Target, StagedPlugin() / "Dravik.uplugin");
		}

		void WriteState(const std::string& Pending, bool bLaunched)
		{
			std::string State = "{\"current\":\"0.35.0\",\"pending\":" + (Pending.empty() ? std::string("null") : "\"" + Pending + "\"")
				+ ",\"staging\":" + (Pending.empty() ? "false" : "true");
			if (bLaunched)
			{
				State += ",\"swap_launched_utc\":\"2026-01-01T00:00:00.000Z\"";
			}
			WriteText(TessaronDir() / "version.json", State + "}");
		}

		// The start threw the staging away, said why in the log and, once the editor is up, told the user.
		void ExpectDiscarded(UTessaronUpdateSubsystem& Updates, const StandIn::FLogCapture& Log)
		{
			EXPECT_FALSE(Updates.IsSwapArmed());
			EXPECT_TRUE(Updates.GetVersionInfo().Pending.IsEmpty());
			EXPECT_FALSE(std::filesystem::exists(TessaronDir() / "Staging"));
			EXPECT_FALSE(std::filesystem::exists(StagingRecords()) && !std::filesystem::is_empty(StagingRecords()));
			const std::string State = ReadText(TessaronDir() / "version.json");
			EXPECT_NE(State.find("\"pending\": null"), std::string::npos) << State;
			EXPECT_TRUE(Log.Contains(TEXT("Discarding the staged Dravik update at ")));
			StandIn::AdvanceClock(5.0);
			StandIn::PumpGameThread();
			EXPECT_EQ(NotificationTexts().size(), 1u);
			ExpectLastToast(UnverifiedNotice, 15.0f);
		}
	};
}

TEST_F(StagedTree, StartArmsOnlyTheTreeThatWasVerified)
{
	struct FCase
	{
		const char* Label;
		std::string Pending;
		bool bLaunched;
		std::string Staged;
		bool bVerified;
		// Changes the project's files after the verified staging (may be empty).
		std::function<void()> Tamper;
		bool bArmed;
	};
	const std::vector<FCase> Cases = {
		{ "verified and untouched: armed", "0.36.0", false, "0.36.0", true, nullptr, true },
		{ "crafted: pending 9.9.9 beside a staged 0.1.0 descriptor", "9.9.9", false, "0.1.0", false, nullptr, false },
		{ "crafted: a swap that failed, offering a retry", "9.9.9", true, "0.1.0", false, nullptr, false },
		{ "crafted: a newer staged build with no state file", "", false, "9.9.9", false, nullptr, false },
		{ "version.json changed to another version", "0.36.0", false, "0.36.0", true,
			[this]() { WriteText(TessaronDir() / "version.json", "{\"pending\":\"9.9.9\",\"staging\":true}"); }, false },
		{ "descriptor rewritten", "0.36.0", false, "0.36.0", true,
			[this]() { WriteText(TessaronDir() / "Staging" / "Dravik" / "Dravik.uplugin", "{\"VersionName\":\"9.9.9\"}"); }, false },
		{ "a binary replaced by one of the same size", "0.36.0", false, "0.36.0", true,
			[this]() { WriteText(TessaronDir() / "Staging" / "Dravik" / "Binaries" / "Win64" / "UnrealEditor-TessaronCore.dll", "MZ a planted build!!"); },
			false },
		{ "a binary added", "0.36.0", false, "0.36.0", true,
			[this]() { WriteText(TessaronDir() / "Staging" / "Dravik" / "Binaries" / "Win64" / "evil.dll", "MZ"); }, false },
		// The descriptor is read at start: a FIFO or a device there reads as no version, never waited on.
		{ "the descriptor replaced by a FIFO", "0.36.0", false, "0.36.0", true,
			[this]() { ReplaceDescriptorWithFifo(); }, false },
		{ "the descriptor replaced by a link to /dev/zero", "0.36.0", false, "0.36.0", true,
			[this]() { ReplaceDescriptorWithLink("/dev/zero"); }, false },
		{ "a shallower descriptor moves the root", "0.36.0", false, "0.36.0", true,
			[this]() { WriteText(TessaronDir() / "Staging" / "Dravik.uplugin", "{\"VersionName\":\"0.36.0\"}"); }, false },
		{ "the per-user record is gone (another machine)", "0.36.0", false, "0.36.0", true,
			[this]() { std::filesystem::remove_all(StagingRecords()); }, false },
		{ "a failed swap of the verified tree still offers a retry", "0.36.0", true, "0.36.0", true, nullptr, false },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		StandIn::StopEditorEngine();
		StandIn::ResetNotifications();
		Seed(Case.Pending, Case.bLaunched, Case.Staged, Case.bVerified);
		if (Case.Tamper)
		{
			Case.Tamper();
		}
		StandIn::FLogCapture Log;
		UTessaronUpdateSubsystem& Updates = StartEditor();
		EXPECT_EQ(Updates.IsSwapArmed(), Case.bArmed);
		if (Case.bArmed)
		{
			EXPECT_EQ(Utf8(Updates.GetVersionInfo().Pending), Case.Pending);
			EXPECT_FALSE(Log.Contains(TEXT("Discarding the staged Dravik update")));
		}
		else if (Case.bVerified && !Case.Tamper)
		{
			// The failed swap of a verified tree: kept for the user's choice.
			EXPECT_TRUE(std::filesystem::exists(StagedPlugin() / "Dravik.uplugin"));
			StandIn::AdvanceClock(5.0);
			StandIn::PumpGameThread();
			EXPECT_EQ(NotificationTexts(), std::vector<std::string>{ "Dravik 0.36.0 was not installed" });
		}
		else
		{
			ExpectDiscarded(Updates, Log);
		}
	}
}

// The retry offered after a failed swap arms the tree only as it was verified: files changed while the
// notification waited are thrown away instead.
TEST_F(StagedTree, RetryAfterAFailedSwapChecksTheTreeAgain)
{
	Seed("0.36.0", true, "0.36.0", true);
	UTessaronUpdateSubsystem& Updates = StartEditor();
	StandIn::AdvanceClock(5.0);
	StandIn::PumpGameThread();
	const TArray<StandIn::FRecordedNotification> Shown = StandIn::GetNotifications();
	ASSERT_EQ(Shown.Num(), 1);
	EXPECT_EQ(Utf8(Shown[0].GetText()), "Dravik 0.36.0 was not installed");

	WriteText(StagedPlugin() / "Binaries" / "Win64" / "evil.dll", "MZ");
	StandIn::ResetNotifications();
	StandIn::FLogCapture Log;
	ASSERT_TRUE(Shown[0].ClickButton(TEXT("Retry on Close")));
	EXPECT_FALSE(Updates.IsSwapArmed());
	EXPECT_FALSE(std::filesystem::exists(TessaronDir() / "Staging"));
	EXPECT_TRUE(Log.Contains(TEXT("the staged files are not the ones that were verified")));
	EXPECT_EQ(NotificationTexts(), std::vector<std::string>{ UnverifiedNotice }) << "a click gets its answer at once";
}

// The record lives in the per-user folder, not in the project, and holds no path outside it that a project
// could name.
TEST_F(StagedTree, TheRecordIsKeptOutsideTheProject)
{
	Seed("0.36.0", false, "0.36.0", true);
	std::vector<std::filesystem::path> Records;
	for (const auto& Entry : std::filesystem::directory_iterator(StagingRecords()))
	{
		Records.push_back(Entry.path());
	}
	ASSERT_EQ(Records.size(), 1u);
	EXPECT_EQ(Records[0].filename().string().rfind("staged-", 0), 0u) << Records[0];
	const std::string Text = ReadText(Records[0]);
	EXPECT_NE(Text.find("\"version\": \"0.36.0\""), std::string::npos) << Text;
	EXPECT_NE(Text.find("\"descriptor_version\": \"0.36.0\""), std::string::npos) << Text;
	EXPECT_NE(Text.find("\"content_root\": \"Dravik\""), std::string::npos) << Text;
	EXPECT_NE(Text.find("\"files\": 2"), std::string::npos) << Text;
	for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root / "Project"))
	{
		EXPECT_EQ(Entry.path().filename().string().find("staged-"), std::string::npos) << Entry.path();
	}

	UTessaronUpdateSubsystem& Updates = StartEditor();
	ASSERT_TRUE(Updates.IsSwapArmed());
	FTessaronUpdateSubsystemTestAccess::Discard(Updates);
	EXPECT_FALSE(std::filesystem::exists(Records[0])) << "a discarded staging leaves no record behind";
}

// The swap copies the staged tree as it is when the editor closes, which can be hours after it was armed: the
// tree is checked once more then, and a changed one is thrown away instead of being installed.
TEST_F(StagedTree, ExitInstallsOnlyTheTreeThatWasArmed)
{
	struct FCase
	{
		const char* Label;
		// Changes the staged files while the editor runs (may be empty).
		std::function<void()> Tamper;
		bool bInstalled;
	};
	const std::filesystem::path Binary = StagedPlugin() / "Binaries" / "Win64" / "UnrealEditor-TessaronCore.dll";
	const std::vector<FCase> Cases = {
		{ "untouched", nullptr, true },
		{ "a binary replaced by one of the same size", [&]() { WriteText(Binary, "MZ a planted build!!"); }, false },
		{ "a binary added", [this]() { WriteText(StagedPlugin() / "Binaries" / "Win64" / "evil.dll", "MZ"); }, false },
		{ "a folder added", [this]() { std::filesystem::create_directories(StagedPlugin() / "Binaries" / "Linux"); }, false },
		{ "a binary made a link to a planted one",
			[&]()
			{
				WriteText(Root / "planted.dll", "MZ a planted build!!");
				std::filesystem::remove(Binary);
				std::filesystem::create_symlink(Root / "planted.dll", Binary);
			},
			false },
		{ "the descriptor rewritten", [this]() { WriteText(StagedPlugin() / "Dravik.uplugin", "{\"VersionName\":\"0.36.0\"} "); }, false },
		{ "the staging area gone", [this]() { std::filesystem::remove_all(TessaronDir() / "Staging"); }, false },
		// Same file count and byte total, so the check reaches the contents: a FIFO there must fail it, not
		// hold the editor at exit.
		{ "a binary replaced by a FIFO",
			[&]()
			{
				const std::uintmax_t Size = std::filesystem::file_size(Binary);
				std::filesystem::remove(Binary);
				ASSERT_EQ(::mkfifo(Binary.c_str(), 0600), 0);
				WriteText(StagedPlugin() / "Dravik.uplugin", ReadText(StagedPlugin() / "Dravik.uplugin") + std::string(Size, ' '));
			},
			false },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		StandIn::StopEditorEngine();
		StandIn::ResetNotifications();
		StandIn::ResetRecordedProcLaunches();
		Seed("0.36.0", false, "0.36.0", true);
		UTessaronUpdateSubsystem& Updates = StartEditor();
		ASSERT_TRUE(Updates.IsSwapArmed());
		if (Case.Tamper)
		{
			Case.Tamper();
		}
		StandIn::ResetNotifications();
		StandIn::FLogCapture Log;
		// No cmd.exe to find: the launch is recorded but starts nothing.
		const std::string SavedPath = std::getenv("PATH");
		SetEnv("PATH", (Root / "empty").string());
		FTessaronUpdateSubsystemTestAccess::PreExit(Updates);
		SetEnv("PATH", SavedPath);
		EXPECT_FALSE(Updates.IsSwapArmed());
		EXPECT_EQ(std::filesystem::exists(TessaronDir() / "tessaron_swap_core.bat"), Case.bInstalled);
		EXPECT_EQ(StandIn::GetRecordedProcLaunches().Num(), Case.bInstalled ? 1 : 0);
		if (!Case.bInstalled)
		{
			EXPECT_TRUE(Log.Contains(TEXT("the staged files changed after they were verified")));
			EXPECT_FALSE(std::filesystem::exists(TessaronDir() / "Staging"));
			EXPECT_TRUE(Updates.GetVersionInfo().Pending.IsEmpty());
			EXPECT_EQ(NotificationTexts(), std::vector<std::string>{ UnverifiedNotice });
			StandIn::DeinitializeEditorSubsystems();
			EXPECT_EQ(StandIn::GetRecordedProcLaunches().Num(), 0) << "Deinitialize does not try again";
		}
	}
}

// The start-up's delayed notice belongs to the editor that judged the staging: one shut down before it is due
// shows nothing afterwards.
TEST_F(StagedTree, AShutDownEditorShowsNoDelayedNotice)
{
	Seed("9.9.9", false, "0.1.0", false);
	StartEditor();
	StandIn::StopEditorEngine();
	StandIn::ResetNotifications();
	StandIn::AdvanceClock(5.0);
	StandIn::PumpGameThread();
	EXPECT_TRUE(NotificationTexts().empty());
}

// The state file is saved through a temporary file whose name can be guessed (the main thread's id is the
// process id): a link the project brought along at that name is not written through.
TEST_F(StagedTree, ALinkAtTheStateFilesTemporaryNameIsNotFollowed)
{
	const std::filesystem::path Victim = Root / "victim.txt";
	WriteText(Victim, "the user's own file\n");
	std::filesystem::create_directories(TessaronDir());
	const std::filesystem::path Temp = TessaronDir()
		/ ("version.json.tmp." + std::to_string(FPlatformProcess::GetCurrentProcessId()) + "." + std::to_string(FPlatformTLS::GetCurrentThreadId()));
	std::filesystem::create_symlink(Victim, Temp);
	UTessaronUpdateSubsystem& Updates = StartEditor();
	FTessaronUpdateSubsystemTestAccess::Save(Updates);
	EXPECT_EQ(ReadText(Victim), "the user's own file\n");
	EXPECT_FALSE(std::filesystem::is_symlink(TessaronDir() / "version.json"));
	EXPECT_NE(ReadText(TessaronDir() / "version.json").find("\"current\""), std::string::npos);
}

// The state file lives in the project's Saved folder, which may come from anywhere: a FIFO there is no
// state, and the start goes on.
TEST_F(StagedTree, AFifoAtTheStateFileIsReadAsNoState)
{
	std::filesystem::create_directories(TessaronDir());
	ASSERT_EQ(::mkfifo((TessaronDir() / "version.json").c_str(), 0600), 0);
	UTessaronUpdateSubsystem& Updates = StartEditor();
	EXPECT_FALSE(Updates.IsSwapArmed());
	EXPECT_TRUE(Updates.GetVersionInfo().Pending.IsEmpty());
}

// With no state file the start looks for a staged build on its own: a descriptor that is a FIFO or a link
// to a device is no staged build, and the start goes on.
TEST_F(StagedTree, ADescriptorThatIsNoFileIsNoStagedBuild)
{
	const std::vector<std::pair<const char*, std::function<void()>>> Cases = {
		{ "a FIFO", [this]() { ReplaceDescriptorWithFifo(); } },
		{ "a link to /dev/zero", [this]() { ReplaceDescriptorWithLink("/dev/zero"); } },
	};
	for (const auto& [Label, Replace] : Cases)
	{
		SCOPED_TRACE(Label);
		StandIn::StopEditorEngine();
		Seed("", false, "9.9.9", false);
		std::filesystem::remove(TessaronDir() / "version.json");
		Replace();
		UTessaronUpdateSubsystem& Updates = StartEditor();
		EXPECT_FALSE(Updates.IsSwapArmed());
		EXPECT_TRUE(Updates.GetVersionInfo().Pending.IsEmpty());
		EXPECT_FALSE(Updates.GetVersionInfo().bStaging);
	}
}
