/*
 * Exercises the compile lock that lets one process at a time build a project, from the hash naming
 * its files to races between child processes. Two files share a key made from the project path: an
 * empty lock file, whose lock guards the decision, and a JSON record naming the holder. TryAcquire
 * reads the record, refuses while its process lives and its ttl runs, and otherwise replaces it;
 * Release deletes it by holder name. Tests plant records by hand, call in and compare the decision
 * with the bytes on disk. Those with children first wait for "ready" and then send "go", so the
 * order of steps is fixed.
 */
#include "CoreFilesTestUtils.h"

#include "CoreFilesChild.h"
#include "HAL/PlatformProcess.h"
#include "TessaronCompileLock.h"
#include "Instance/TessaronCompileLockFiles.h"

#include <memory>
#include <sstream>

#include <unistd.h>

using namespace CoreFilesTest;

namespace
{
	class CompileLockTest : public FCoreFilesTest
	{
	protected:
		// Asked afresh on each call, so after SetProjectFile the same helper yields the new
		// project's path.
		fs::path HolderFile() const { return fs::path(Utf8(TessaronCompileLock::GetHolderFilePath())); }
		fs::path LockFile() const { return fs::path(Utf8(TessaronCompileLock::GetLockFilePath())); }

		static int32 SelfPid() { return static_cast<int32>(FPlatformProcess::GetCurrentProcessId()); }

		// Pasted together without JSON escaping, so Holder and the project path must be free of
		// quotes and backslashes. Kind "proxy" and action "build" differ from what most tests pass
		// to TryAcquire, which shows whether a decision reports the record or the caller.
		std::string Record(int64 Pid, int64 AcquiredAt, int64 Ttl, const std::string& Holder = "proxy-build") const
		{
			return "{\"uproject_path\":\"" + ProjectFile.string() + "\",\"holder\":\"" + Holder + "\",\"holder_pid\":" + std::to_string(Pid) +
				",\"holder_kind\":\"proxy\",\"action\":\"build\",\"acquired_at\":" + std::to_string(AcquiredAt) + ",\"ttl\":" + std::to_string(Ttl) + "}";
		}
	};
}

TEST_F(CompileLockTest, KeyIsFnv1a64OfTheUtf8ProjectPath)
{
	// Short inputs pin the hash by itself, so a failure here is told apart from one in how the
	// path is obtained or encoded.
	EXPECT_EQ(TessaronCompileLock::HashFnv1a64(TEXT("")), 0xcbf29ce484222325ull);
	EXPECT_EQ(TessaronCompileLock::HashFnv1a64(TEXT("a")), 0xaf63dc4c8601ec8cull);
	EXPECT_EQ(TessaronCompileLock::HashFnv1a64(TEXT("foobar")), 0x85944171f73967e8ull);

	struct FKeyCase
	{
		const char* Path;
		const char* Key;
	};
	const std::vector<FKeyCase> Cases = {
		{"/dravik-test/Projects/MyGame/MyGame.uproject", "04ad8e9ae2c53b67"},
		// Letter case is not folded: another spelling is another lock.
		{"/dravik-test/Projects/MyGame/mygame.uproject", "6c7b0db6ef10a7a7"},
		// Hashed as UTF-8 bytes, not UTF-16 units.
		{"/dravik-test/Projekte/Spiel\xc3\xa9/Spiel\xc3\xa9.uproject", "b05813ec263eebd3"},
		// A character beyond 16 bits is one four-byte sequence, not two encoded surrogate halves.
		{"/dravik-test/Projects/G\xf0\x9f\x8e\xaeme/G\xf0\x9f\x8e\xaeme.uproject", "9d29a397360b86ed"},
	};
	for (const FKeyCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		// Must come before the key and both paths are asked for, since they follow the current
		// project file.
		StandIn::SetProjectFile(Str(Case.Path));
		// The key is sixteen lower-case hex digits with leading zeros kept: the first case starts
		// with "04", and dropping the zero would name another file.
		EXPECT_EQ(Utf8(TessaronCompileLock::MakeProjectKey()), Case.Key);
		EXPECT_EQ(LockFile().filename().string(), std::string("compile-lock-") + Case.Key + ".lock");
		EXPECT_EQ(HolderFile().filename().string(), std::string("compile-lock-") + Case.Key + ".json");
		// Normalised because the comparison goes by path text, where a redundant "." or ".." would
		// count as a difference.
		EXPECT_EQ(HolderFile().parent_path().lexically_normal(), InstancesDir());
	}
}

