// The process helpers against real child processes (/bin/sh scripts).
#include "child_process.h"
#include "eventually.h"
#include "platform/platform.h"
#include "platform/process_helpers.h"
#include "platform/process_helpers_detail.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A file that is not there yet reads as empty, so tests can poll it before the child has created
// it.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pid a child script wrote into a file (followed by a line feed), once it is complete.
int pid_from_file(const fs::path& path) {
    // Declared outside the lambda so that the text of the last reading is still there for stoi.
    // The line feed comes last, so its presence shows that the number is whole.
    std::string text;
    if (!e2e::eventually([&] {
            text = read_file(path);
            return !text.empty() && text.back() == '\n';
        })) {
        // No pid turned up in time. Callers check for a value above 0, which turns this into a
        // failure.
        return 0;
    }
    return std::stoi(text);
}

// Where a /proc link leads; empty when it is gone.
fs::path link_target(const fs::path& link) {
    // The error code form is needed because the link can vanish at any moment when its process
    // ends; the other form would throw.
    std::error_code error;
    fs::path target = fs::read_symlink(link, error);
    return error ? fs::path() : target;
}

// Also true for a zombie, which keeps its entry until its parent reaps it.
bool proc_entry_exists(int pid) { return fs::exists("/proc/" + std::to_string(pid)); }

class ProcessHelpersTest : public testing::Test {
protected:
    e2e::temp_folder folder{"dravik-process-helpers"};
    fs::path at(const std::string& name) const { return folder.path() / name; }

    // A detached /bin/sh running the script, its output in the log; its pid.
    int spawn_script(const std::string& script, const fs::path& log) {
        const platform::SpawnResult started = platform::spawn_detached("/bin/sh", {"-c", script}, log.string());
        // ASSERT cannot be used in a function that returns a value, so a failed start is recorded
        // here and reported as 0.
        EXPECT_TRUE(started.ok);
        return started.ok ? started.pid : 0;
    }
};

}  // namespace

