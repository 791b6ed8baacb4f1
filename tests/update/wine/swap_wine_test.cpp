// The update swap as it runs on a user's machine: the editor's exit writes the scripts and starts the
// launcher, and Wine runs them with its own cmd (start, move, call, mkdir, rmdir, copy) and xcopy against a
// plug-in folder, a staging folder and a waiting editor process (a Windows program, UnrealEditor.exe).
//
// Where Wine 8 differs from Windows the test brings a Windows program of its own (build/win64/fakes, on
// Wine's PATH through WINEPATH): timeout (Wine has none; the fake waits a twentieth of the time asked),
// tasklist (Wine's lists nothing), find (Wine's refuses /I), PowerShell (Wine's is a stub) and xcopy (Wine's
// ends with 0 when a file could not be copied; the fake runs Wine's and fails as Windows' does). Also:
// - Wine's start re-quotes its arguments, so `cmd /c ""<path>""` breaks on a path with a blank: the
//   scratch folders here have none (the apostrophe of O'Brien, which PowerShell needs doubled, stays).
// - `pause` returns at once in the console start gives the outer script (no console input without a
//   display), so a failed run goes on to its relaunch by itself.
// - Wine gives the user full rights: a file at the write test's name stands for a folder that needs
//   administrator rights, and the fake PowerShell plays the elevation prompt.
// - Wine moves a folder that holds an open file (Windows refuses), so the core script's rename retries are
//   not reached here.
#include "UpdateTestSupport.h"

#include "StandIn/ProcessLaunches.h"
#include "child_process.h"

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

using namespace UpdateTest;

namespace
{
	// A path of this machine as Wine names it: on drive Z:, which maps the root.
	std::string WinePath(const std::filesystem::path& Path)
	{
		std::string Text = "Z:" + Path.string();
		std::replace(Text.begin(), Text.end(), '/', '\\');
		return Text;
	}

	std::string ReadIfThere(const std::filesystem::path& Path)
	{
		std::ifstream In(Path, std::ios::binary);
		std::stringstream Text;
		Text << In.rdbuf();
		return Text.str();
	}

	// Waits (in real time, up to two minutes: Wine starts every program of the scripts) until Done holds.
	template <typename FPredicate>
	bool WaitFor(FPredicate Done)
	{
		const auto Limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
		while (!Done())
		{
			if (std::chrono::steady_clock::now() > Limit)
			{
				return false;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
		return true;
	}

	size_t CountOf(const std::string& Text, const std::string& Part)
	{
		size_t Count = 0;
		for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + Part.size()))
		{
			++Count;
		}
		return Count;
	}

	// Every folder and file under Root, with each file's bytes: what a swap would move, delete or write. A
	// folder that changes while it is read (the scripts at work) gives an entry "<changing>".
	std::map<std::string, std::string> TreeOf(const std::filesystem::path& Root)
	{
		std::map<std::string, std::string> Tree;
		std::error_code Error;
		for (std::filesystem::recursive_directory_iterator It(Root, Error), End; !Error && It != End; It.increment(Error))
		{
			Tree[It->path().lexically_relative(Root).string()] = It->is_regular_file(Error) ? ReadIfThere(It->path()) : "<folder>";
		}
		if (Error)
		{
			Tree["<changing>"] = Error.message();
		}
		return Tree;
	}

	// A Windows program under Wine that runs until its standard input closes: the editor, or a scanner
	// that holds one file open without sharing it.
	class FWineProcess
	{
	public:
		FWineProcess(const std::filesystem::path& Exe, std::vector<std::string> Args)
		{
			Args.insert(Args.begin(), Exe.string());
			Process = std::make_unique<e2e::child_process>(e2e::launch_options{"/usr/bin/wine", Args, e2e::current_environment(), "/"});
			const std::optional<std::string> Line = Process->read_line(std::chrono::minutes(1));
			if (Line && Line->rfind("pid ", 0) == 0)
			{
				WindowsPid = static_cast<uint32>(std::stoul(Line->substr(4)));
			}
		}
		void End()
		{
			Process->close_stdin();
			Process->wait_exit(std::chrono::minutes(1));
		}
		std::unique_ptr<e2e::child_process> Process;
		uint32 WindowsPid = 0;
	};