TEST_F(CompileLockTest, FreeLockIsGrantedAndTheRecordWrittenInKeyOrder)
{
	// The arguments are holder, kind, action, ttl and pid, as the record below shows. On a grant
	// the decision's holder fields stay empty; they describe whoever stands in the way.
	const TessaronCompileLock::FDecision Decision = TessaronCompileLock::TryAcquire(TEXT("editor"), TEXT("editor"), TEXT("live_coding"), 0, SelfPid());
	EXPECT_TRUE(Decision.bAcquired);
	EXPECT_EQ(Decision.RetryAfterSeconds, 0);
	EXPECT_TRUE(Decision.Holder.IsEmpty());
	EXPECT_EQ(Decision.HolderPid, 0);

	// A ttl of 0 is written as 1.
	EXPECT_EQ(ReadBytes(HolderFile()), "{\"uproject_path\":\"" + ProjectFile.string() + "\",\"holder\":\"editor\",\"holder_pid\":" +
										   std::to_string(SelfPid()) + ",\"holder_kind\":\"editor\",\"action\":\"live_coding\",\"acquired_at\":" +
										   std::to_string(VirtualEpochSeconds) + ",\"ttl\":1}");
	EXPECT_TRUE(fs::exists(LockFile()));
	// The lock file carries no data; what counts is the lock held on it, while the holder's
	// details live in the record.
	EXPECT_EQ(fs::file_size(LockFile()), 0u);
	// Comparing the whole folder also proves that no temporary file is left behind after the
	// record is written.
	EXPECT_EQ(FileNames(InstancesDir()), (std::set<std::string>{LockFile().filename().string(), HolderFile().filename().string()}));
}