TEST(QuoteArgTest, FollowsTheWindowsCommandLineRules) {
    struct quote_case {
        std::wstring argument;
        std::wstring quoted;
    };
    // Only empty arguments and those with whitespace or a quote get quoted. Backslashes are
    // doubled just before a quote, including the closing one. In a\"b the single backslash becomes
    // two and the quote gets one of its own, which makes three; in a\b c it stays single. An
    // unquoted trailing backslash is left alone.
    const std::vector<quote_case> cases = {
        {L"", L"\"\""},
        {L"plain", L"plain"},
        {L"C:\\Engine\\Build.bat", L"C:\\Engine\\Build.bat"},
        {L"trailing\\", L"trailing\\"},
        {L"C:\\My Project\\", L"\"C:\\My Project\\\\\""},
        {L"two words", L"\"two words\""},
        {L"tab\there", L"\"tab\there\""},
        {L"line\nfeed", L"\"line\nfeed\""},
        {L"vertical\vtab", L"\"vertical\vtab\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"a\\\"b", L"\"a\\\\\\\"b\""},
        {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
        {L"a\\b c", L"\"a\\b c\""},
        {L"ends with two\\\\", L"\"ends with two\\\\\\\\\""},
        {L"\"", L"\"\\\"\""},
    };
    for (const quote_case& c : cases) {
        // Copying each wide character into a char is enough for the failure message, since all
        // arguments are ASCII.
        EXPECT_EQ(platform::quote_arg(c.argument), c.quoted) << std::string(c.argument.begin(), c.argument.end());
    }
}

TEST(Utf8ToWideTest, DecodesAndReplacesMalformedSequences) {
    struct wide_case {
        std::string utf8;
        std::wstring wide;
    };
    // A sequence cut short gives one replacement character, while the overlong slash gives one for
    // each of its two bytes. The literal "a\xff" "b" is split because b is a hex digit and would
    // be read as part of the escape. The emoji fits one wchar_t only where that type has 32 bits,
    // as on Linux.
    const std::vector<wide_case> cases = {
        {"", L""},
        {"ascii", L"ascii"},
        {"Sch\xc3\xbctze", L"Sch\u00fctze"},
        {"\xe2\x82\xac", L"\u20ac"},
        {"\xf0\x9f\x8e\xae", std::wstring(1, static_cast<wchar_t>(0x1F3AE))},
        {"a\xff" "b", L"a\ufffdb"},
        {"cut\xe2\x82", L"cut\ufffd"},
        {"\xc0\xaf", L"\ufffd\ufffd"},  // an overlong '/' is not a slash
        {"\xed\xa0\x80", L"\ufffd"},    // an encoded surrogate half
    };
    for (const wide_case& c : cases) EXPECT_EQ(platform::utf8_to_wide(c.utf8), c.wide) << c.utf8;
}

TEST_F(ProcessHelpersTest, SpawnRefusesWhatItCannotStart) {
    struct refusal {
        const char* name;
        std::string program;
        fs::path log;
    };
    const std::vector<refusal> cases = {
        {"log folder missing", "/bin/sh", at("missing/folder/build.log")},
        {"empty program", "", at("empty.log")},
        {"program missing", (folder.path() / "no-such-program").string(), at("missing-program.log")},
        {"program missing on the search path", "dravik-no-such-program-on-path", {}},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // The command would leave a marker file, so a child that ran despite the reported failure
        // would show up.
        const platform::SpawnResult started =
            platform::spawn_detached(c.program, {"-c", "echo started > " + at("marker").string()}, c.log.string());
        EXPECT_FALSE(started.ok);
    }
    // The missing log folder must not be created on the way to the refusal.
    EXPECT_FALSE(fs::exists(at("missing")));
    EXPECT_FALSE(fs::exists(at("marker")));
}

TEST_F(ProcessHelpersTest, DetachedChildWritesItsLogAndIsReapedWhenDone) {
    const fs::path log = at("build.log");
    // Longer than the new output, so a log that was overwritten but not cut off would still show
    // its tail.
    std::ofstream(log) << "an older run's log, longer than the new one\n";
    const int pid = spawn_script("echo out; echo err >&2; exit 3", log);
    ASSERT_GT(pid, 0);
    // Gone means reaped too: a zombie would keep its /proc entry.
    EXPECT_TRUE(e2e::eventually([&] { return !platform::process_alive(pid) && !proc_entry_exists(pid); }));
    // Both streams go to one file and must share its write position or append; otherwise "err"
    // would land on top of "out".
    EXPECT_EQ(read_file(log), "out\nerr\n");
}

TEST_F(ProcessHelpersTest, DetachedChildGetsOnlyTheStandardHandles) {
    // A descriptor the proxy left inheritable must not reach the child.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    const fs::path log = at("fds.log");
    // exec makes the shell become sleep under the same pid, so the process inspected below is the
    // one that was spawned.
    const int pid = spawn_script("exec sleep 60", log);
    ::close(leaked);
    ASSERT_GT(pid, 0);
    // Read from outside once the shell has become sleep: a shell listing its own descriptors would
    // also see the pipes of its own pipeline. While sleep starts, its loader and locale set-up open
    // files of their own for a moment, so the set is awaited; a descriptor inherited stays for ever.
    ASSERT_TRUE(e2e::eventually([&] { return link_target("/proc/" + std::to_string(pid) + "/exe").filename() == "sleep"; }));
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    const std::set<std::string> standard = {"0", "1", "2"};
    std::set<std::string> names;
    EXPECT_TRUE(e2e::eventually([&] {
        names.clear();
        // The folder or an entry in it may vanish while it is read; with the error code the open
        // does not throw and the next try decides.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fds, error)) names.insert(entry.path().filename().string());
        return names == standard;
    }));
    // Repeats the comparison so that a failure prints which descriptors were left over.
    EXPECT_EQ(names, standard);
    EXPECT_EQ(link_target(fds / "0"), "/dev/null");
    EXPECT_EQ(link_target(fds / "1"), fs::canonical(log));
    EXPECT_EQ(link_target(fds / "2"), fs::canonical(log));
    // A wait of 0 gives the sleep no time to end by itself, so it is killed instead of running out
    // its 60 seconds.
    EXPECT_TRUE(platform::terminate_process_wait(pid, 0));
}

TEST_F(ProcessHelpersTest, DetachedChildLeadsANewProcessGroup) {
    const int pid = spawn_script("exec sleep 60", at("log"));
    ASSERT_GT(pid, 0);
    // A group id equal to the pid makes the child the leader of its own group, apart from the
    // test's group. The orphan case of the tree kill depends on this.
    EXPECT_EQ(::getpgid(pid), pid);
    EXPECT_TRUE(platform::terminate_process_wait(pid, 0));
}

TEST_F(ProcessHelpersTest, DetachedChildWithoutLogRunsWithNullStreams) {
    const fs::path marker = at("marker");
    // A bare program name is looked up on the search path. cat returns at once only if its input
    // is at the end, as with /dev/null; on an inherited terminal it would wait and the marker
    // would never appear.
    const platform::SpawnResult started =
        platform::spawn_detached("sh", {"-c", "cat; echo done > " + marker.string()}, "");
    ASSERT_TRUE(started.ok);
    EXPECT_TRUE(e2e::eventually([&] { return read_file(marker) == "done\n"; }));
    EXPECT_TRUE(e2e::eventually([&] { return !platform::process_alive(started.pid); }));
}

TEST_F(ProcessHelpersTest, RunCaptureReportsCodeOutputAndStartFailures) {
    struct capture_case {
        const char* name;
        std::string program;
        std::vector<std::string> arguments;
        std::int32_t exit_code;
        std::string output;
        std::string error;
    };
    const std::string missing = (folder.path() / "no-such-program").string();
    // A program that cannot be started gives 127, and death by signal 9 gives 128 + 9 = 137, as in
    // a shell. The expected output "a\0b" needs its length spelled out, or it would end at the
    // zero byte. 300000 bytes are more than a Linux pipe holds by default, so waiting for the exit
    // before reading would block both sides. In the argument case "x" becomes $0, and the empty
    // argument survives as the second of two adjacent bars.
    const std::vector<capture_case> cases = {
        {"output, error and code", "/bin/sh", {"-c", "printf 'a\\0b'; echo oops >&2; exit 7"}, 7, std::string("a\0b", 3), "oops\n"},
        {"found on the search path", "sh", {"-c", "echo found"}, 0, "found\n", ""},
        {"arguments pass unchanged", "/bin/sh", {"-c", "printf '%s|' \"$@\"", "x", "two words", "", "q\"uote"}, 0,
         "two words||q\"uote|", ""},
        {"large output is read while the child writes", "/bin/sh", {"-c", "head -c 300000 /dev/zero"}, 0,
         std::string(300000, '\0'), ""},
        {"killed by a signal", "/bin/sh", {"-c", "kill -9 $$"}, 128 + 9, "", ""},
        {"program missing", missing, {}, 127, "", "cannot start " + missing},
        {"program missing on the search path", "dravik-no-such-program", {}, 127, "", "cannot start dravik-no-such-program"},
        {"empty program", "", {}, 127, "", ""},
    };
    for (const capture_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The time-out is far beyond what these commands need, so a slow machine does not turn a
        // case into a timed-out one.
        const platform::CaptureResult result = platform::run_capture(c.program, c.arguments, 30000);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.error, c.error);
        EXPECT_FALSE(result.timed_out);
    }
}

