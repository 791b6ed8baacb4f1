#include "CoreFilesTestUtils.h"

#include "CoreFilesChild.h"
#include "HAL/PlatformProcess.h"
#include "StandIn/LogCapture.h"
#include "TessaronInstanceFiles.h"

using namespace CoreFilesTest;

namespace
{
	class InstanceFilesTest : public FCoreFilesTest
	{
	};

	struct FUserDirCase
	{
		const char* Name;
		std::optional<std::string> LocalAppData; // relative to the test root; nullopt = unset
		std::string XdgConfigHome;               // relative to the test root
		std::string ExpectedUserDir;             // relative to the test root
	};
}

TEST_F(InstanceFilesTest, UserAndRegistryFoldersFollowLocalAppDataElseTheUserSettingsFolder)
{
	const std::vector<FUserDirCase> Cases = {
		{"local app data set", std::string("lad"), "xdg", "lad/Dravik"},
		{"local app data empty", std::string(""), "xdg", "xdg/Dravik"},
		{"local app data unset", std::nullopt, "xdg", "xdg/Dravik"},
	};
	for (const FUserDirCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FScopedEnv Local("LOCALAPPDATA", Case.LocalAppData ? std::optional<std::string>((Root / *Case.LocalAppData).string()) : std::nullopt);
		if (Case.LocalAppData && Case.LocalAppData->empty())
		{
			setenv("LOCALAPPDATA", "", 1);
		}
		FScopedEnv Xdg("XDG_CONFIG_HOME", (Root / Case.XdgConfigHome).string());

		const fs::path Expected = Root / Case.ExpectedUserDir;
		EXPECT_EQ(fs::path(Utf8(TessaronInstanceFiles::GetUserDir())).lexically_normal(), Expected.lexically_normal());
		EXPECT_TRUE(fs::is_directory(Expected));

		EXPECT_EQ(fs::path(Utf8(TessaronInstanceFiles::GetRegistryDir())).lexically_normal(), (Expected / "instances").lexically_normal());
		EXPECT_TRUE(fs::is_directory(Expected / "instances"));
		fs::remove_all(Expected);
	}
}

// Without LOCALAPPDATA the folder comes from XDG_CONFIG_HOME only when that is an absolute path: a
// relative one would name a different folder for every working directory (the editor's is not the
// proxy's), so it is ignored, as the XDG rules say, in favour of ~/.config.
TEST_F(InstanceFilesTest, UserFolderIgnoresARelativeOrEmptyXdgConfigHome)
{
	struct FCase
	{
		const char* Name;
		std::optional<std::string> XdgConfigHome; // as set; nullopt = unset
		std::string ExpectedUserDir;              // relative to the test root
	};
	const std::vector<FCase> Cases = {
		{"absolute", (Root / "xdg").string(), "xdg/Dravik"},
		{"relative", std::string("relative/config"), "home/.config/Dravik"},
		{"dot-relative", std::string("./config"), "home/.config/Dravik"},
		{"empty", std::string(""), "home/.config/Dravik"},
		{"unset", std::nullopt, "home/.config/Dravik"},
	};
	FScopedEnv Local("LOCALAPPDATA", std::nullopt);
	FScopedEnv Home("HOME", (Root / "home").string());
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FScopedEnv Xdg("XDG_CONFIG_HOME", Case.XdgConfigHome);
		const fs::path Expected = Root / Case.ExpectedUserDir;
		EXPECT_EQ(fs::path(Utf8(TessaronInstanceFiles::GetUserDir())).lexically_normal(), Expected.lexically_normal());
		EXPECT_TRUE(fs::is_directory(Expected / "")) << Expected;
		fs::remove_all(Expected);
	}
}

TEST_F(InstanceFilesTest, InstanceFileIsOneCondensedObjectInTheDocumentedOrder)
{
	const std::string Text = Utf8(TessaronInstanceFiles::BuildInstanceFileText(4242, 9418));
	EXPECT_EQ(Text, "{\"pid\":4242,\"port\":9418,\"version\":\"0.35.0\",\"started\":\"2026-01-01T00:00:00.000Z\","
					"\"host\":\"127.0.0.1\",\"project_name\":\"MyGame\",\"uproject_path\":\"" + ProjectFile.string() + "\"}");
}