	class SwapUnderWine : public FUpdateFixture
	{
	protected:
		void SetUp() override
		{
			FUpdateFixture::SetUp();
			const std::filesystem::path Fakes = DRAVIK_WINE_FAKES_DIR;
			ASSERT_TRUE(std::filesystem::exists("/usr/bin/wine")) << "wine is not installed (run scripts/install-deps)";
			ASSERT_TRUE(std::filesystem::exists(Fakes / "tasklist.exe")) << Fakes << " has no fakes: build them with scripts/cross-windows";
			// The apostrophe is carried into PowerShell's quoted path doubled and into cmd's lines as it is.
			Project = Root / "O'Brien";
			WriteText(Project / "Proj.uproject", "{\"FileVersion\":3}");
			StandIn::SetProjectFile(StandIn::FromUtf8((Project / "Proj.uproject").string()));
			Editor = Root / "Engine" / "Binaries" / "Win64" / "UnrealEditor.exe";
			std::filesystem::create_directories(Editor.parent_path());
			std::filesystem::copy_file(Fakes / "UnrealEditor.exe", Editor);

			SavedPath = std::getenv("PATH");
			SetEnv("PATH", std::string(DRAVIK_WINE_CMD_DIR) + ":" + SavedPath);
			SetEnv("WINEPREFIX", DRAVIK_WINE_PREFIX);
			SetEnv("WINEDEBUG", "-all");
			SetEnv("WINEDLLOVERRIDES", "mscoree,mshtml=");
			SetEnv("WINEPATH", WinePath(Fakes));
			SetEnv("DRAVIK_FAKE_WINDOWS_LOG", WinePath(Root / "calls.log"));
			SetEnv("DRAVIK_FAKE_TIMEOUT_MS_PER_SECOND", "50");
			// Wine's console host and desktop outlive the scripts holding the streams they were started with:
			// the scripts' output goes to a file, never to this test's own streams (ctest would wait for them).
			SetEnv("DRAVIK_WINE_CMD_LOG", (Root / "cmd.log").string());
			unsetenv("DISPLAY");
			unsetenv("WAYLAND_DISPLAY");
		}

		void TearDown() override
		{
			StandIn::SetOwnProcessIdentity(FString(), 0);
			SetEnv("PATH", SavedPath);
			for (const char* Name : { "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "WINEPATH", "DRAVIK_FAKE_WINDOWS_LOG",
					 "DRAVIK_FAKE_TIMEOUT_MS_PER_SECOND", "DRAVIK_WINE_CMD_LOG", "DRAVIK_FAKE_ELEVATION" })
			{
				unsetenv(Name);
			}
			StandIn::SetProjectFile(SavedProject);
			FUpdateFixture::TearDown();
		}

		std::filesystem::path Tessaron() const { return Project / "Saved" / "Tessaron"; }
		std::filesystem::path Plugin() const { return Project / "Plugins" / "Dravik"; }
		std::filesystem::path Staged() const { return Tessaron() / "Staging" / "Dravik"; }

		// The installed 0.35.0 with the developer's folders, and a verified 0.36.0 staged, not yet launched.
		void SeedInstallAndStaging()
		{
			WriteText(Plugin() / "Dravik.uplugin", "{\"VersionName\":\"0.35.0\"}");
			WriteText(Plugin() / "Binaries" / "Win64" / "UnrealEditor-TessaronCore.dll", "old code");
			WriteText(Plugin() / "Removed.txt", "a file 0.36.0 no longer has");
			WriteText(Plugin() / "Saved" / "EngineSource.db", "the user's index");
			WriteText(Plugin() / ".git" / "HEAD", "ref: refs/heads/main\n");
			WriteText(Plugin() / ".gitignore", "Binaries/\n");
			WriteText(Plugin() / ".github" / "workflows" / "ci.yml", "on: push\n");
			WriteText(Staged() / "Dravik.uplugin", "{\"VersionName\":\"0.36.0\"}");
			WriteText(Staged() / "Binaries" / "Win64" / "UnrealEditor-TessaronCore.dll", "new code");
			// Packed in a time zone ahead of this one: the swap gives the files the current time.
			const auto Future = std::filesystem::file_time_type::clock::now() + std::chrono::hours(24 * 365);
			std::filesystem::last_write_time(Staged() / "Binaries" / "Win64" / "UnrealEditor-TessaronCore.dll", Future);
			WriteText(Tessaron() / "version.json", "{\"current\":\"0.1.0\",\"pending\":\"0.36.0\",\"staging\":true}");
			FTessaronUpdateSubsystemTestAccess::RecordVerified(TEXT("0.36.0"));
		}