TEST_F(ProcessHelpersTest, RunCaptureTimeOutGives124WithTheOutputSoFar) {
    struct timeout_case {
        const char* name;
        std::string script;
    };
    // The second keeps the pipes open in a grandchild: the time-out must end it too.
    const std::vector<timeout_case> cases = {
        {"child sleeps", "echo before; echo partial >&2; exec sleep 60"},
        {"grandchild holds the pipes", "echo before; echo partial >&2; sleep 60 & wait"},
    };
    for (const timeout_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The time-out of 300 milliseconds is far below the 60 seconds of sleep, and both echoes
        // run before the sleep starts. In the second case, ending only the shell would leave the
        // background sleep holding the write ends, and reading to the end would last the full
        // minute.
        const platform::CaptureResult result = platform::run_capture("/bin/sh", {"-c", c.script}, 300);
        EXPECT_TRUE(result.timed_out);
        // The same code the timeout command gives, so it cannot be mixed up with the 127 for a
        // failed start.
        EXPECT_EQ(result.exit_code, 124);
        EXPECT_EQ(result.output, "before\n");
        EXPECT_EQ(result.error, "partial\n");
    }
}

TEST_F(ProcessHelpersTest, TerminateProcessWait) {
    // A process that is already gone counts as success, because the goal is reached.
    EXPECT_TRUE(platform::terminate_process_wait(e2e::ended_process_pid(), 1000));
    // To kill(), 0 and negative numbers mean whole process groups, 0 being the caller's own, so
    // they must be turned away before any signal is sent.
    EXPECT_FALSE(platform::terminate_process_wait(0, 1000));
    EXPECT_FALSE(platform::terminate_process_wait(-5, 1000));

    // One that ends by itself within the wait is not killed: it finishes its work.
    const fs::path log = at("ends.log");
    // The child blocks on this pipe, so the test decides when it may finish.
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    const int ending = spawn_script("read line < " + at("fifo").string() + "; echo finished", log);
    // Opening the pipe for writing blocks until the child opens it for reading. On its own thread
    // this can overlap with the wait below.
    std::thread release([&] { std::ofstream(at("fifo")) << "go\n"; });
    EXPECT_TRUE(platform::terminate_process_wait(ending, 30000));
    // A thread must be joined before it is destroyed, or the program is terminated.
    release.join();
    // Written after the read, so it is there only if the child was allowed to run to its end.
    EXPECT_EQ(read_file(log), "finished\n");

    // One that does not is killed after the wait.
    const int stuck = spawn_script("exec sleep 60", at("stuck.log"));
    // The sleep outlasts the 50 milliseconds by far, so success here means that it was killed.
    EXPECT_TRUE(platform::terminate_process_wait(stuck, 50));
    EXPECT_FALSE(platform::process_alive(stuck));
}