TEST_F(CompileLockTest, DecisionDependsOnTheRecordsHolderProcessAndAge)
{
	const int64 Now = VirtualEpochSeconds;
	const std::string Self = std::to_string(SelfPid());
	const std::string Dead = std::to_string(e2e::ended_process_pid());
	struct FCase
	{
		std::string Name;
		std::optional<std::string> Existing; // holder file content; nullopt = no file
		bool bAcquired;
		int32 RetryAfter;
	};
	// The wait is acquired_at + ttl - now. Acquired 100 seconds ago with ttl 600 leaves 500, and
	// 599 seconds ago leaves 1. At 600 nothing is left and the lock is granted. Acquired 50
	// seconds ahead with ttl 10 gives 60. The same holder name earns no exception, so acquiring is
	// not re-entrant. A record that is malformed or lacks a usable holder, pid or ttl does not
	// block.
	const std::vector<FCase> Cases = {
		{"no record", std::nullopt, true, 0},
		{"live record of this process", Record(SelfPid(), Now - 100, 600), false, 500},
		{"live record of the same holder name", Record(SelfPid(), Now - 100, 600, "editor"), false, 500},
		{"one second left", Record(SelfPid(), Now - 599, 600), false, 1},
		{"ttl reached exactly", Record(SelfPid(), Now - 600, 600), true, 0},
		{"acquired in the future", Record(SelfPid(), Now + 50, 10), false, 60},
		{"holder process ended", Record(std::stoll(Dead), Now, 600), true, 0},
		{"holder pid 0", Record(0, Now, 600), true, 0},
		{"holder pid negative", Record(-3, Now, 600), true, 0},
		{"not json", std::string("{{{ not json"), true, 0},
		{"holder missing", "{\"holder_pid\":" + Self + ",\"acquired_at\":" + std::to_string(Now) + ",\"ttl\":600}", true, 0},
		{"holder empty", "{\"holder\":\"\",\"holder_pid\":" + Self + ",\"acquired_at\":" + std::to_string(Now) + ",\"ttl\":600}", true, 0},
		{"holder not a string", "{\"holder\":7,\"holder_pid\":" + Self + ",\"acquired_at\":" + std::to_string(Now) + ",\"ttl\":600}", true, 0},
		{"ttl missing", "{\"holder\":\"h\",\"holder_pid\":" + Self + ",\"acquired_at\":" + std::to_string(Now) + "}", true, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// A granted case leaves its own record behind, which would otherwise decide the "no
		// record" case or outlive its turn.
		fs::remove(HolderFile());
		if (Case.Existing)
		{
			WriteBytes(HolderFile(), *Case.Existing);
		}
		// The pid 4242 differs from the one in the planted live records, so the file shows whose
		// record it holds afterwards.
		const TessaronCompileLock::FDecision Decision = TessaronCompileLock::TryAcquire(TEXT("editor"), TEXT("editor"), TEXT("live_coding"), 300, 4242);
		EXPECT_EQ(Decision.bAcquired, Case.bAcquired);
		EXPECT_EQ(Decision.RetryAfterSeconds, Case.RetryAfter);
		const std::string After = ReadBytes(HolderFile());
		if (Case.bAcquired)
		{
			EXPECT_NE(After.find("\"holder\":\"editor\",\"holder_pid\":4242,"), std::string::npos) << After;
			EXPECT_NE(After.find("\"ttl\":300}"), std::string::npos) << After;
		}
		else
		{
			// Dereferencing is fine here: the one case without a file is a granted one.
			EXPECT_EQ(After, *Case.Existing) << "a refusal writes nothing";
			EXPECT_EQ(Decision.HolderPid, SelfPid());
			EXPECT_EQ(Decision.HolderKind, TEXT("proxy"));
			EXPECT_EQ(Decision.Action, TEXT("build"));
			EXPECT_FALSE(Decision.Holder.IsEmpty());
		}
	}
}

TEST_F(CompileLockTest, ReleaseDeletesOnlyTheNamedHoldersRecordIgnoringCase)
{
	const int64 Now = VirtualEpochSeconds;
	WriteBytes(HolderFile(), Record(SelfPid(), Now, 600, "Proxy-Build"));
	// A different name leaves the record alone, even though the record's pid is that of the
	// calling process.
	TessaronCompileLock::Release(TEXT("editor"));
	EXPECT_TRUE(fs::exists(HolderFile()));

	TessaronCompileLock::Release(TEXT("proxy-BUILD"));
	EXPECT_FALSE(fs::exists(HolderFile()));

	// An expired record is released by its holder too; the lock file stays.
	WriteBytes(HolderFile(), Record(SelfPid(), Now - 10000, 60, "editor"));
	TessaronCompileLock::Release(TEXT("EDITOR"));
	EXPECT_FALSE(fs::exists(HolderFile()));
	EXPECT_TRUE(fs::exists(LockFile()));

	// A record without a holder is not anybody's to release.
	WriteBytes(HolderFile(), "{\"holder\":\"\"}");
	// The empty name equals the record's empty holder, so a plain comparison of names would delete
	// the file.
	TessaronCompileLock::Release(TEXT(""));
	EXPECT_TRUE(fs::exists(HolderFile()));

	// Read-only records go as well.
	WriteBytes(HolderFile(), Record(SelfPid(), Now, 600, "editor"));
	// On POSIX systems deleting a file needs write permission on its folder, not on the file
	// itself.
	fs::permissions(HolderFile(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
	TessaronCompileLock::Release(TEXT("editor"));
	EXPECT_FALSE(fs::exists(HolderFile()));
}

TEST_F(CompileLockTest, RecordThatCannotBeWrittenIsNotAGrant)
{
	struct FCase
	{
		const char* Name;
		bool bBlockTemporary; // a folder where the temporary file belongs, else where the record belongs
	};
	for (const FCase& Case : {FCase{"record path blocked", false}, FCase{"temporary path blocked", true}})
	{
		SCOPED_TRACE(Case.Name);
		// Clears the blocker of the previous case; with the record path still blocked, the second
		// case would not test the temporary path.
		fs::remove_all(InstancesDir());
		// The temporary name is the record path plus process id and thread id. It has to match the
		// name TryAcquire uses on this same thread, or nothing is blocked and the call is granted.
		const fs::path Blocked = Case.bBlockTemporary ? fs::path(HolderFile().string() + ".tmp." + std::to_string(SelfPid()) + "." + std::to_string(::gettid())) : HolderFile();
		// The inner folder keeps the blocker from being empty, so a plain remove cannot clear it
		// out of the way.
		fs::create_directories(Blocked / "inside");

		const TessaronCompileLock::FDecision Decision = TessaronCompileLock::TryAcquire(TEXT("editor"), TEXT("editor"), TEXT("build"), 60, SelfPid());
		EXPECT_FALSE(Decision.bAcquired);
		// A refusal without a known holder still asks for a wait of at least one second, so a
		// caller does not retry at once in a tight loop.
		EXPECT_GE(Decision.RetryAfterSeconds, 1);
		EXPECT_TRUE(fs::is_directory(Blocked / "inside"));
		// Nothing but the lock file and the blocker remain.
		EXPECT_EQ(FileNames(InstancesDir()), (std::set<std::string>{LockFile().filename().string(), Blocked.filename().string()}));
	}
}

TEST_F(CompileLockTest, TwoGuardsInOneProcessExcludeEachOther)
{
	const FString Path = TessaronCompileLock::GetLockFilePath();
	// Held through a pointer so that it can be released in mid-test, while the later guards keep
	// to their scopes.
	auto First = std::make_unique<TessaronCompileLock::FScopedLockFile>(Path, 5.0);
	ASSERT_TRUE(First->IsLocked());

	const double Before = StandIn::ClockSeconds();
	{
		TessaronCompileLock::FScopedLockFile Second(Path, 5.0);
		// Opening the file and getting the lock are separate results: the second guard has the
		// file but not the lock. POSIX fcntl record locks do not conflict within one process, so a
		// guard resting on them alone would fail here.
		EXPECT_TRUE(Second.HasFile());
		EXPECT_FALSE(Second.IsLocked());
	}
	// It polled until the timeout on the (virtual) clock, not longer.
	EXPECT_GE(StandIn::ClockSeconds() - Before, 5.0);
	// The tenth of a second leaves room for the last polling step to overshoot the timeout.
	EXPECT_LT(StandIn::ClockSeconds() - Before, 5.1);

	// Without the byte the decision rests on the record alone.
	EXPECT_TRUE(TessaronCompileLock::TryAcquire(TEXT("editor"), TEXT("editor"), TEXT("build"), 60, SelfPid()).bAcquired);
	// First still holds the lock file during both calls. The earlier call wrote a record for
	// "editor" with this live process's pid, and that record refuses "other".
	EXPECT_FALSE(TessaronCompileLock::TryAcquire(TEXT("other"), TEXT("editor"), TEXT("build"), 60, SelfPid()).bAcquired);

	// Has to happen before Third is built, which would otherwise time out like Second.
	First.reset();
	TessaronCompileLock::FScopedLockFile Third(Path, 5.0);
	EXPECT_TRUE(Third.IsLocked());
}

namespace
{
	// An empty field in the middle is kept, but one at the very end is lost: "a||b" gives three
	// parts, "a|b|" only two.
	std::vector<std::string> Split(const std::string& Line)
	{
		std::vector<std::string> Parts;
		std::stringstream Stream(Line);
		for (std::string Part; std::getline(Stream, Part, '|');)
		{
			Parts.push_back(Part);
		}
		return Parts;
	}

}

TEST_F(CompileLockTest, LiveHolderInAnotherProcessRefusesUntilThatProcessEnds)
{
	// The record is stamped by one process and aged by another, so both must go by the same time.
	StandIn::UseRealClock();
	child_process Proxy(ChildLaunch({"acquire", "proxy-build", "proxy", "build", "600"}, ProjectFile.string()));
	ASSERT_EQ(Proxy.read_line(ChildLineWait), "ready");
	Proxy.write("go\n");
	ASSERT_EQ(Proxy.read_line(ChildLineWait), "granted");

	const TessaronCompileLock::FDecision Refused = TessaronCompileLock::TryAcquire(TEXT("editor"), TEXT("editor"), TEXT("live_coding"), 60, SelfPid());
	EXPECT_FALSE(Refused.bAcquired);
	EXPECT_EQ(Refused.Holder, TEXT("proxy-build"));
	EXPECT_EQ(Refused.HolderPid, Proxy.pid());
	EXPECT_EQ(Refused.HolderKind, TEXT("proxy"));
	EXPECT_EQ(Refused.Action, TEXT("build"));
	// Up to two seconds may pass between the child's grant and this call before the bound fails.
	EXPECT_GE(Refused.RetryAfterSeconds, 598);
	EXPECT_LE(Refused.RetryAfterSeconds, 600);

	// The holder ends without releasing: its record no longer holds the lock.
	EXPECT_EQ(Finish(Proxy), 0);
	// Nearly the whole ttl of 600 seconds is left, so the grant comes from the ended process, not
	// from age.
	EXPECT_TRUE(TessaronCompileLock::TryAcquire(TEXT("editor"), TEXT("editor"), TEXT("live_coding"), 60, SelfPid()).bAcquired);

	// And another process releases the editor's record by name, in another letter case.
	child_process Releaser(ChildLaunch({"release", "EDITOR"}, ProjectFile.string()));
	ASSERT_EQ(Releaser.read_line(ChildLineWait), "ready");
	Releaser.write("go\n");
	// Release takes no pid, so a process that never acquired the lock can clear the record by
	// knowing the name.
	ASSERT_EQ(Releaser.read_line(ChildLineWait), "released");
	EXPECT_FALSE(fs::exists(HolderFile()));
}

TEST_F(CompileLockTest, ByteLockHeldByAnotherProcessExcludesThisOne)
{
	child_process Holder(ChildLaunch({"hold-byte"}, ProjectFile.string()));
	ASSERT_EQ(Holder.read_line(ChildLineWait), "ready");
	Holder.write("go\n");
	ASSERT_EQ(Holder.read_line(ChildLineWait), "locked");

	{
		TessaronCompileLock::FScopedLockFile Mine(TessaronCompileLock::GetLockFilePath(), 5.0);
		EXPECT_FALSE(Mine.IsLocked());
	}
	// The child must have ended before the next guard tries, since its exit is what frees the
	// lock.
	EXPECT_EQ(Finish(Holder), 0);
	TessaronCompileLock::FScopedLockFile Mine(TessaronCompileLock::GetLockFilePath(), 5.0);
	EXPECT_TRUE(Mine.IsLocked());
}

TEST_F(CompileLockTest, OfManyProcessesRacingForTheLockExactlyOneWins)
{
	constexpr int Racers = 8;
	std::vector<std::unique_ptr<child_process>> Children;
	for (int Index = 0; Index < Racers; ++Index)
	{
		Children.push_back(std::make_unique<child_process>(
			ChildLaunch({"acquire", "racer-" + std::to_string(Index), "proxy", "build", "600"}, ProjectFile.string())));
	}
	// Waiting for every child before the first "go" keeps differences in start-up time from
	// settling the race.
	for (auto& Child : Children)
	{
		ASSERT_EQ(Child->read_line(ChildLineWait), "ready");
	}
	for (auto& Child : Children)
	{
		Child->write("go\n");
	}

	// A child's index is also the number in its holder name, so Winner yields both the expected
	// name and the pid. The children stay in the vector to the end, because a winner that exited
	// early would void its record and let a second one in.
	int Winner = -1;
	std::vector<std::vector<std::string>> Refusals;
	for (int Index = 0; Index < Racers; ++Index)
	{
		const std::optional<std::string> Line = Children[Index]->read_line(ChildLineWait);
		ASSERT_TRUE(Line.has_value());
		if (*Line == "granted")
		{
			EXPECT_EQ(Winner, -1) << "two processes were granted the lock";
			Winner = Index;
		}
		else
		{
			Refusals.push_back(Split(*Line));
		}
	}
	ASSERT_NE(Winner, -1);
	for (const std::vector<std::string>& Refusal : Refusals)
	{
		// Any line other than "granted" was taken for a refusal; the field count catches an error
		// message or a cut-off line. Field 1 is the holder and field 2 its pid.
		ASSERT_EQ(Refusal.size(), 6u);
		EXPECT_EQ(Refusal[1], "racer-" + std::to_string(Winner));
		EXPECT_EQ(Refusal[2], std::to_string(Children[Winner]->pid()));
	}
	EXPECT_NE(ReadBytes(HolderFile()).find("\"holder\":\"racer-" + std::to_string(Winner) + "\""), std::string::npos);
}

// Records come from files any process (or person) may write: times and lifetimes at the ends of the
// 64-bit range decide like any other, without overflowing.
TEST_F(CompileLockTest, ExtremeRecordTimesDecideWithoutOverflow)
{
	const int64 Now = VirtualEpochSeconds;
	// The largest magnitude a JSON number keeps exactly below 2^63.
	constexpr int64 Huge = 9223372036854774784;
	struct FCase
	{
		const char* Name;
		int64 AcquiredAt;
		int64 Ttl;
		bool bAcquired;
		int32 RetryAfter;
	};
	// Huge is 1023 below the int64 maximum, so Huge + Huge overflows, and so does Now + Huge once
	// Now exceeds 1023. Acquired at -Huge with ttl Huge ends at second 0, long past, and is
	// granted. A wait too long for int32 is reported as MAX_int32 instead of being cut to its low
	// bits.
	const std::vector<FCase> Cases = {
		{"acquired at the far past", -Huge, 600, true, 0},
		{"acquired at the far past, huge ttl", -Huge, Huge, true, 0},
		{"acquired at the far future", Huge, 600, false, MAX_int32},
		{"huge ttl", Now - 100, Huge, false, MAX_int32},
		{"far future and huge ttl", Huge, Huge, false, MAX_int32},
		{"far past ttl", Now, -Huge, true, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Overwrites what the previous case left, be it a planted record or a granted one, so no
		// removal is needed.
		WriteBytes(HolderFile(), Record(SelfPid(), Case.AcquiredAt, Case.Ttl));
		const TessaronCompileLock::FDecision Decision = TessaronCompileLock::TryAcquire(TEXT("editor"), TEXT("editor"), TEXT("build"), 60, 4242);
		EXPECT_EQ(Decision.bAcquired, Case.bAcquired);
		EXPECT_EQ(Decision.RetryAfterSeconds, Case.RetryAfter);
	}
}
