// The swap at editor exit (the scripts' text, the launcher's start, once only, refused paths) and the judgement
// of the last install at start from seeded Saved/Tessaron files.
#include "UpdateTestSupport.h"

#include "Misc/CoreDelegates.h"
#include "Update/TessaronUpdateScripts.h"

using namespace UpdateTest;

namespace
{
	// Goes straight into Staging with no Dravik folder around it, in the test of refused paths.
	// Its version has to equal the pending and recorded 0.36.0, or the start would not arm the
	// swap that the test wants refused at exit.
	const std::string Descriptor036 = "{\"FileVersion\":3,\"VersionName\":\"0.36.0\"}";

	// A test seeds the files first and calls StartEditor afterwards, because the subsystem judges
	// them while it starts. From there a test either moves the clock on to get the delayed notice,
	// or runs the pre-exit step and looks at the scripts and the recorded launches.
	class SwapVerify : public FUpdateFixture
	{
	protected:
		// Seeds version.json, the staging area (with a descriptor of StagedVersion, or none) and swap_result.txt;
		// bVerified: the per-user record says this editor verified that staging area, as a download leaves it.
		void Seed(const std::string& Pending, bool bLaunched, const std::string& StagedVersion, const std::string& Result, bool bVerified = true)
		{
			// The records lie outside TessaronDir, so removing that folder between cases does not
			// clear them. A record left by an earlier case could vouch for a tree that the next
			// case means to be unverified.
			std::filesystem::remove_all(StagingRecords());
			// The current value 0.1.0 differs on purpose from the 0.35.0 that the expected logs
			// name as running, so a judgement that believed this file would fail. An empty Pending
			// gives "pending":null,"staging":false.
			std::string State = "{\"current\":\"0.1.0\",\"pending\":" + (Pending.empty() ? std::string("null") : "\"" + Pending + "\"")
				+ ",\"staging\":" + (Pending.empty() ? "false" : "true");
			// This mark separates a swap that was tried from one still waiting. Pending 0.36.0
			// with a staged tree and the mark is judged as failed; the same files without it are
			// armed again.
			if (bLaunched)
			{
				State += ",\"swap_launched_utc\":\"2026-01-01T00:00:00.000Z\"";
			}
			WriteText(TessaronDir() / "version.json", State + "}");
			// With an empty StagedVersion no Staging folder is made, which is how the "lost" case
			// gets a pending update whose files are gone.
			if (!StagedVersion.empty())
			{
				WriteText(TessaronDir() / "Staging" / "Dravik" / "Dravik.uplugin", "{\"VersionName\":\"" + StagedVersion + "\"}");
				WriteText(TessaronDir() / "Staging" / "Dravik" / "Binaries" / "Win64" / "UnrealEditor-TessaronCore.dll", "MZ native code");
				if (bVerified)
				{
					// The record describes the tree as it is on disk, so it is made after both
					// files are written. With no pending version the staged one is recorded, as
					// the orphan case needs: 0.36.0 is found, adopted and matched against a record
					// of 0.36.0.
					FTessaronUpdateSubsystemTestAccess::RecordVerified(Str(Pending.empty() ? StagedVersion : Pending));
				}
			}
			// An empty Result leaves the file out altogether, which the start reports as an
			// installer that did not finish.
			if (!Result.empty())
			{
				WriteText(TessaronDir() / "swap_result.txt", Result);
			}
		}
	};
}