TEST_F(ProcessHelpersTest, KillProcessTreeReachesGrandchildren) {
    const fs::path child_file = at("child.pid");
    const fs::path grandchild_file = at("grandchild.pid");
    const fs::path orphan_file = at("orphan.pid");
    // The root's child starts a grandchild; another child leaves an orphan behind (re-parented away
    // from the tree, still in the root's group).
    const std::string script = "sh -c 'sleep 60 & echo $! > " + grandchild_file.string() + "; wait' & echo $! > " +
                               child_file.string() + "; sh -c 'sleep 60 & echo $! > " + orphan_file.string() +
                               "'; wait";
    // The inner scripts stand in single quotes, so each $! is expanded by the inner shell and
    // names that shell's own background sleep. The waits keep root and child alive, while the
    // shell that starts the orphan exits at once.
    const int root = spawn_script(script, at("tree.log"));
    ASSERT_GT(root, 0);
    // Waiting for all three files makes sure that the whole tree is up before it is killed.
    const int child = pid_from_file(child_file);
    const int grandchild = pid_from_file(grandchild_file);
    const int orphan = pid_from_file(orphan_file);
    ASSERT_GT(child, 0);
    ASSERT_GT(grandchild, 0);
    ASSERT_GT(orphan, 0);
    // Without these checks a process that had died early would pass as killed.
    ASSERT_TRUE(platform::process_alive(grandchild));
    ASSERT_TRUE(platform::process_alive(orphan));

    // Someone else's process is left alone.
    e2e::placeholder_process bystander;

    EXPECT_TRUE(platform::kill_process_tree(root, 100));
    // Only the root is a direct child of this test; the others are reaped elsewhere, so their end
    // is awaited and not checked just once.
    for (int pid : {root, child, grandchild, orphan}) {
        EXPECT_TRUE(e2e::eventually([&] { return !platform::process_alive(pid); })) << pid;
    }
    // The kill must stay within the root's tree and group; this process was started by the test
    // itself.
    EXPECT_TRUE(platform::process_alive(bystander.pid()));
    EXPECT_FALSE(platform::kill_process_tree(0, 100));
    EXPECT_TRUE(platform::kill_process_tree(e2e::ended_process_pid(), 100));
}

