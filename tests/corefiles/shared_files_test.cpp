// Files shared with other processes: a reader never finds one missing or half written while it is
// replaced, a failed replace keeps the old file, and readers wait out writers that delete before moving.
#include "CoreFilesTestUtils.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Misc/Paths.h"
#include "Instance/TessaronCompileLockFiles.h"
#include "TessaronInstanceFiles.h"
#include "Instance/TessaronPlatformFiles.h"
#include "Instance/TessaronRestartLockFiles.h"
#include "TessaronSettings.h"
#include "Instance/TessaronSharedFiles.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace CoreFilesTest;

namespace
{
	class SharedFilesTest : public FCoreFilesTest
	{
	};

	constexpr int32 WriterRounds = 300;

	// Runs Write WriterRounds times on another thread while Read runs here over and over; Read returns
	// false for a read that found the file missing or incomplete. The number of such reads.
	int32 CountBadReadsWhileWriting(const std::function<void(int32)>& Write, const std::function<bool()>& Read, int32& OutReads)
	{
		std::atomic<bool> bDone{false};
		std::thread Writer([&]() {
			for (int32 Round = 0; Round < WriterRounds; ++Round)
			{
				Write(Round);
			}
			bDone = true;
		});
		int32 Bad = 0;
		OutReads = 0;
		while (!bDone)
		{
			++OutReads;
			if (!Read())
			{
				++Bad;
			}
		}
		Writer.join();
		return Bad;
	}

	// The whole file as it is at this moment, or nullopt when there is none.
	std::optional<std::string> ReadNow(const fs::path& Path)
	{
		std::ifstream In(Path, std::ios::binary);
		if (!In)
		{
			return std::nullopt;
		}
		return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
	}
}

