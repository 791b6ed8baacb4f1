/*
 * Drives TessaronRestartLock through its activity file and checks when a restart is refused, what
 * the file holds and when it is rewritten. RecordActivity stamps a session with the current
 * second, CheckRestart decides from the stamps on disk, and LoadSessions shows what a later reader
 * gets back. Expected times are exact offsets from VirtualEpochSeconds, because the clock is
 * virtual and moves only when a test advances it. RecordAt and CheckAt share Elapsed to turn
 * absolute seconds into clock steps, so the seconds passed within one run of the clock must not go
 * down.
 */
#include "CoreFilesTestUtils.h"

#include "HAL/PlatformProcess.h"
#include "TessaronRestartLock.h"
#include "Instance/TessaronRestartLockFiles.h"

#include <chrono>
#include <functional>
#include <thread>

#include <sys/stat.h>

using namespace CoreFilesTest;

namespace
{
	class RestartLockTest : public FCoreFilesTest
	{
	protected:
		// The path is built here from the process id instead of being asked of the module, so a
		// change to the file's name or folder makes these tests fail.
		fs::path ActivityFile() const
		{
			return InstancesDir() / ("restart-lock-" + std::to_string(FPlatformProcess::GetCurrentProcessId()) + ".json");
		}

		// Records Session at the virtual time Seconds after the start (times only move forward).
		void RecordAt(int64 Seconds, const TCHAR* Session)
		{
			const double Target = static_cast<double>(Seconds);
			StandIn::AdvanceClock(Target - Elapsed);
			Elapsed = Target;
			TessaronRestartLock::RecordActivity(Session);
		}

		// Asks for a decision at the virtual time Seconds without stamping Session. A second check
		// at the same Seconds moves the clock by 0, so several requesters can be compared at one
		// moment.
		TessaronRestartLock::FDecision CheckAt(int64 Seconds, const TCHAR* Session, int32 Window)
		{
			const double Target = static_cast<double>(Seconds);
			StandIn::AdvanceClock(Target - Elapsed);
			Elapsed = Target;
			return TessaronRestartLock::CheckRestart(Session, Window);
		}

		// Virtual seconds already passed since the clock was started. It has to return to 0
		// whenever the clock is restarted: after a case that ended at 100, a leftover value would
		// turn RecordAt(40) into a step of -60.
		double Elapsed = 0.0;
	};
}

// Compares the whole file as text, so key order, the absence of blanks and the path's spelling all
// count. The second stamp of alpha moves its time from 0 to 9 but leaves it in first place, ahead
// of sessions stamped later than its first appearance.
TEST_F(RestartLockTest, ActivityFileHoldsPidProjectAndSessionsInFirstSeenOrder)
{
	RecordAt(0, TEXT("alpha"));
	// An empty session id is filed under the name "anonymous".
	RecordAt(5, TEXT(""));
	RecordAt(7, TEXT("Beta"));
	// Same session in another letter case: updated in place, new spelling kept.
	RecordAt(9, TEXT("ALPHA"));

	const std::string Pid = std::to_string(FPlatformProcess::GetCurrentProcessId());
	EXPECT_EQ(ReadBytes(ActivityFile()), "{\"pid\":" + Pid + ",\"uproject_path\":\"" + ProjectFile.string() + "\",\"sessions\":{\"ALPHA\":" +
											 std::to_string(VirtualEpochSeconds + 9) + ",\"anonymous\":" + std::to_string(VirtualEpochSeconds + 5) +
											 ",\"Beta\":" + std::to_string(VirtualEpochSeconds + 7) + "}}");
	EXPECT_EQ(FileNames(InstancesDir()), std::set<std::string>{ActivityFile().filename().string()}) << "no temporary file left";
}