TEST(ProcessTreeTest, TakesDescendantsNotStartedBeforeTheirParent) {
    using platform::detail::process_entry;
    struct tree_case {
        const char* name;
        std::vector<process_entry> snapshot;  // pid, parent, start, group
        std::vector<int> tree;
    };
    // The root is pid 10, started at 100. In the reused-pid case, 11 started at 99, before its
    // parent, and is dropped; 12 started at exactly 100 and stays; 14 started at 99, before 12,
    // and is dropped. In the orphan case 21 and 22 have parent 1 but group 10: 21 started at 150
    // and is taken, 22 at 90 is older than the root and is not, and 23 comes in as a child of 21.
    const std::vector<tree_case> cases = {
        {"children and grandchildren, breadth first",
         {{11, 10, 101}, {12, 11, 102}, {13, 10, 103}, {14, 13, 104}, {99, 1, 50}},
         {10, 11, 13, 12, 14}},
        {"created before its would-be parent: a reused parent pid",
         {{11, 10, 99}, {12, 10, 100}, {13, 12, 101}, {14, 12, 99}},
         {10, 12, 13}},
        {"unknown start time stays out under a known parent", {{11, 10, 0}, {12, 10, 101}}, {10, 12}},
        {"pid 0 and self-parented entries are skipped", {{0, 10, 101}, {10, 10, 100}}, {10}},
        {"orphans in the root's group", {{21, 1, 150, 10}, {22, 1, 90, 10}, {23, 21, 151, 10}}, {10, 21, 23}},
    };
    for (const tree_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> pids;
        // The root itself comes first in the result, even when the snapshot has no entry for it.
        for (const process_entry& entry : platform::detail::process_tree(10, 100, c.snapshot)) pids.push_back(entry.pid);
        EXPECT_EQ(pids, c.tree);
    }
    // With the root's start time unknown every child counts.
    EXPECT_EQ(platform::detail::process_tree(10, 0, {{11, 10, 0}}).size(), 2u);
}

TEST(ProcessQueryTest, PidsThatNameNoProcess) {
    // Neither number can name a single process, so the queries answer with false, 0 and an empty
    // path.
    for (int pid : {0, -5}) {
        EXPECT_FALSE(platform::process_alive(pid));
        EXPECT_EQ(platform::process_start_time(pid), 0u);
        EXPECT_EQ(platform::process_image_path(pid), "");
    }
    const int gone = e2e::ended_process_pid();
    EXPECT_FALSE(platform::process_alive(gone));
    // 0 stands for an unknown start time, which is why process_tree treats it specially.
    EXPECT_EQ(platform::process_start_time(gone), 0u);

    const int self = platform::current_pid();
    EXPECT_TRUE(platform::process_alive(self));
    EXPECT_NE(platform::process_start_time(self), 0u);
    // The start time must not change between calls, or it could not tell a process from a later
    // one that reuses its pid.
    EXPECT_EQ(platform::process_start_time(self), platform::process_start_time(self));
}