TEST_F(InstanceFilesTest, WriteReplacesTheFileThroughARenameAndMovesStartedForward)
{
	StandIn::FLogCapture Log;
	const uint32 Pid = FPlatformProcess::GetCurrentProcessId();
	const fs::path Path = InstancesDir() / ("dravik-" + std::to_string(Pid) + ".json");
	EXPECT_EQ(fs::path(Utf8(TessaronInstanceFiles::GetInstanceFilePath(Pid))).lexically_normal(), Path);

	ASSERT_TRUE(TessaronInstanceFiles::WriteInstanceFile(9417));
	const std::string First = ReadBytes(Path);
	EXPECT_EQ(First.rfind("{\"pid\":" + std::to_string(Pid) + ",\"port\":9417,", 0), 0u) << First;
	EXPECT_EQ(First.find('\n'), std::string::npos);
	EXPECT_NE(static_cast<unsigned char>(First[0]), 0xEF) << "no byte-order mark";
	EXPECT_TRUE(Log.Contains(Str("Sentinel file written: " + Path.string())));

	StandIn::AdvanceClock(90.5);
	ASSERT_TRUE(TessaronInstanceFiles::WriteInstanceFile(9420));
	const std::string Second = ReadBytes(Path);
	EXPECT_NE(Second.find("\"port\":9420"), std::string::npos);
	EXPECT_NE(Second.find("\"started\":\"2026-01-01T00:01:30.500Z\""), std::string::npos) << Second;
	EXPECT_EQ(FileNames(InstancesDir()), std::set<std::string>{Path.filename().string()}) << "no temporary file left";
}

TEST_F(InstanceFilesTest, FailedWriteWarnsAndLeavesNothingBehind)
{
	StandIn::FLogCapture Log;
	const fs::path Path = InstancesDir() / ("dravik-" + std::to_string(FPlatformProcess::GetCurrentProcessId()) + ".json");
	fs::create_directories(Path / "blocker"); // a non-empty folder where the file belongs cannot be replaced

	EXPECT_FALSE(TessaronInstanceFiles::WriteInstanceFile(9417));
	EXPECT_TRUE(Log.Contains(Str("Failed to write sentinel file: " + Path.string())));
	EXPECT_EQ(FileNames(InstancesDir()), std::set<std::string>{Path.filename().string()});
	EXPECT_TRUE(fs::is_directory(Path));
}

TEST_F(InstanceFilesTest, RemoveDeletesOnlyAnExistingFileAndLogsOnlyThen)
{
	StandIn::FLogCapture Log;
	const fs::path Path = InstancesDir() / ("dravik-" + std::to_string(FPlatformProcess::GetCurrentProcessId()) + ".json");
	ASSERT_TRUE(TessaronInstanceFiles::WriteInstanceFile(9417));

	TessaronInstanceFiles::RemoveInstanceFile();
	EXPECT_FALSE(fs::exists(Path));
	EXPECT_EQ(Log.Count(Str("Sentinel file removed: " + Path.string())), 1);

	TessaronInstanceFiles::RemoveInstanceFile();
	EXPECT_EQ(Log.Count(TEXT("Sentinel file removed")), 1);
}

namespace
{
	enum class EFate
	{
		Kept,
		Pruned,
	};

	struct FPruneCase
	{
		std::string Name;
		std::string Content;
		EFate Fate;
		const char* LogLine; // expected "Pruned stale ..." text, or null
	};
}