// Another session blocks while its age is below the window, and the wait returned is the window
// minus that age. With a stamp at 41, a check at 100 and a window of 60, the age is 59 and the
// wait 1; a stamp at 40 gives an age of 60 and no longer blocks.
TEST_F(RestartLockTest, RestartIsRefusedWhileAnotherSessionWasActiveWithinTheWindow)
{
	struct FStep
	{
		int64 At;
		const TCHAR* Session; // recorded at At
	};
	struct FCase
	{
		const char* Name;
		std::vector<FStep> Activity;
		int64 CheckAt;
		const TCHAR* Requester;
		int32 Window;
		bool bAllowed;
		int32 RetryAfter;
		const TCHAR* OtherSession;
	};
	// Windows below 1 are raised to 1, so -30 still lets activity that is one second old pass. In
	// the case with four sessions, a at 95 is the requester itself and is left out; of the others,
	// c was stamped again at 70 and is the newest, which gives 60 - 30 = 30.
	const std::vector<FCase> Cases = {
		{"no activity file", {}, 100, TEXT("a"), 60, true, 0, TEXT("")},
		{"own activity never blocks", {{100, TEXT("Agent-A")}}, 100, TEXT("agent-a"), 60, true, 0, TEXT("")},
		{"other session exactly a window ago", {{40, TEXT("b")}}, 100, TEXT("a"), 60, true, 0, TEXT("")},
		{"other session window - 1 ago", {{41, TEXT("b")}}, 100, TEXT("a"), 60, false, 1, TEXT("b")},
		{"other session just now", {{100, TEXT("b")}}, 100, TEXT("a"), 60, false, 60, TEXT("b")},
		{"window of 0 acts as 1", {{100, TEXT("b")}}, 100, TEXT("a"), 0, false, 1, TEXT("b")},
		{"negative window acts as 1", {{99, TEXT("b")}}, 100, TEXT("a"), -30, true, 0, TEXT("")},
		{"the most recent other session decides", {{10, TEXT("b")}, {20, TEXT("c")}, {50, TEXT("d")}, {70, TEXT("c")}, {95, TEXT("a")}}, 100, TEXT("a"), 60, false, 30, TEXT("c")},
		{"equal times: the first met wins", {{70, TEXT("b")}, {70, TEXT("c")}}, 100, TEXT("a"), 60, false, 30, TEXT("b")},
		{"anonymous requester is not blocked by itself", {{100, TEXT("")}}, 100, TEXT(""), 60, true, 0, TEXT("")},
		{"anonymous activity blocks named sessions", {{100, TEXT("")}}, 100, TEXT("a"), 60, false, 60, TEXT("anonymous")},
		{"named sessions block anonymous requesters", {{90, TEXT("a")}}, 100, TEXT(""), 60, false, 50, TEXT("a")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// The cases share one file, so stamps of the case before would otherwise take part in this
		// decision.
		fs::remove(ActivityFile());
		// Puts the time back to VirtualEpochSeconds; Elapsed must follow in the same step.
		StandIn::UseVirtualClock();
		Elapsed = 0.0;
		for (const FStep& Step : Case.Activity)
		{
			RecordAt(Step.At, Step.Session);
		}
		const TessaronRestartLock::FDecision Decision = CheckAt(Case.CheckAt, Case.Requester, Case.Window);
		EXPECT_EQ(Decision.bAllowed, Case.bAllowed);
		EXPECT_EQ(Decision.RetryAfterSeconds, Case.RetryAfter);
		EXPECT_EQ(Decision.OtherSession, FString(Case.OtherSession));
	}
}

// A check is purely a reader. Neither a refusal nor a check more than a day later, when both
// entries are old enough to be dropped, may touch the file: dropping is left to the next
// RecordActivity.
TEST_F(RestartLockTest, CheckLeavesTheFileByteForByteUnchanged)
{
	RecordAt(0, TEXT("b"));
	RecordAt(10, TEXT("a"));
	const std::string Before = ReadBytes(ActivityFile());
	// Equal bytes alone would not reveal a rewrite with the same content; the modification time
	// does.
	const fs::file_time_type WrittenAt = fs::last_write_time(ActivityFile());
	const TessaronRestartLock::FDecision Decision = CheckAt(15, TEXT("a"), 60);
	EXPECT_FALSE(Decision.bAllowed);
	EXPECT_EQ(Decision.OtherSession, TEXT("b"));
	EXPECT_TRUE(CheckAt(200000, TEXT("a"), 60).bAllowed);
	EXPECT_EQ(ReadBytes(ActivityFile()), Before);
	EXPECT_EQ(fs::last_write_time(ActivityFile()), WrittenAt);
}

// The limit is exclusive: at 86401 the session stamped at 0 is 86401 seconds old and goes, while
// the one stamped at 1 is exactly 86400 seconds old and stays.
TEST_F(RestartLockTest, EntriesOlderThanADayAreDroppedAtTheNextRequest)
{
	RecordAt(0, TEXT("old"));
	RecordAt(1, TEXT("edge"));
	RecordAt(86401, TEXT("now"));
	const std::string Text = ReadBytes(ActivityFile());
	EXPECT_EQ(Text.find("\"old\""), std::string::npos) << Text;
	EXPECT_NE(Text.find("\"edge\":" + std::to_string(VirtualEpochSeconds + 1)), std::string::npos) << Text;
	EXPECT_NE(Text.find("\"now\""), std::string::npos) << Text;
}

// Broken JSON must neither block a restart nor survive the next stamp, which starts again from an
// empty list.
TEST_F(RestartLockTest, UnreadableFileCountsAsNoActivityAndIsReplaced)
{
	WriteBytes(ActivityFile(), "{\"sessions\": [broken");
	EXPECT_TRUE(CheckAt(0, TEXT("a"), 60).bAllowed);
	RecordAt(1, TEXT("a"));
	const TessaronRestartLock::FSessionList Sessions = TessaronRestartLock::LoadSessions();
	ASSERT_EQ(Sessions.Num(), 1);
	EXPECT_EQ(Sessions[0].Key, TEXT("a"));
	EXPECT_EQ(Sessions[0].Value, VirtualEpochSeconds + 1);
}

// Recording reads the list, changes it and writes it back, so two unguarded calls could both start
// from the same list and the later write would drop the other's entry. The 8 * 12 = 96 ids are all
// different and stay below the cap of 256 sessions, so a lower count can only mean a lost update.
TEST_F(RestartLockTest, ConcurrentRequestsLoseNoUpdate)
{
	constexpr int Threads = 8;
	constexpr int PerThread = 12;
	std::vector<std::thread> Workers;
	for (int Thread = 0; Thread < Threads; ++Thread)
	{
		// Thread is captured by value because the loop goes on changing its own copy while the
		// workers run.
		Workers.emplace_back([Thread] {
			for (int Call = 0; Call < PerThread; ++Call)
			{
				TessaronRestartLock::RecordActivity(Str("session-" + std::to_string(Thread) + "-" + std::to_string(Call)));
			}
		});
	}
	for (std::thread& Worker : Workers)
	{
		Worker.join();
	}
	EXPECT_EQ(TessaronRestartLock::LoadSessions().Num(), Threads * PerThread);
}

namespace
{
	// The activity file a single session would leave behind, as the editor writes it.
	std::string OneSessionFile(const fs::path& Project, const std::string& Session, int64 Seconds)
	{
		return "{\"pid\":" + std::to_string(FPlatformProcess::GetCurrentProcessId()) + ",\"uproject_path\":\"" + Project.string() +
			"\",\"sessions\":{\"" + Session + "\":" + std::to_string(Seconds) + "}}";
	}

	// Returns 0 when the path cannot be read, so a file deleted between two stamps compares as
	// different from the one written afterwards.
	ino_t Inode(const fs::path& Path)
	{
		struct stat Info = {};
		return ::stat(Path.c_str(), &Info) == 0 ? Info.st_ino : 0;
	}
}

// Stamps alpha, optionally disturbs the file, stamps again and looks at both the bytes and the
// inode. The comparison is with the exact bytes on disk: a trailing newline or a byte-order mark
// leaves the sessions the same but still forces a rewrite.
TEST_F(RestartLockTest, StampIsSkippedOnlyWhenTheFileAlreadyHoldsExactlyWhatWouldBeWritten)
{
	struct FCase
	{
		const char* Name;
		std::function<void(const fs::path&)> Meanwhile; // done to the file between the two stamps
		double Advance;									// seconds between the two stamps
		const TCHAR* Second;							// the second stamp's session
		bool bRewritten;
		std::string Expected; // the file afterwards; empty: the same bytes as after the first stamp
	};
	const int64 T = VirtualEpochSeconds;
	// Stamps are whole seconds, so an advance of 0.9 still gives T and nothing to write, while 1.0
	// gives T + 1. A new letter case changes the stored key and so counts as a change even within
	// the same second.
	const std::vector<FCase> Cases = {
		{"same session, same second", nullptr, 0.0, TEXT("alpha"), false, ""},
		{"same session, later in the same second", nullptr, 0.9, TEXT("alpha"), false, ""},
		{"same session, next second", nullptr, 1.0, TEXT("alpha"), true, OneSessionFile(ProjectFile, "alpha", T + 1)},
		{"same session in another letter case", nullptr, 0.0, TEXT("ALPHA"), true, OneSessionFile(ProjectFile, "ALPHA", T)},
		{"another session", nullptr, 0.0, TEXT("beta"), true,
			"{\"pid\":" + std::to_string(FPlatformProcess::GetCurrentProcessId()) + ",\"uproject_path\":\"" + ProjectFile.string() +
				"\",\"sessions\":{\"alpha\":" + std::to_string(T) + ",\"beta\":" + std::to_string(T) + "}}"},
		{"file deleted meanwhile", [](const fs::path& Path) { fs::remove(Path); }, 0.0, TEXT("alpha"), true, OneSessionFile(ProjectFile, "alpha", T)},
		{"same content but with blanks", [](const fs::path& Path) { WriteBytes(Path, ReadBytes(Path) + "\n"); }, 0.0, TEXT("alpha"), true,
			OneSessionFile(ProjectFile, "alpha", T)},
		{"same content behind a byte-order mark", [](const fs::path& Path) { WriteBytes(Path, "\xEF\xBB\xBF" + ReadBytes(Path)); }, 0.0, TEXT("alpha"),
			true, OneSessionFile(ProjectFile, "alpha", T)},
		{"file garbled", [](const fs::path& Path) { WriteBytes(Path, "{\"sessions\":"); }, 0.0, TEXT("alpha"), true,
			OneSessionFile(ProjectFile, "alpha", T)},
		// Another process's edit of the same length: what this process wrote last no longer stands.
		{"another session written over it, same length", [](const fs::path& Path)
			{
				std::string Edited = ReadBytes(Path);
				// Both quoted names are 7 characters long, so the file keeps its size and only its
				// content and time tell the edit apart.
				Edited.replace(Edited.find("\"alpha\""), 7, "\"gamma\"");
				const fs::file_time_type Written = fs::last_write_time(Path);
				WriteBytes(Path, Edited);
				// Two writes in quick succession can get the same modification time; moving it a
				// second ahead makes sure that it differs.
				fs::last_write_time(Path, Written + std::chrono::seconds(1));
			},
			0.0, TEXT("alpha"), true,
			"{\"pid\":" + std::to_string(FPlatformProcess::GetCurrentProcessId()) + ",\"uproject_path\":\"" + ProjectFile.string() +
				"\",\"sessions\":{\"gamma\":" + std::to_string(T) + ",\"alpha\":" + std::to_string(T) + "}}"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		fs::remove(ActivityFile());
		StandIn::UseVirtualClock();
		TessaronRestartLock::RecordActivity(TEXT("alpha"));
		const std::string First = ReadBytes(ActivityFile());
		ASSERT_EQ(First, OneSessionFile(ProjectFile, "alpha", T));
		if (Case.Meanwhile)
		{
			Case.Meanwhile(ActivityFile());
		}
		// Taken after the disturbance, so that only what the second stamp does is measured.
		const ino_t Before = Inode(ActivityFile());

		StandIn::AdvanceClock(Case.Advance);
		TessaronRestartLock::RecordActivity(Case.Second);

		EXPECT_EQ(ReadBytes(ActivityFile()), Case.Expected.empty() ? First : Case.Expected);
		// Every rewrite renames a new file into place, so an unchanged inode means nothing was written.
		EXPECT_EQ(Inode(ActivityFile()) != Before, Case.bRewritten);
		EXPECT_EQ(FileNames(InstancesDir()), std::set<std::string>{ActivityFile().filename().string()});
	}
}

// Activity times come from a file: times at the ends of the 64-bit range decide without overflowing.
TEST_F(RestartLockTest, ExtremeActivityTimesDecideWithoutOverflow)
{
	// The largest magnitude a JSON number keeps exactly below 2^63.
	constexpr int64 Huge = 9223372036854774784;
	const std::string Pid = std::to_string(FPlatformProcess::GetCurrentProcessId());
	struct FCase
	{
		const char* Name;
		int64 Time;
		bool bAllowed;
		int32 RetryAfter;
		bool bKeptByNextRecord;
	};
	// The far-future stamp would give a wait far beyond 32 bits, so the answer is held at
	// MAX_int32. For the far past, now minus the stamp exceeds the 64-bit range as soon as now is
	// above 1023, yet the session must count as old: it does not block, and the next record drops
	// it.
	const std::vector<FCase> Cases = {
		{"active in the far future", Huge, false, MAX_int32, true},
		{"active in the far past", -Huge, true, 0, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Written by hand because RecordActivity can only stamp the current time. The project path
		// is left out, and the sessions are still read.
		WriteBytes(ActivityFile(), "{\"pid\":" + Pid + ",\"sessions\":{\"other\":" + std::to_string(Case.Time) + "}}");
		const TessaronRestartLock::FDecision Decision = TessaronRestartLock::CheckRestart(TEXT("me"), MAX_int32);
		EXPECT_EQ(Decision.bAllowed, Case.bAllowed);
		EXPECT_EQ(Decision.RetryAfterSeconds, Case.RetryAfter);

		TessaronRestartLock::RecordActivity(TEXT("me"));
		const TessaronRestartLock::FSessionList Sessions = TessaronRestartLock::LoadSessions();
		const bool bKept = Sessions.ContainsByPredicate([](const TPair<FString, int64>& Entry) { return Entry.Key == TEXT("other"); });
		EXPECT_EQ(bKept, Case.bKeptByNextRecord) << ReadBytes(ActivityFile());
	}
}

// Any local process can send any session header: the file stays small however many and however long the
// ids are, and the sessions kept are the ones seen last.
TEST_F(RestartLockTest, TheActivityFileStaysBoundedWhateverSessionIdsArrive)
{
	// The number goes in front of the long tail, so the ids already differ in their first
	// characters.
	const std::string Long(20000, 'x');
	for (int32 Index = 0; Index < 400; ++Index)
	{
		RecordAt(Index, *Str(std::to_string(Index) + Long));
	}
	const TessaronRestartLock::FSessionList Sessions = TessaronRestartLock::LoadSessions();
	// Of the stamps 0 to 399, the 256 newest are 144 to 399, which is where the lower bound 400 -
	// 256 below comes from.
	EXPECT_EQ(Sessions.Num(), 256);
	for (const TPair<FString, int64>& Session : Sessions)
	{
		EXPECT_LE(Session.Key.Len(), 128);
		EXPECT_GE(Session.Value, VirtualEpochSeconds + 400 - 256) << "only the newest sessions stay";
	}
	// Keys of plain letters take at most 256 * 128 = 32768 bytes, which leaves the other half of
	// the limit for times and punctuation.
	EXPECT_LT(fs::file_size(ActivityFile()), 64u * 1024u);

	// A long id still meets itself (in any letter case) and stays apart from another with the same start.
	const std::string Shared(200, 'S');
	// These ids differ only after 200 equal characters, past the 128 a key may have, so the digest
	// has to tell them apart. It must also ignore letter case, or "-ONE" would be refused because
	// of "-one".
	RecordAt(500, *Str(Shared + "-one"));
	const TessaronRestartLock::FDecision Self = CheckAt(501, *Str(Shared + "-ONE"), 60);
	EXPECT_TRUE(Self.bAllowed) << "the session at 500 is this one; every other was last seen over 60 s ago";
	const TessaronRestartLock::FDecision Other = CheckAt(501, *Str(Shared + "-two"), 60);
	EXPECT_FALSE(Other.bAllowed);
	EXPECT_TRUE(Other.OtherSession.StartsWith(Str(Shared.substr(0, 100))));
}

// A long id is shortened to its start and a digest; a cut between the two halves of a character outside the
// Basic Multilingual Plane would leave half a character, which the file cannot hold: the key read back would
// no longer be the session's, and the session would block its own restart.
TEST_F(RestartLockTest, AShortenedIdReadBackStillMeetsItsOwnSession)
{
	struct FCase
	{
		const char* Name;
		std::string Session;
	};
	// One character of four UTF-8 bytes that takes two units in a UTF-16 string. After 110 letters
	// it fills units 111 and 112, so a cut behind unit 111 would split it; after 111 letters it
	// starts just behind that cut.
	const std::string Smile = "\xF0\x9F\x98\x80";
	const FCase Cases[] = {
		{"plain letters", std::string(150, 'a')},
		{"a character of two halves well before the cut", std::string(20, 'a') + Smile + std::string(130, 'b')},
		{"a character of two halves across the cut", std::string(110, 'a') + Smile + std::string(40, 'b')},
		{"a character of two halves right after the cut", std::string(111, 'a') + Smile + std::string(40, 'b')},
	};
	int64 Seconds = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// The file is kept between cases, so the steps of 1000 seconds put the earlier sessions
		// well outside the window of 60. A refusal can then only come from the session's own
		// shortened key.
		Seconds += 1000;
		RecordAt(Seconds, *Str(Case.Session));
		const TessaronRestartLock::FDecision Self = CheckAt(Seconds + 1, *Str(Case.Session), 60);
		EXPECT_TRUE(Self.bAllowed) << "refused for " << Utf8(Self.OtherSession);
		// Shows that the stamp really reached the file; without it, the session's own check would
		// pass for lack of any activity.
		EXPECT_FALSE(CheckAt(Seconds + 1, TEXT("another"), 60).bAllowed);
		for (const TPair<FString, int64>& Session : TessaronRestartLock::LoadSessions())
		{
			EXPECT_LE(Session.Key.Len(), 128);
		}
	}
}