// Each row is a set of files left by the previous session. The test checks the judgement in two
// steps: log, state and arming right after the start, then the notice once its delay has passed.
TEST_F(SwapVerify, StartUpJudgesTheLastInstall)
{
	struct FCase
	{
		const char* Label;
		std::string Pending;
		bool bLaunched;
		std::string Staged;
		std::string Result;
		// A part of the expected log line, not all of it: some rows stop before the plug-in path,
		// which differs from run to run.
		std::string Log;
		// Empty means the update is over, and then the staging folder and the launch mark must be
		// gone as well.
		std::string PendingAfter;
		bool bArmed;
		std::string Notice;
	};
	// Serves as the expected title and also picks the branch below that expects a notification
	// that stays open.
	const std::string Failed = "Dravik 0.36.0 was not installed";
	// The running version is 0.35.0 in each row and outweighs the result file. "ok 0.36.0" is
	// still a failure because 0.35.0 was loaded, while pending 0.34.0 counts as installed because
	// the running version is already past it. The launch mark decides whether an install is
	// announced.
	const std::vector<FCase> Cases = {
		{ "installed", "0.35.0", true, "", "ok 0.35.0\r\n", "Dravik 0.35.0 is installed (pending was 0.35.0).", "", false, "Dravik 0.35.0 installed." },
		{ "installed without a launch says nothing", "0.34.0", false, "", "", "Dravik 0.35.0 is installed (pending was 0.34.0).", "", false, "" },
		{ "failed: editor did not close", "0.36.0", true, "0.36.0", "fail the editor did not close within 120 seconds\r\n",
			"Dravik 0.36.0 was not installed: the editor did not close within 120 seconds. Still running 0.35.0 from ", "0.36.0", false, Failed },
		{ "failed: FAIL in capitals", "0.36.0", true, "0.36.0", "  FAIL   administrator permission was declined  ",
			"was not installed: administrator permission was declined. Still", "0.36.0", false, Failed },
		{ "ok but old binaries", "0.36.0", true, "0.36.0", "ok 0.36.0\r\n",
			"was not installed: the files were replaced, but the editor still loaded the old binaries (C++ projects: rebuild).", "0.36.0", false, Failed },
		{ "no result file", "0.36.0", true, "0.36.0", "",
			"was not installed: the installer did not finish (its window was closed, or it could not start).", "0.36.0", false, Failed },
		{ "lost", "0.36.0", true, "", "", "Dravik 0.36.0 was not installed and its staged files are gone.", "", false,
			"The Dravik update was not installed and its files are gone. Use Project Settings > Dravik > Check for Updates." },
		{ "not launched: re-armed", "0.36.0", false, "0.36.0", "", "Dravik 0.36.0 will be installed when you close the editor.", "0.36.0", true, "" },
		{ "orphan is adopted and judged failed", "", false, "0.36.0", "",
			"Found staged Dravik 0.36.0 from an earlier update that was never installed.", "0.36.0", false, Failed },
		{ "stale staged build", "", false, "0.35.0", "", "Removing stale staged Dravik 0.35.0 (running 0.35.0).", "", false, "" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		// The previous case's editor is stopped before its files are removed, so it cannot act on
		// the files seeded for the next case.
		StandIn::StopEditorEngine();
		// Seed only adds staging and result files and does not remove old ones. Without this the
		// "lost" case would find the tree staged by the row before it.
		std::filesystem::remove_all(TessaronDir());
		StandIn::ResetNotifications();
		Seed(Case.Pending, Case.bLaunched, Case.Staged, Case.Result);
		// The capture has to exist before StartEditor, since the judgement is logged during the
		// start.
		StandIn::FLogCapture Log;
		UTessaronUpdateSubsystem& Updates = StartEditor();
		EXPECT_TRUE(Log.Contains(Str(Case.Log)));
		EXPECT_EQ(Utf8(Updates.GetVersionInfo().Pending), Case.PendingAfter);
		EXPECT_EQ(Updates.IsSwapArmed(), Case.bArmed);
		const bool bGone = Case.PendingAfter.empty();
		if (bGone)
		{
			EXPECT_FALSE(std::filesystem::exists(TessaronDir() / "Staging"));
			const std::string State = ReadText(TessaronDir() / "version.json");
			// Seed writes "pending":null without a space, so a match with the space also shows
			// that the subsystem saved the file again. That matters for the stale build, whose
			// pending version was null from the beginning.
			EXPECT_NE(State.find("\"pending\": null"), std::string::npos) << State;
			EXPECT_NE(State.find("\"staging\": false"), std::string::npos) << State;
			EXPECT_EQ(State.find("swap_launched_utc"), std::string::npos) << State;
		}
		// Counted before the clock moves, so that the comparison below sees just what the delayed
		// notice adds.
		const size_t Before = NotificationTexts().size();
		StandIn::AdvanceClock(5.0);
		StandIn::PumpGameThread();
		const std::vector<std::string> Texts = NotificationTexts();
		if (Case.Notice.empty())
		{
			EXPECT_EQ(Texts.size(), Before);
		}
		else
		{
			// An ASSERT, because back() on an empty vector is undefined.
			ASSERT_EQ(Texts.size(), Before + 1);
			EXPECT_EQ(Texts.back(), Case.Notice);
			// The failed swap waits for a choice; the other start notices are plain toasts: installed 8 s, files gone 15 s.
			if (Case.Notice == Failed)
			{
				EXPECT_FALSE(StandIn::GetNotifications().Last().Info.bFireAndForget);
			}
			else
			{
				ExpectLastToast(Case.Notice, Case.Notice == "Dravik 0.35.0 installed." ? 8.0f : 15.0f);
			}
		}
	}
}

// Follows one failed swap through both answers: Retry on Close arms it again, then a second
// judgement brings the notification back and Discard ends the update.
TEST_F(SwapVerify, FailedSwapNotificationOffersRetryAndDiscard)
{
	Seed("0.36.0", true, "0.36.0", "fail copying the new files failed - previous version restored\r\n");
	UTessaronUpdateSubsystem& Updates = StartEditor();
	StandIn::AdvanceClock(5.0);
	StandIn::PumpGameThread();
	const TArray<StandIn::FRecordedNotification> Shown = StandIn::GetNotifications();
	ASSERT_EQ(Shown.Num(), 1);
	// The reason is the result line without its leading "fail " and its line end, closed with a
	// full stop. The version on the second line is the running one, not the 0.36.0 that failed.
	EXPECT_EQ(Utf8(Shown[0].Info.SubText.Get(FText::GetEmpty()).ToString()),
		"Reason: copying the new files failed - previous version restored.\nStill running 0.35.0.");
	EXPECT_TRUE(Shown[0].ClickButton(TEXT("Retry on Close")));
	EXPECT_TRUE(Updates.IsSwapArmed());

	StandIn::ResetNotifications();
	// With the staged root emptied, the restart request must not add a notification of its own: a
	// single one is expected after the second judgement, and it has to carry the Discard button.
	FTessaronUpdateSubsystemTestAccess::StagedRoot(Updates).Empty();
	Updates.RestartToApplyUpdate();
	FTessaronUpdateSubsystemTestAccess::Verify(Updates);
	StandIn::AdvanceClock(5.0);
	StandIn::PumpGameThread();
	const TArray<StandIn::FRecordedNotification> Again = StandIn::GetNotifications();
	ASSERT_EQ(Again.Num(), 1);
	EXPECT_TRUE(Again[0].ClickButton(TEXT("Discard")));
	EXPECT_FALSE(std::filesystem::exists(TessaronDir() / "Staging"));
	EXPECT_TRUE(Updates.GetVersionInfo().Pending.IsEmpty());
}

// Uses the real pre-exit event instead of the test access, so it also proves that the subsystem
// listens to it. Deinitialize follows as the second way out and must find nothing left to start.
TEST_F(SwapVerify, PreExitWritesTheScriptsAndStartsTheLauncherOnce)
{
	Seed("0.36.0", false, "0.36.0", "");
	// A cmd.exe that exits at once, so the detached start succeeds here.
	const std::filesystem::path Bin = Root / "bin";
	WriteText(Bin / "cmd.exe", "#!/bin/sh\nexit 0\n");
	// A file without the execute permission would not be started from PATH, and bStarted below
	// would be false.
	std::filesystem::permissions(Bin / "cmd.exe", std::filesystem::perms::owner_all);
	const std::string SavedPath = std::getenv("PATH");
	// The folder is put in front of the old PATH, so this cmd.exe is found first and the other
	// programs stay reachable.
	SetEnv("PATH", Bin.string() + ":" + SavedPath);

	UTessaronUpdateSubsystem& Updates = StartEditor();
	ASSERT_TRUE(Updates.IsSwapArmed());
	StandIn::FLogCapture Log;
	FCoreDelegates::OnPreExit.Broadcast();
	StandIn::DeinitializeEditorSubsystems();
	SetEnv("PATH", SavedPath);

	const TArray<StandIn::FRecordedProcLaunch> Launches = StandIn::GetRecordedProcLaunches();
	ASSERT_EQ(Launches.Num(), 1) << "the pre-exit event and Deinitialize start the swap once";
	EXPECT_EQ(Utf8(Launches[0].Url), "cmd.exe");
	const std::string Launcher = (TessaronDir() / "tessaron_launch.bat").string();
	std::string LauncherBackslashed = Launcher;
	// cmd.exe reads a forward slash as the start of a switch, so paths handed to it are expected
	// with backslashes.
	std::replace(LauncherBackslashed.begin(), LauncherBackslashed.end(), '/', '\\');
	EXPECT_EQ(Utf8(Launches[0].Params), "/c \"" + LauncherBackslashed + "\"");
	EXPECT_TRUE(Launches[0].bDetached);
	EXPECT_TRUE(Launches[0].bHidden);
	EXPECT_TRUE(Launches[0].bStarted);
	EXPECT_TRUE(Log.Contains(TEXT("Dravik update will be applied to ")));

	std::string Outer = (TessaronDir() / "tessaron_swap.bat").string();
	std::replace(Outer.begin(), Outer.end(), '/', '\\');
	// start takes its first quoted argument as the window title, so the title must come before the
	// command. cmd /c strips the outer pair of the doubled quotes, which leaves a quoted path that
	// may hold spaces. Code page 65001 makes cmd read the path as UTF-8.
	EXPECT_EQ(ReadText(Launcher), "@echo off\r\nchcp 65001 >nul\r\nstart \"Dravik Updater\" cmd /c \"\"" + Outer + "\"\"\r\n");
	EXPECT_TRUE(std::filesystem::exists(TessaronDir() / "tessaron_swap_core.bat"));
	const std::string State = ReadText(TessaronDir() / "version.json");
	// The next start needs this mark to judge the swap as tried instead of arming it again.
	EXPECT_NE(State.find("\"swap_launched_utc\""), std::string::npos) << State;
	EXPECT_FALSE(Updates.IsSwapArmed());
}

// Links the project brought along at the scripts' names are replaced, not written through: the user's files
// they name stay as they were, and the scripts are files of their own.
TEST_F(SwapVerify, LinksAtTheScriptNamesAreNotWrittenThrough)
{
	Seed("0.36.0", false, "0.36.0", "");
	const std::vector<std::string> Names = { "tessaron_swap_core.bat", "tessaron_swap.bat", "tessaron_launch.bat" };
	for (const std::string& Name : Names)
	{
		WriteText(Root / ("victim-" + Name), "the user's own file\n");
		std::filesystem::create_symlink(Root / ("victim-" + Name), TessaronDir() / Name);
	}
	const std::string SavedPath = std::getenv("PATH");
	// No cmd.exe is found there, so nothing is started. The scripts are still expected below,
	// which shows that a failing launch does not keep them from being written.
	SetEnv("PATH", (Root / "empty").string());
	UTessaronUpdateSubsystem& Updates = StartEditor();
	ASSERT_TRUE(Updates.IsSwapArmed());
	FTessaronUpdateSubsystemTestAccess::PreExit(Updates);
	SetEnv("PATH", SavedPath);
	for (const std::string& Name : Names)
	{
		SCOPED_TRACE(Name);
		EXPECT_EQ(ReadText(Root / ("victim-" + Name)), "the user's own file\n");
		EXPECT_FALSE(std::filesystem::is_symlink(TessaronDir() / Name));
		EXPECT_NE(ReadText(TessaronDir() / Name).find("@echo off"), std::string::npos);
	}
}

TEST_F(SwapVerify, FailedLaunchIsLogged)
{
	Seed("0.36.0", false, "0.36.0", "");
	const std::string SavedPath = std::getenv("PATH");
	SetEnv("PATH", (Root / "empty").string());
	UTessaronUpdateSubsystem& Updates = StartEditor();
	StandIn::FLogCapture Log;
	FTessaronUpdateSubsystemTestAccess::PreExit(Updates);
	SetEnv("PATH", SavedPath);
	EXPECT_TRUE(Log.Contains(TEXT("Failed to launch swap script at ")));
	// The swap is disarmed even though the launch failed, so a later shut-down step has nothing to
	// repeat.
	EXPECT_FALSE(Updates.IsSwapArmed()) << "started at most once";
}

// The project path ends up inside batch files, where these characters are syntax. The refusal
// comes at exit, not at start: the swap is armed normally first, then no script is written and
// nothing is launched.
TEST_F(SwapVerify, PathWithCmdSyntaxWritesNoScript)
{
	struct FCase
	{
		const char* Label;
		const char* Folder;
	};
	const FCase Cases[] = {
		{ "ampersand", "Proj&calc" },
		{ "percent", "Proj%PATH%" },
		{ "caret", "Proj^x" },
		{ "quote", "Proj\"x" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		StandIn::StopEditorEngine();
		StandIn::ResetNotifications();
		StandIn::ResetRecordedProcLaunches();
		const std::filesystem::path Project = Root / Case.Folder;
		WriteText(Project / "Proj.uproject", "{}");
		// The project file decides where Saved/Tessaron lies, so it is switched before the record
		// is made and before the editor starts.
		StandIn::SetProjectFile(StandIn::FromUtf8((Project / "Proj.uproject").string()));
		WriteText(Project / "Saved" / "Tessaron" / "version.json", "{\"pending\":\"0.36.0\",\"staging\":true}");
		WriteText(Project / "Saved" / "Tessaron" / "Staging" / "Dravik.uplugin", Descriptor036);
		FTessaronUpdateSubsystemTestAccess::RecordVerified(TEXT("0.36.0"));
		UTessaronUpdateSubsystem& Updates = StartEditor();
		ASSERT_TRUE(Updates.IsSwapArmed());
		StandIn::FLogCapture Log;
		FTessaronUpdateSubsystemTestAccess::PreExit(Updates);
		EXPECT_TRUE(Log.Contains(TEXT("cannot be installed automatically")));
		EXPECT_FALSE(std::filesystem::exists(Project / "Saved" / "Tessaron" / "tessaron_swap.bat"));
		EXPECT_FALSE(std::filesystem::exists(Project / "Saved" / "Tessaron" / "tessaron_swap_core.bat"));
		EXPECT_EQ(StandIn::GetRecordedProcLaunches().Num(), 0);
		EXPECT_FALSE(Updates.IsSwapArmed());
		EXPECT_EQ(NotificationTexts().back(), "The Dravik update cannot be installed automatically from this folder. See Output Log.");
		// Stopping the engine shuts the subsystems down, which is the second chance to launch that
		// the next check rules out.
		StandIn::StopEditorEngine();
		EXPECT_EQ(StandIn::GetRecordedProcLaunches().Num(), 0) << "Deinitialize does not try again";
	}
	// The project file is shared by later tests, so the fixture's own is put back after the last
	// folder.
	StandIn::SetProjectFile(SavedProject);
}

TEST(SwapScripts, CmdMetacharacters)
{
	for (const char* Bad : { "a\"b", "a%b", "a&b", "a|b", "a<b", "a>b", "a^b", "a\nb", "a\rb" })
	{
		EXPECT_TRUE(TessaronUpdateScripts::HasCmdMetacharacter(StandIn::FromUtf8(Bad))) << Bad;
	}
	// Apostrophes, spaces, round and square brackets and the exclamation mark are ordinary in
	// Windows paths and must not block an update.
	EXPECT_FALSE(TessaronUpdateScripts::HasCmdMetacharacter(TEXT("C:\\Users\\O'Brien (x)\\Proj [1]!")));
	EXPECT_TRUE(UTessaronUpdateSubsystem::IsSafeReleaseVersion(TEXT("0.36.0-rc.1+build.5")));
	for (const TCHAR* Bad : { TEXT(""), TEXT("0.36 0"), TEXT("0.36.0&x"), TEXT("0.36/0"), TEXT("0.36.0%") })
	{
		EXPECT_FALSE(UTessaronUpdateSubsystem::IsSafeReleaseVersion(Bad)) << Utf8(Bad);
	}
	// 65 digits are harmless characters, so it is the length alone that gets this version refused.
	EXPECT_FALSE(UTessaronUpdateSubsystem::IsSafeReleaseVersion(FString::ChrN(65, TEXT('1'))));
}

// Fills both scripts with one set of Windows paths and compares them with stored texts. The
// apostrophe in the folder name is there because PowerShell literals need it doubled while plain
// cmd lines must keep it single.
TEST(SwapScripts, GoldenTextsWithApostrophesAndCrLf)
{
	TessaronUpdateScripts::FSwapValues Values;
	Values.Plugin = TEXT("C:\\Projects\\O'Brien Game\\Plugins\\Dravik");
	Values.Parent = TEXT("C:\\Projects\\O'Brien Game\\Plugins");
	Values.Backup = Values.Plugin + TEXT("_Backup");
	Values.Staging = TEXT("C:\\Projects\\O'Brien Game\\Saved\\Tessaron\\Staging\\Dravik");
	Values.StagingRoot = TEXT("C:\\Projects\\O'Brien Game\\Saved\\Tessaron\\Staging");
	Values.Result = TEXT("C:\\Projects\\O'Brien Game\\Saved\\Tessaron\\swap_result.txt");
	Values.Editor = TEXT("C:\\UE_5.8\\Engine\\Binaries\\Win64\\UnrealEditor.exe");
	Values.Project = TEXT("C:\\Projects\\O'Brien Game\\Game.uproject");
	Values.Pid = TEXT("4242");
	Values.Version = TEXT("0.36.0");
	Values.Relaunch = TEXT("1");
	Values.Core = TEXT("C:\\Projects\\O'Brien Game\\Saved\\Tessaron\\tessaron_swap_core.bat");
	// A template that already has CR LF ends gets single CR LF ends.
	const FString Core = TessaronUpdateScripts::FillCoreScript(
		TessaronUpdateScripts::NormalizeToCrLf(TessaronUpdateScripts::GetCoreTemplate()), Values);
	const FString Outer = TessaronUpdateScripts::FillOuterScript(TessaronUpdateScripts::GetOuterTemplate(), Values);
	const std::string Golden = DRAVIK_UPDATE_GOLDEN_DIR;
	// DRAVIK_UPDATE_WRITE_GOLDEN=1 rewrites the golden files after a deliberate change of the scripts.
	if (std::getenv("DRAVIK_UPDATE_WRITE_GOLDEN") != nullptr)
	{
		// When the files are rewritten, the two comparisons below read back what was just stored,
		// so only the checks after them still judge the text.
		WriteText(Golden + "/tessaron_swap_core.bat", Utf8(Core));
		WriteText(Golden + "/tessaron_swap.bat", Utf8(Outer));
	}
	EXPECT_EQ(Utf8(Core), ReadText(Golden + "/tessaron_swap_core.bat"));
	EXPECT_EQ(Utf8(Outer), ReadText(Golden + "/tessaron_swap.bat"));
	EXPECT_EQ(Core.Find(TEXT("\r\r")), INDEX_NONE);
	// Inside a single-quoted PowerShell string two apostrophes stand for one, so O'Brien has to
	// appear as O''Brien here.
	EXPECT_NE(Utf8(Core).find("-LiteralPath 'C:\\Projects\\O''Brien Game\\Plugins\\Dravik'"), std::string::npos);
	EXPECT_NE(Utf8(Outer).find("'/c \\\"\\\"C:\\Projects\\O''Brien Game\\Saved\\Tessaron\\tessaron_swap_core.bat\\\"\\\"'"), std::string::npos);
	EXPECT_NE(Utf8(Outer).find("call \"C:\\Projects\\O'Brien Game\\Saved\\Tessaron\\tessaron_swap_core.bat\""), std::string::npos)
		<< "cmd.exe lines keep the plain path";
	// The first brace in the script must be the one that opens the PowerShell block. An unfilled
	// marker before it would be found first and make the two positions differ.
	EXPECT_EQ(Utf8(Core).find('{'), Utf8(Core).find("{ $_.LastWriteTime")) << "no marker is left";
}