		// Starts the editor (which arms the staged swap) and, at its exit, the swap: the scripts see the
		// Windows process EditorPid as the editor, which is restarted afterwards.
		void ExitEditorWithSwap(uint32 EditorPid)
		{
			UTessaronUpdateSubsystem& Updates = StartEditor();
			ASSERT_TRUE(Updates.IsSwapArmed());
			FTessaronUpdateSubsystemTestAccess::RelaunchAfterSwap(Updates) = true;
			StandIn::SetOwnProcessIdentity(StandIn::FromUtf8(Editor.string()), EditorPid);
			StandIn::FLogCapture Log;
			FTessaronUpdateSubsystemTestAccess::PreExit(Updates);
			StandIn::SetOwnProcessIdentity(FString(), 0);
			ASSERT_TRUE(Log.Contains(TEXT("Dravik update will be applied to "))) << "the launcher did not start";
			// Only the scratch project's plug-in folder is ever handed to the scripts.
			ASSERT_NE(ReadText(Tessaron() / "tessaron_swap_core.bat").find(WinePath(Plugin()).substr(2)), std::string::npos);
		}

		// The fakes' calls, then what the scripts printed.
		std::string Calls() const { return ReadIfThere(Root / "calls.log") + "---- scripts' output ----\n" + ReadIfThere(Root / "cmd.log"); }
		std::string Launches() const { return ReadIfThere(Editor.parent_path() / "launches.txt"); }

		std::filesystem::path Project;
		std::filesystem::path Editor;
		std::string SavedPath;
	};
}

TEST_F(SwapUnderWine, WaitsForTheEditorInstallsKeepsTheUsersFoldersAndRelaunches)
{
	SeedInstallAndStaging();
	FWineProcess RunningEditor(Editor, { "--hold" });
	ASSERT_NE(RunningEditor.WindowsPid, 0u) << RunningEditor.Process->stderr_text();
	const auto SwappedFolders = [&] { return std::make_pair(TreeOf(Project / "Plugins"), TreeOf(Staged().parent_path())); };
	const auto Untouched = SwappedFolders();
	ExitEditorWithSwap(RunningEditor.WindowsPid);

	// The outer script finds the editor still running and keeps looking; nothing moves meanwhile. The editor
	// stays until the script has looked more than once, or until something moved: a script that went on after
	// its first look (skipping the wait, or a find that never matches the editor) moves the plug-in at once.
	const std::string Poll = "PID eq " + std::to_string(RunningEditor.WindowsPid) + "\n/NH\n";
	bool bMoved = false;
	ASSERT_TRUE(WaitFor([&] {
		bMoved = SwappedFolders() != Untouched || std::filesystem::exists(Tessaron() / "swap_result.txt");
		return bMoved || CountOf(Calls(), Poll + "found\n") >= 2;
	})) << Calls();
	EXPECT_FALSE(bMoved) << "the swap began while the editor ran:\n" << Calls();
	EXPECT_GE(CountOf(Calls(), Poll + "found\n"), 2u) << Calls();
	EXPECT_EQ(CountOf(Calls(), Poll + "none\n"), 0u) << Calls();
	RunningEditor.End();

	ASSERT_TRUE(WaitFor([&] { return !Launches().empty(); })) << Calls();
	// Only a look that no longer found the editor let the swap go on: the first copy comes after it.
	const size_t Gone = Calls().find(Poll + "none\n");
	ASSERT_NE(Gone, std::string::npos) << Calls();
	EXPECT_LT(Gone, Calls().find("xcopy.exe\n")) << Calls();
	EXPECT_EQ(ReadIfThere(Tessaron() / "swap_result.txt"), "ok 0.36.0\r\n");
	EXPECT_EQ(ReadText(Plugin() / "Dravik.uplugin"), "{\"VersionName\":\"0.36.0\"}");
	EXPECT_EQ(ReadText(Plugin() / "Binaries" / "Win64" / "UnrealEditor-TessaronCore.dll"), "new code");
	EXPECT_FALSE(std::filesystem::exists(Plugin() / "Removed.txt")) << "the old folder is replaced, not merged";
	EXPECT_EQ(ReadText(Plugin() / "Saved" / "EngineSource.db"), "the user's index");
	EXPECT_EQ(ReadText(Plugin() / ".git" / "HEAD"), "ref: refs/heads/main\n");
	EXPECT_EQ(ReadText(Plugin() / ".gitignore"), "Binaries/\n");
	EXPECT_EQ(ReadText(Plugin() / ".github" / "workflows" / "ci.yml"), "on: push\n");
	EXPECT_FALSE(std::filesystem::exists(Project / "Plugins" / "Dravik_Backup"));
	EXPECT_FALSE(std::filesystem::exists(Tessaron() / "Staging"));
	EXPECT_LE(std::filesystem::last_write_time(Plugin() / "Binaries" / "Win64" / "UnrealEditor-TessaronCore.dll"),
		std::filesystem::file_time_type::clock::now());
	// PowerShell gets the folder with its apostrophe doubled.
	std::string QuotedPlugin = WinePath(Plugin()).substr(2);
	for (size_t At = QuotedPlugin.find('\''); At != std::string::npos; At = QuotedPlugin.find('\'', At + 2))
	{
		QuotedPlugin.insert(At, 1, '\'');
	}
	EXPECT_NE(Calls().find("powershell.exe\n-NoProfile\n-Command\nGet-ChildItem -Recurse -File -LiteralPath '" + QuotedPlugin + "' |"),
		std::string::npos) << Calls();
	// The editor is started again on the project (Wine's start drops the quotes of an argument without blanks).
	EXPECT_NE(Launches().find("UnrealEditor.exe"), std::string::npos) << Launches();
	EXPECT_NE(Launches().find(WinePath(Project / "Proj.uproject").substr(2)), std::string::npos) << Launches();
}