TEST_F(SharedFilesTest, AReaderRacingTheWriterNeverFindsTheFileMissingOrPartial)
{
	const std::string Pid = std::to_string(FPlatformProcess::GetCurrentProcessId());
	struct FCase
	{
		const char* Name;
		std::function<fs::path()> Path;
		std::function<void(int32)> Write;
		const char* EndsWith; // every complete version of the file ends so
	};
	const std::vector<FCase> Cases = {
		{"instance file", [&] { return InstancesDir() / ("dravik-" + Pid + ".json"); },
			[](int32 Round) { TessaronInstanceFiles::WriteInstanceFile(20000 + Round); }, "\"}"},
		{"compile-lock holder record", [] { return fs::path(Utf8(TessaronCompileLock::GetHolderFilePath())); },
			[](int32 Round) {
				const TSharedRef<FJsonObject> Record = MakeShared<FJsonObject>();
				Record->SetStringField(TEXT("holder"), Round % 2 ? TEXT("editor") : TEXT("proxy-build"));
				Record->SetNumberField(TEXT("ttl"), 60);
				TessaronCompileLock::WriteHolderAtomic(Record);
			}, "\"ttl\":60}"},
		{"activity file", [] { return fs::path(Utf8(TessaronRestartLock::GetActivityFilePath())); },
			[](int32 Round) {
				FString Text;
				TessaronRestartLock::SaveSessions({{TEXT("agent"), Round}}, {}, TessaronRestartLock::GetActivityFilePath(), Text);
			}, "}}"},
		{"offline-namespaces sidecar", [] { return fs::path(Utf8(UTessaronSettings::GetOfflineNamespacesSidecarPath())); },
			[](int32) { UTessaronSettings::WriteOfflineNamespacesSidecar(); }, "}\n"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Case.Write(-1);
		const fs::path Path = Case.Path();
		ASSERT_TRUE(fs::exists(Path));
		const std::string Ending = Case.EndsWith;

		int32 Reads = 0;
		const int32 Bad = CountBadReadsWhileWriting(Case.Write, [&]() {
			const std::optional<std::string> Text = ReadNow(Path);
			return Text && Text->size() >= Ending.size() && Text->compare(Text->size() - Ending.size(), Ending.size(), Ending) == 0;
		}, Reads);
		EXPECT_EQ(Bad, 0) << "of " << Reads << " reads";
		EXPECT_GT(Reads, 0);
		for (const std::string& Name : FileNames(Path.parent_path()))
		{
			EXPECT_NE(Name.rfind(Path.filename().string() + ".tmp.", 0), 0u) << "temporary file left: " << Name;
		}
	}
}

TEST_F(SharedFilesTest, ThreadsSavingOneFileAtOnceEachSucceed)
{
	// One temporary name per process let one thread rename the other's half-written file, or find its own gone.
	const fs::path Target = Root / "shared.json";
	const FString TargetPath = Str(Target.string());
	std::atomic<int32> Failed{0};
	std::vector<std::thread> Writers;
	for (int32 Writer = 0; Writer < 4; ++Writer)
	{
		Writers.emplace_back([&, Writer] {
			const FString Text = FString::Printf(TEXT("{\"writer\":%d,\"padding\":\"%s\"}"), Writer, *FString::ChrN(4096, TEXT('x')));
			for (int32 Round = 0; Round < 50; ++Round)
			{
				if (!TessaronSharedFiles::SaveStringAtomically(Text, TargetPath))
				{
					++Failed;
				}
			}
		});
	}
	for (std::thread& Writer : Writers)
	{
		Writer.join();
	}
	EXPECT_EQ(Failed.load(), 0);
	const std::string Text = ReadBytes(Target);
	EXPECT_EQ(Text.rfind("{\"writer\":", 0), 0u);
	EXPECT_EQ(Text.size(), std::string("{\"writer\":0,\"padding\":\"\"}").size() + 4096) << "one writer's text, whole";
	for (const std::string& Name : FileNames(Root))
	{
		EXPECT_EQ(Name.find(".tmp."), std::string::npos) << "temporary file left: " << Name;
	}
}

TEST_F(SharedFilesTest, RelativePathsAreTakenFromTheBaseFolderNotTheWorkingFolder)
{
	const fs::path Target = Root / "relative.json";
	WriteBytes(Root / "relative.json.new", "new");
	FString RelativeTarget = Str(Target.string());
	FString RelativeNew = Str((Root / "relative.json.new").string());
	ASSERT_TRUE(FPaths::MakePathRelativeTo(RelativeTarget, FPlatformProcess::BaseDir()));
	ASSERT_TRUE(FPaths::MakePathRelativeTo(RelativeNew, FPlatformProcess::BaseDir()));
	ASSERT_FALSE(RelativeTarget.StartsWith(TEXT("/"))) << Utf8(RelativeTarget);

	const fs::path Previous = fs::current_path();
	fs::create_directories(Root / "elsewhere" / "deeper");
	fs::current_path(Root / "elsewhere" / "deeper");
	const bool bMoved = TessaronPlatformFiles::RenameReplacing(RelativeTarget, RelativeNew);
	fs::current_path(Previous);
	EXPECT_TRUE(bMoved);
	EXPECT_EQ(ReadBytes(Target), "new");
}

TEST_F(SharedFilesTest, AFailedReplaceKeepsTheOldFile)
{
	const fs::path Target = Root / "shared.json";
	WriteBytes(Target, "old");
	struct stat Before{};
	ASSERT_EQ(stat(Target.c_str(), &Before), 0);

	// The new file went away before the replace (on Windows: any replace that fails).
	EXPECT_FALSE(TessaronPlatformFiles::RenameReplacing(Str(Target.string()), Str((Root / "shared.json.tmp.1").string())));
	EXPECT_EQ(ReadBytes(Target), "old");

	// A replace that works swaps the file in one rename: the new file's own inode, nothing copied.
	WriteBytes(Root / "shared.json.tmp.2", "new");
	struct stat New{};
	ASSERT_EQ(stat((Root / "shared.json.tmp.2").c_str(), &New), 0);
	EXPECT_TRUE(TessaronPlatformFiles::RenameReplacing(Str(Target.string()), Str((Root / "shared.json.tmp.2").string())));
	EXPECT_EQ(ReadBytes(Target), "new");
	struct stat After{};
	ASSERT_EQ(stat(Target.c_str(), &After), 0);
	EXPECT_EQ(After.st_ino, New.st_ino);
	EXPECT_FALSE(fs::exists(Root / "shared.json.tmp.2"));
}

// Another process may still replace these files the engine's way, deleting the old file before moving
// its "<file>.tmp.<pid>" in. The module's readers wait out that moment instead of taking the file for gone.
TEST_F(SharedFilesTest, ReadersWaitOutAWriterThatDeletesBeforeMoving)
{
	// The readers' short waits are real time, as the other writer's are.
	StandIn::UseRealClock();
	struct FCase
	{
		const char* Name;
		std::function<fs::path()> Path;
		std::string Content;
		std::function<bool()> Read;
	};
	const std::vector<FCase> Cases = {
		{"compile-lock holder record", [] { return fs::path(Utf8(TessaronCompileLock::GetHolderFilePath())); },
			"{\"holder\":\"proxy-build\",\"holder_pid\":1,\"acquired_at\":0,\"ttl\":60}",
			[] { return TessaronCompileLock::ReadHolder().IsValid(); }},
		{"activity file", [] { return fs::path(Utf8(TessaronRestartLock::GetActivityFilePath())); },
			"{\"pid\":1,\"sessions\":{\"agent\":5}}",
			[] { return TessaronRestartLock::LoadSessions().Num() == 1; }},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const fs::path Path = Case.Path();
		WriteBytes(Path, Case.Content);
		const fs::path Temp = Path.string() + ".tmp.77777";

		int32 Reads = 0;
		const int32 Bad = CountBadReadsWhileWriting([&](int32) {
			WriteBytes(Temp, Case.Content);
			ASSERT_TRUE(IFileManager::Get().Move(*Str(Path.string()), *Str(Temp.string()), true, true));
			// The other writer rewrites its file about every millisecond.
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}, Case.Read, Reads);
		EXPECT_EQ(Bad, 0) << "of " << Reads << " reads";
		EXPECT_GT(Reads, 0);
	}
}

// Waiting is for a replace under way only, and short: a missing file without a temporary file beside it
// is answered at once; one whose replace never finishes is given up after a few tries.
TEST_F(SharedFilesTest, AMissingFileIsWaitedForOnlyWhileAReplaceIsUnderWay)
{
	const fs::path Holder = fs::path(Utf8(TessaronCompileLock::GetHolderFilePath()));
	fs::remove(Holder);
	const double Start = FPlatformTime::Seconds();
	EXPECT_FALSE(TessaronCompileLock::ReadHolder().IsValid());
	EXPECT_EQ(FPlatformTime::Seconds(), Start) << "nothing to wait for";

	WriteBytes(Holder.string() + ".tmp.77777", "{\"holder\":\"stuck\"}");
	EXPECT_FALSE(TessaronCompileLock::ReadHolder().IsValid());
	const double Waited = FPlatformTime::Seconds() - Start;
	EXPECT_GT(Waited, 0.0);
	EXPECT_LT(Waited, 0.5) << "a few short tries";
}

// A shared file kept in the project (the per-user settings, the restart lock) is written through a folder the user
// linked elsewhere, never through a link at its own name, and a regular one is still replaced whole.
TEST_F(SharedFilesTest, AFileInTheProjectIsNotWrittenThroughALinkAtItsName)
{
	const fs::path Project = ProjectFile.parent_path();
	const fs::path Outside = Root / "outside";
	const fs::path State = Project / "Saved" / "Tessaron" / "state.json";
	struct FCase
	{
		const char* Name;
		std::function<void()> Plant;
		bool bSaved;
		std::set<std::string> Outside;
		std::set<std::string> Folder;
	};
	const std::vector<FCase> Cases = {
		{"a linked folder", [&] { fs::create_directory_symlink(Outside, Project / "Saved" / "Tessaron"); }, true, {"mine.json", "state.json"}, {"mine.json", "state.json"}},
		{"a link at the name",
			[&] {
				fs::create_directories(Project / "Saved" / "Tessaron");
				fs::create_symlink(Outside / "mine.json", State);
			},
			false, {"mine.json"}, {"state.json"}},
		{"a regular file", [&] { WriteBytes(State, "old"); }, true, {"mine.json"}, {"state.json"}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		fs::remove_all(Project / "Saved");
		fs::remove_all(Outside);
		WriteBytes(Outside / "mine.json", "the user's own");
		fs::create_directories(Project / "Saved");
		Case.Plant();
		EXPECT_EQ(TessaronSharedFiles::SaveStringAtomically(TEXT("{\"new\":true}"), Str(State.string()), 2), Case.bSaved);
		EXPECT_EQ(FileNames(Outside), Case.Outside);
		EXPECT_EQ(FileNames(State.parent_path()), Case.Folder) << "no temporary file is left";
		EXPECT_EQ(ReadBytes(Outside / "mine.json"), "the user's own");
		if (Case.bSaved)
		{
			EXPECT_EQ(ReadBytes(State), "{\"new\":true}");
		}
	}
}