TEST_F(InstanceFilesTest, PruneDeletesFilesOfEndedProcessesAndKeepsLiveOnesAcrossTwoPasses)
{
	// A live process that is not this one, and one that has ended.
	e2e::placeholder_process Live;
	const std::string LivePid = std::to_string(Live.pid());
	const std::string DeadPid = std::to_string(e2e::ended_process_pid());
	const std::string SelfPid = std::to_string(FPlatformProcess::GetCurrentProcessId());

	const std::vector<FPruneCase> Cases = {
		{"dravik-" + LivePid + ".json", "{\"pid\":" + LivePid + ",\"port\":9417}", EFate::Kept, nullptr},
		{"dravik-" + SelfPid + ".json", "{\"pid\":" + SelfPid + "}", EFate::Kept, nullptr},
		{"restart-lock-" + LivePid + ".json", "{\"pid\":" + LivePid + ",\"sessions\":{}}", EFate::Kept, nullptr},
		{"dravik-" + DeadPid + ".json", "{\"pid\":" + DeadPid + ",\"port\":9418}", EFate::Pruned, "Pruned stale sentinel: dravik-{dead}.json"},
		{"restart-lock-" + DeadPid + ".json", "{\"pid\":" + DeadPid + ",\"sessions\":{\"a\":1}}", EFate::Pruned, "Pruned stale restart-lock: restart-lock-{dead}.json"},
		{"dravik-garbage.json", "not json at all", EFate::Pruned, "Pruned stale sentinel: dravik-garbage.json"},
		{"dravik-array.json", "[1,2,3]", EFate::Pruned, "Pruned stale sentinel: dravik-array.json"},
		{"dravik-portonly.json", "{\"port\":9419}", EFate::Pruned, "Pruned stale sentinel: dravik-portonly.json"},
		{"dravik-negative.json", "{\"pid\":-7}", EFate::Pruned, "Pruned stale sentinel: dravik-negative.json"},
		{"dravik-huge.json", "{\"pid\":1e30}", EFate::Pruned, "Pruned stale sentinel: dravik-huge.json"},
		// Compile locks carry holder_pid, the proxy's records other names: never touched.
		{"compile-lock-0123456789abcdef.json", "{\"holder\":\"x\",\"holder_pid\":" + DeadPid + "}", EFate::Kept, nullptr},
		{"compile-lock-0123456789abcdef.lock", "", EFate::Kept, nullptr},
		{"build-record.json", "{\"pid\":" + DeadPid + "}", EFate::Kept, nullptr},
		{"dravik-" + DeadPid + ".json.tmp.12", "{\"pid\":" + DeadPid + "}", EFate::Kept, nullptr},
	};
	for (const FPruneCase& Case : Cases)
	{
		WriteBytes(InstancesDir() / Case.Name, Case.Content);
	}

	StandIn::FLogCapture Log;
	TessaronInstanceFiles::PruneStaleRegistryFiles();
	for (const FPruneCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_EQ(fs::exists(InstancesDir() / Case.Name), Case.Fate == EFate::Kept);
		if (Case.LogLine)
		{
			std::string Expected = Case.LogLine;
			if (const size_t At = Expected.find("{dead}"); At != std::string::npos)
			{
				Expected.replace(At, 6, DeadPid);
			}
			EXPECT_EQ(Log.Count(Str(Expected)), 1) << Expected;
		}
	}
	EXPECT_EQ(Log.Count(TEXT("Pruned stale")), 7);

	Log.Clear();
	const std::set<std::string> AfterFirst = FileNames(InstancesDir());
	TessaronInstanceFiles::PruneStaleRegistryFiles();
	EXPECT_EQ(FileNames(InstancesDir()), AfterFirst);
	EXPECT_EQ(Log.Count(TEXT("Pruned stale")), 0);
}

TEST_F(InstanceFilesTest, PruneOfAnEmptyOrMissingFolderDoesNothing)
{
	StandIn::FLogCapture Log;
	const FString Registry = TessaronInstanceFiles::GetRegistryDir();
	TessaronInstanceFiles::PruneRegistryGlob(Registry, TEXT("dravik-*.json"), TEXT("sentinel"));
	EXPECT_TRUE(fs::is_directory(InstancesDir()));
	EXPECT_TRUE(FileNames(InstancesDir()).empty());

	TessaronInstanceFiles::PruneRegistryGlob(Str((Root / "no-such-folder").string()), TEXT("dravik-*.json"), TEXT("sentinel"));
	EXPECT_FALSE(fs::exists(Root / "no-such-folder"));
	EXPECT_EQ(Log.Count(TEXT("Pruned stale")), 0);
}

TEST_F(InstanceFilesTest, AnotherEditorProcessWritesItsFilesAndThePruneRemovesThemOnceItHasEnded)
{
	const std::string Project = ProjectFile.string();
	child_process Editor(ChildLaunch({"instance", "9431"}, Project));
	ASSERT_EQ(Editor.read_line(ChildLineWait), "ready");
	Editor.write("go\n");
	ASSERT_EQ(Editor.read_line(ChildLineWait), "written");

	const std::string ChildPid = std::to_string(Editor.pid());
	const fs::path InstanceFile = InstancesDir() / ("dravik-" + ChildPid + ".json");
	const fs::path ActivityFile = InstancesDir() / ("restart-lock-" + ChildPid + ".json");
	ASSERT_TRUE(fs::exists(InstanceFile));
	ASSERT_TRUE(fs::exists(ActivityFile));
	EXPECT_EQ(ReadBytes(InstanceFile).rfind("{\"pid\":" + ChildPid + ",\"port\":9431,\"version\":\"0.35.0\",", 0), 0u);

	// While it runs, its files survive.
	TessaronInstanceFiles::PruneStaleRegistryFiles();
	EXPECT_TRUE(fs::exists(InstanceFile));
	EXPECT_TRUE(fs::exists(ActivityFile));

	// Ended without a shut-down: the files stay until a prune.
	EXPECT_EQ(Finish(Editor), 0);
	ASSERT_TRUE(fs::exists(InstanceFile));
	StandIn::FLogCapture Log;
	TessaronInstanceFiles::PruneStaleRegistryFiles();
	EXPECT_FALSE(fs::exists(InstanceFile));
	EXPECT_FALSE(fs::exists(ActivityFile));
	EXPECT_TRUE(Log.Contains(Str("Pruned stale sentinel: dravik-" + ChildPid + ".json")));
	EXPECT_TRUE(Log.Contains(Str("Pruned stale restart-lock: restart-lock-" + ChildPid + ".json")));
}