TEST_F(SwapUnderWine, FailedCopyRestoresThePreviousVersionAndTheNextStartSaysWhy)
{
	SeedInstallAndStaging();
	// A scanner holds a staged file: the copy of it fails half-way.
	FWineProcess Scanner(Editor, { "--hold", "--lock", WinePath(Staged() / "Binaries" / "Win64" / "UnrealEditor-TessaronCore.dll") });
	ASSERT_NE(Scanner.WindowsPid, 0u) << Scanner.Process->stderr_text();
	// The editor has already gone when the scripts look.
	FWineProcess ClosedEditor(Editor, { "--hold" });
	ASSERT_NE(ClosedEditor.WindowsPid, 0u);
	ClosedEditor.End();
	ExitEditorWithSwap(ClosedEditor.WindowsPid);

	ASSERT_TRUE(WaitFor([&] { return !Launches().empty(); })) << Calls();
	Scanner.End();
	EXPECT_EQ(ReadIfThere(Tessaron() / "swap_result.txt"), "fail copying the new files failed - previous version restored\r\n");
	EXPECT_EQ(ReadText(Plugin() / "Dravik.uplugin"), "{\"VersionName\":\"0.35.0\"}");
	EXPECT_EQ(ReadText(Plugin() / "Binaries" / "Win64" / "UnrealEditor-TessaronCore.dll"), "old code");
	EXPECT_EQ(ReadText(Plugin() / "Removed.txt"), "a file 0.36.0 no longer has");
	EXPECT_EQ(ReadText(Plugin() / "Saved" / "EngineSource.db"), "the user's index");
	EXPECT_FALSE(std::filesystem::exists(Project / "Plugins" / "Dravik_Backup"));
	EXPECT_EQ(ReadText(Staged() / "Dravik.uplugin"), "{\"VersionName\":\"0.36.0\"}") << "the staged build stays for a retry";
	// Relaunched after a failure too.
	EXPECT_NE(Launches().find(WinePath(Project / "Proj.uproject").substr(2)), std::string::npos) << Launches();

	// The next start reads what the script wrote and offers to try again.
	StandIn::StopEditorEngine();
	StandIn::ResetNotifications();
	StandIn::FLogCapture Log;
	StartEditor();
	EXPECT_TRUE(Log.Contains(TEXT("Dravik 0.36.0 was not installed: copying the new files failed - previous version restored. Still running 0.35.0")));
	StandIn::AdvanceClock(5.0);
	StandIn::PumpGameThread();
	ASSERT_EQ(StandIn::GetNotifications().Num(), 1);
	EXPECT_EQ(Utf8(StandIn::GetNotifications()[0].Info.SubText.Get(FText::GetEmpty()).ToString()),
		"Reason: copying the new files failed - previous version restored.\nStill running 0.35.0.");
}

// The plug-in folder needs administrator rights: the outer script asks PowerShell to run the core script
// elevated. Wine gives this user full rights, so a file at the write test's name is what makes the folder test
// fail here; the fake PowerShell plays the prompt.
TEST_F(SwapUnderWine, ElevationPromptAcceptedInstallsDeclinedLeavesThePreviousVersion)
{
	struct FCase
	{
		const char* Choice;
		std::string Result;
		std::string Installed;
	};
	const FCase Cases[] = {
		{ "accept", "ok 0.36.0\r\n", "{\"VersionName\":\"0.36.0\"}" },
		{ "decline", "fail administrator permission was declined\r\n", "{\"VersionName\":\"0.35.0\"}" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Choice);
		StandIn::StopEditorEngine();
		std::filesystem::remove_all(Project / "Plugins");
		std::filesystem::remove_all(Tessaron());
		std::filesystem::remove(Editor.parent_path() / "launches.txt");
		std::filesystem::remove(Root / "calls.log");
		SeedInstallAndStaging();
		WriteText(Project / "Plugins" / ".dravik_write_test", "not a folder");
		SetEnv("DRAVIK_FAKE_ELEVATION", Case.Choice);
		FWineProcess ClosedEditor(Editor, { "--hold" });
		ASSERT_NE(ClosedEditor.WindowsPid, 0u);
		ClosedEditor.End();
		ExitEditorWithSwap(ClosedEditor.WindowsPid);

		ASSERT_TRUE(WaitFor([&] { return !Launches().empty(); })) << Calls();
		SetEnv("DRAVIK_FAKE_ELEVATION", "");
		EXPECT_NE(Calls().find("-Verb RunAs -Wait -ErrorAction Stop"), std::string::npos) << Calls();
		EXPECT_EQ(ReadIfThere(Tessaron() / "swap_result.txt"), Case.Result) << Calls();
		EXPECT_EQ(ReadText(Plugin() / "Dravik.uplugin"), Case.Installed);
		EXPECT_EQ(ReadText(Plugin() / "Saved" / "EngineSource.db"), "the user's index");
		EXPECT_FALSE(std::filesystem::exists(Project / "Plugins" / "Dravik_Backup"));
		EXPECT_NE(Launches().find(WinePath(Project / "Proj.uproject").substr(2)), std::string::npos) << "relaunched either way";
	}
}

// A write-test folder left behind (its removal failed while a scanner or the indexer held it, or the run was cut
// short) is no sign of a folder that needs administrator rights: the swap goes on without the prompt.
TEST_F(SwapUnderWine, LeftoverWriteTestFolderDoesNotAskForAdministratorRights)
{
	SeedInstallAndStaging();
	std::filesystem::create_directories(Project / "Plugins" / ".dravik_write_test");
	SetEnv("DRAVIK_FAKE_ELEVATION", "decline");
	FWineProcess ClosedEditor(Editor, { "--hold" });
	ASSERT_NE(ClosedEditor.WindowsPid, 0u);
	ClosedEditor.End();
	ExitEditorWithSwap(ClosedEditor.WindowsPid);

	ASSERT_TRUE(WaitFor([&] { return !Launches().empty(); })) << Calls();
	EXPECT_EQ(ReadIfThere(Tessaron() / "swap_result.txt"), "ok 0.36.0\r\n") << Calls();
	EXPECT_EQ(Calls().find("-Verb RunAs"), std::string::npos) << Calls();
	EXPECT_EQ(ReadText(Plugin() / "Dravik.uplugin"), "{\"VersionName\":\"0.36.0\"}");
	EXPECT_FALSE(std::filesystem::exists(Project / "Plugins" / ".dravik_write_test"));
}
