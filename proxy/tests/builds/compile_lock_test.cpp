// The proxy's side of the compile lock, on real files in a temporary LOCALAPPDATA.
#include "builds/compile_lock.h"
#include "child_process.h"
#include "platform/platform.h"
#include "src/clock.h"
#include "src/settings.h"
#include "src/test_hooks.h"
#include "src/time_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using dravik_proxy::json;

namespace {

// Binary mode keeps each byte as it is on disk. A file that cannot be opened gives an empty
// string, so callers that care whether it is there check fs::exists.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next line runs. Old content is cut off first. No folder is created: the parent must already be
// there.
void write_bytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A set, because directory_iterator gives names in no fixed order. It throws when the folder is
// missing.
std::set<std::string> file_names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// A steady clock that moves one second at every reading: a byte-lock wait runs out at once.
class racing_clock {
public:
    // The first reading gives 1.0, the next 2.0, so a limit of 5.0 seconds on this clock passes
    // within a few readings and no real time. The lambda holds this object's address, so the
    // object must stay where it is while the hook is set.
    racing_clock() {
        dravik_proxy::set_steady_clock_for_tests([this] { return seconds_ += 1.0; });
    }
    // Must run before seconds_ goes away, or the hook would read it through a dangling pointer.
    ~racing_clock() { dravik_proxy::set_steady_clock_for_tests({}); }

private:
    double seconds_ = 0;
};

// Points LOCALAPPDATA at a temporary folder for the length of one test, so lock and holder files
// land there. The folder member is built before SetUp and destroyed after TearDown, so the
// variable never names a folder that is already gone.
class CompileLockTest : public testing::Test {
protected:
    void SetUp() override {
        // Kept as an optional so that TearDown can tell a variable that was unset from one that
        // had a value.
        previous_ = platform::get_env("LOCALAPPDATA");
        platform::set_env("LOCALAPPDATA", folder.path().string());
        // Just the text of this path is used; the fixture does not create the project file.
        project = (folder.path() / "Projects" / "MyGame" / "MyGame.uproject").string();
    }
    void TearDown() override {
        if (previous_) {
            platform::set_env("LOCALAPPDATA", *previous_);
        } else {
            platform::unset_env("LOCALAPPDATA");
        }
    }

    // Spelled out here independently of the code under test, while the two paths below are asked
    // from it. The key test compares the two.
    fs::path instances() const { return folder.path() / "Dravik" / "instances"; }
    fs::path holder_file() const { return dravik_proxy::compile_lock_holder_path(project); }
    fs::path lock_file() const { return dravik_proxy::compile_lock_file_path(project); }
    // Parsing throws when the file is missing or malformed, which fails the test at that point.
    json holder_entry() const { return json::parse(read_bytes(holder_file())); }

    // Builds an entry as an editor would leave it. Its holder_kind and action differ from those
    // acquire() passes, so a test can tell an old entry from a newly written one. The pid is 64
    // bits wide so that a value no int can hold can be written too.
    std::string entry_text(std::int64_t pid, std::int64_t acquired_at, std::int64_t ttl,
                           const std::string& holder = "editor-1") const {
        return json{{"acquired_at", acquired_at}, {"action", "live_coding"}, {"holder", holder},
                    {"holder_kind", "editor"},    {"holder_pid", pid},       {"ttl", ttl},
                    {"uproject_path", project}}
            .dump();
    }

    // The default pid is this test's own process, so an entry taken with it counts as held by a
    // live process until its ttl has passed.
    dravik_proxy::CompileLockDecision acquire(const std::string& holder = "proxy-session", std::int64_t ttl = 600,
                                              int pid = platform::current_pid()) {
        return dravik_proxy::compile_lock_acquire(project, holder, "proxy", "build.run", ttl, pid);
    }

    e2e::temp_folder folder{"dravik-compile-lock"};
    std::string project;

private:
    std::optional<std::string> previous_;
};

}  // namespace

TEST_F(CompileLockTest, KeyIsTheHashOfTheNormalisedPathText) {
    // These literal keys pin the exact result, since the key is part of the file names: two
    // programs that computed it differently would lock different files. The first two paths differ
    // only in letter case and still get different keys.
    EXPECT_EQ(dravik_proxy::compile_lock_key("/dravik-test/Projects/MyGame/MyGame.uproject"), "04ad8e9ae2c53b67");
    EXPECT_EQ(dravik_proxy::compile_lock_key("/dravik-test/Projects/MyGame/mygame.uproject"), "6c7b0db6ef10a7a7");
    // The accented letter is written as its UTF-8 bytes, so the expected hash does not depend on
    // the encoding of this source file.
    EXPECT_EQ(dravik_proxy::compile_lock_key("/dravik-test/Projekte/Spiel\xc3\xa9/Spiel\xc3\xa9.uproject"),
              "b05813ec263eebd3");

    struct spelling {
        std::string path;
        bool same_key;
    };
    const std::string base = "/dravik-test/Projects/MyGame/MyGame.uproject";
    // Dots, doubled slashes and a trailing slash are normalised away before hashing. Letter case
    // is kept, so a change in a folder name or in the extension gives another key.
    const std::vector<spelling> cases = {
        {"/dravik-test/Projects/./MyGame/MyGame.uproject", true},
        {"/dravik-test/Projects/Other/../MyGame/MyGame.uproject", true},
        {"/dravik-test//Projects/MyGame///MyGame.uproject", true},
        {"/dravik-test/Projects/MyGame/MyGame.uproject/", true},
        {"/dravik-test/projects/MyGame/MyGame.uproject", false},
        {"/dravik-test/Projects/MyGame/MyGame.UPROJECT", false},
    };
    for (const spelling& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(dravik_proxy::compile_lock_key(c.path) == dravik_proxy::compile_lock_key(base), c.same_key);
    }
    EXPECT_EQ(dravik_proxy::compile_lock_path_text("/dravik-test/Projects/x/../MyGame/./MyGame.uproject"), base);

    // A relative path is taken against the working folder.
    const fs::path cwd = fs::current_path();
    // The working folder belongs to the whole process. It is put back straight after the one call
    // that needs it, before the temporary folder is removed.
    fs::current_path(folder.path());
    const std::string relative_key = dravik_proxy::compile_lock_key("Projects/MyGame/MyGame.uproject");
    fs::current_path(cwd);
    EXPECT_EQ(relative_key, dravik_proxy::compile_lock_key(project));

    const std::string key = dravik_proxy::compile_lock_key(project);
    EXPECT_EQ(lock_file(), instances() / ("compile-lock-" + key + ".lock"));
    EXPECT_EQ(holder_file(), instances() / ("compile-lock-" + key + ".json"));
}

TEST_F(CompileLockTest, FirstAcquireWritesBothFilesWithSortedMembers) {
    // Reading the time before and after the call brackets acquired_at without having to fix the
    // clock.
    const std::int64_t before = dravik_proxy::unix_time_now();
    const dravik_proxy::CompileLockDecision decision = acquire("proxy-session", 900);
    const std::int64_t after = dravik_proxy::unix_time_now();
    EXPECT_TRUE(decision.acquired);
    // A grant reports nobody else: no wait, no holder name and pid 0.
    EXPECT_EQ(decision.retry_after_s, 0);
    EXPECT_EQ(decision.holder, "");
    EXPECT_EQ(decision.holder_pid, 0);

    const json entry = holder_entry();
    const std::int64_t acquired_at = entry.at("acquired_at").get<std::int64_t>();
    EXPECT_GE(acquired_at, before);
    EXPECT_LE(acquired_at, after);
    // Compares the raw text, not the parsed JSON, so member order and the absence of blanks are
    // checked too. The time read back above is put into the expected text. The project path is
    // inserted unescaped, which works as long as it holds no quote or backslash.
    EXPECT_EQ(read_bytes(holder_file()),
              "{\"acquired_at\":" + std::to_string(acquired_at) +
                  ",\"action\":\"build.run\",\"holder\":\"proxy-session\",\"holder_kind\":\"proxy\",\"holder_pid\":" +
                  std::to_string(platform::current_pid()) + ",\"ttl\":900,\"uproject_path\":\"" + project + "\"}");
    EXPECT_TRUE(fs::exists(lock_file()));
    // The lock file carries no data; who holds the lock stands in the JSON file alone.
    EXPECT_EQ(fs::file_size(lock_file()), 0u);
    // The exact set of names, so a temporary file left behind would fail the test.
    EXPECT_EQ(file_names(instances()),
              (std::set<std::string>{lock_file().filename().string(), holder_file().filename().string()}));
}

TEST_F(CompileLockTest, DecisionFollowsTheEntrysProcessAndAge) {
    const std::int64_t now = dravik_proxy::unix_time_now();
    const int self = platform::current_pid();
    // The pid of a process that has already ended, for an entry whose ttl alone would still
    // refuse.
    const int dead = e2e::ended_process_pid();
    struct decision_case {
        std::string name;
        std::optional<std::string> existing;  // holder file content; nullopt: no file
        bool acquired;
        std::int32_t retry_after;  // when refused, allowing one second for the clock to move
    };
    // The wait is acquired_at + ttl - now: an entry 100 seconds old with ttl 600 leaves 500, one
    // dated 50 seconds ahead with ttl 10 leaves 60. At zero the entry is stale. Adding 2^32 to our
    // own pid keeps its low 32 bits, so a pid cut down to int would look alive and wrongly refuse.
    // The last two rows hold the extremes of 64 bits: plain sums would overflow, yet the wait must
    // stop at the 32-bit maximum and the ancient entry must count as expired.
    const std::vector<decision_case> cases = {
        {"no entry", std::nullopt, true, 0},
        {"live entry of another holder", entry_text(self, now - 100, 600), false, 500},
        {"live entry of the same holder", entry_text(self, now - 100, 600, "proxy-session"), false, 500},
        // Two, not one: the clock may pass a second boundary before the acquire reads it.
        {"two seconds left", entry_text(self, now - 598, 600), false, 2},
        {"ttl reached", entry_text(self, now - 600, 600), true, 0},
        {"acquired in the future", entry_text(self, now + 50, 10), false, 60},
        {"holder process ended, ttl far off", entry_text(dead, now, 100000), true, 0},
        {"holder pid 0", entry_text(0, now, 600), true, 0},
        {"holder pid beyond 32 bits", entry_text(self + (1ll << 32), now, 600), true, 0},
        {"empty file", std::string(), true, 0},
        {"not json", std::string("{{{ not json"), true, 0},
        {"not an object", std::string("[1,2]"), true, 0},
        {"holder empty", json{{"holder", ""}, {"holder_pid", self}, {"acquired_at", now}, {"ttl", 600}}.dump(), true, 0},
        {"holder not a string", json{{"holder", 7}, {"holder_pid", self}, {"acquired_at", now}, {"ttl", 600}}.dump(), true, 0},
        {"ttl missing", json{{"holder", "h"}, {"holder_pid", self}, {"acquired_at", now}}.dump(), true, 0},
        {"huge ttl", entry_text(self, now, std::numeric_limits<std::int64_t>::max()), false,
         std::numeric_limits<std::int32_t>::max()},
        {"far past", entry_text(self, std::numeric_limits<std::int64_t>::min(), 600), true, 0},
    };
    for (const decision_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A granted case leaves its own entry behind, which the next case must not find. Removing
        // a missing file is no error.
        fs::remove(holder_file());
        if (c.existing) write_bytes(holder_file(), *c.existing);
        // Pid 4242 and ttl 300 differ from what the prepared entries hold, so the checks below
        // show that the entry was replaced.
        const dravik_proxy::CompileLockDecision decision = acquire("proxy-session", 300, 4242);
        EXPECT_EQ(decision.acquired, c.acquired);
        if (c.acquired) {
            const json entry = holder_entry();
            EXPECT_EQ(entry.at("holder"), "proxy-session");
            EXPECT_EQ(entry.at("holder_pid"), 4242);
            EXPECT_EQ(entry.at("ttl"), 300);
            EXPECT_EQ(entry.size(), 7u) << "members of the replaced entry are dropped";
        } else {
            // One second less is accepted because now was read once before the loop and the clock
            // may have moved on since.
            EXPECT_GE(decision.retry_after_s, c.retry_after - 1);
            EXPECT_LE(decision.retry_after_s, c.retry_after);
            // Every refused case must carry file content, since the optional is dereferenced here.
            EXPECT_EQ(read_bytes(holder_file()), *c.existing) << "a refusal writes nothing";
            // A refusal passes on what the blocking entry says, so the caller can name who holds
            // the lock and why.
            EXPECT_EQ(decision.holder_pid, self);
            EXPECT_EQ(decision.holder_kind, "editor");
            EXPECT_EQ(decision.action, "live_coding");
            EXPECT_FALSE(decision.holder.empty());
        }
    }
}

TEST_F(CompileLockTest, TimeToLiveFromTheEnvironment) {
    struct ttl_case {
        const char* value;
        std::int64_t written;
    };
    // A number below 1 is raised to 1. Leading blanks and trailing text are dropped, so "  45xyz"
    // gives 45. Text without a number, or a number too large for 64 bits, falls back to 1800.
    const std::vector<ttl_case> cases = {
        {"0", 1}, {"-20", 1}, {"  45xyz", 45}, {"minutes", 1800}, {"", 1800}, {"99999999999999999999", 1800},
    };
    for (const ttl_case& c : cases) {
        SCOPED_TRACE(c.value);
        // The order matters: reset, set the variable, load, and only then unset it. The loaded
        // value lives on in settings(), so the variable need not stay set for the acquire.
        dravik_proxy::reset_proxy_state_for_tests();
        platform::set_env("DRAVIK_COMPILE_LOCK_TTL", c.value);
        dravik_proxy::load_settings_from_environment();
        platform::unset_env("DRAVIK_COMPILE_LOCK_TTL");
        // Otherwise the previous case's entry, held by this live process, could refuse the
        // acquire.
        fs::remove(holder_file());
        ASSERT_TRUE(acquire("proxy-session", dravik_proxy::settings().compile_lock_ttl_s).acquired);
        EXPECT_EQ(holder_entry().at("ttl"), c.written);
    }
    dravik_proxy::reset_proxy_state_for_tests();

    // A one-second entry is stale one second after it was taken.
    write_bytes(holder_file(), entry_text(platform::current_pid(), dravik_proxy::unix_time_now() - 1, 1));
    EXPECT_TRUE(acquire().acquired);
}

TEST_F(CompileLockTest, OnlyTheHolderChangesOrReleasesItsEntry) {
    const int self = platform::current_pid();
    const std::int64_t now = dravik_proxy::unix_time_now();
    // Taken 500 seconds ago with ttl 600, so 100 seconds are left. A later wait of about 600 can
    // therefore only come from the renewal.
    json entry = json::parse(entry_text(self, now - 500, 600, "proxy-session"));
    // A member this code does not write itself; updates by the holder must carry it along.
    entry["written_by_another_version"] = {{"kept", true}};
    const std::string original = entry.dump();

    // Someone else's calls leave the file as it is, byte for byte.
    write_bytes(holder_file(), original);
    // All four calls fail the holder check. The last differs from the real holder only in letter
    // case, so holder names are compared exactly.
    dravik_proxy::compile_lock_set_holder_pid(project, "other", 77);
    EXPECT_FALSE(dravik_proxy::compile_lock_renew(project, "other"));
    dravik_proxy::compile_lock_release(project, "other");
    dravik_proxy::compile_lock_release(project, "PROXY-SESSION");
    EXPECT_EQ(read_bytes(holder_file()), original);

    // The holder's own: the pid and the time change, every other member stays.
    dravik_proxy::compile_lock_set_holder_pid(project, "proxy-session", 77);
    json changed = holder_entry();
    EXPECT_EQ(changed.at("holder_pid"), 77);
    EXPECT_EQ(changed.at("written_by_another_version"), (json{{"kept", true}}));
    EXPECT_EQ(changed.at("acquired_at"), now - 500);

    // Pid 77 need not name a live process, and an entry with a dead holder would be up for grabs.
    // Our own pid goes back in so that the acquire below is refused on the renewed time.
    changed["holder_pid"] = self;
    write_bytes(holder_file(), changed.dump());
    // Renewing keeps a long build's lock alive past the time-to-live it started with.
    const std::int64_t before = dravik_proxy::unix_time_now();
    EXPECT_TRUE(dravik_proxy::compile_lock_renew(project, "proxy-session"));
    json renewed = holder_entry();
    EXPECT_GE(renewed.at("acquired_at").get<std::int64_t>(), before);
    // With the old time copied back, one comparison covers every other member.
    renewed["acquired_at"] = changed.at("acquired_at");
    EXPECT_EQ(renewed, changed);
    const dravik_proxy::CompileLockDecision refused = acquire("another-session");
    EXPECT_FALSE(refused.acquired);
    // Without the renewal about 100 seconds would be left; with it 600, less one for the clock.
    EXPECT_GE(refused.retry_after_s, 599);

    // Release deletes the holder file but keeps the lock file. Deleting a lock file that another
    // process has open would let two processes lock two different files under one name.
    dravik_proxy::compile_lock_release(project, "proxy-session");
    EXPECT_FALSE(fs::exists(holder_file()));
    EXPECT_TRUE(fs::exists(lock_file()));
    // Nothing to renew or hand on once released.
    EXPECT_FALSE(dravik_proxy::compile_lock_renew(project, "proxy-session"));
    // Setting the pid must not bring a released entry back into being.
    dravik_proxy::compile_lock_set_holder_pid(project, "proxy-session", 77);
    EXPECT_FALSE(fs::exists(holder_file()));
}

TEST_F(CompileLockTest, HolderFileThatCannotBeWrittenIsNoGrant) {
    struct blocked_case {
        const char* name;
        bool block_temporary;  // a folder where the temporary file goes, else where the holder file goes
    };
    for (const blocked_case& c : {blocked_case{"holder path blocked", false}, blocked_case{"temporary path blocked", true}}) {
        SCOPED_TRACE(c.name);
        // Clears the blocking folder and the lock file of the previous case.
        fs::remove_all(instances());
        // The test relies on the temporary name being the holder path plus ".tmp." and the pid of
        // the writing process.
        const fs::path blocked =
            c.block_temporary ? fs::path(holder_file().string() + ".tmp." + std::to_string(platform::current_pid()))
                              : holder_file();
        // The inner folder keeps the blocking one from being empty, so neither a rename onto it
        // nor a plain remove can clear the way.
        fs::create_directories(blocked / "inside");
        const dravik_proxy::CompileLockDecision decision = acquire();
        EXPECT_FALSE(decision.acquired);
        // No holder can be named here, so the caller is told to try again after one second.
        EXPECT_EQ(decision.retry_after_s, 1);
        EXPECT_TRUE(fs::is_directory(blocked / "inside"));
        // With the holder path blocked, this also shows that the temporary file was cleaned up
        // after the failed write.
        EXPECT_EQ(file_names(instances()),
                  (std::set<std::string>{lock_file().filename().string(), blocked.filename().string()}));
    }
}

TEST_F(CompileLockTest, ByteGuardsExcludeEachOtherWithinOneProcess) {
    racing_clock clock;
    // Held through a pointer so that the byte can be released in the middle of the test.
    auto first = std::make_unique<dravik_proxy::compile_lock_byte_guard>(lock_file(), 5.0);
    ASSERT_TRUE(first->locked());
    {
        dravik_proxy::compile_lock_byte_guard second(lock_file(), 5.0);
        EXPECT_FALSE(second.locked());
    }
    // Without the byte an operation goes on, deciding on the holder file alone.
    EXPECT_TRUE(acquire("one").acquired);
    // Refused by the entry that "one" has just written, which names this live process, and not by
    // the byte.
    EXPECT_FALSE(acquire("two").acquired);
    // Must come before the third guard, which would otherwise run out of time like the second.
    first.reset();
    dravik_proxy::compile_lock_byte_guard third(lock_file(), 5.0);
    EXPECT_TRUE(third.locked());
}

// Processes racing for one project's lock: exactly one is granted. Each racer names this test's
// process as the holder's pid, so that the winner's entry stays live after the racer exits.
TEST_F(CompileLockTest, OfManyProcessesRacingExactlyOneWins) {
    constexpr int racers = 8;
    // The pipe is a starting gate: nothing is ever written to it, and its closing lets the racers
    // go.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const int owner = platform::current_pid();
    std::vector<pid_t> children;
    for (int index = 0; index < racers; ++index) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child first closes its copy of the write end; while any copy is open, its own read
        // would never see the end of the pipe.
        if (pid == 0) {
            ::close(go[1]);
            char byte = 0;
            // The read blocks until the parent closes the last write end, then returns 0, which is
            // no error. The child leaves through _exit so that it does not run the fixture's
            // clean-up and delete the folder the others still use.
            if (::read(go[0], &byte, 1) < 0) ::_exit(3);
            const auto decision = dravik_proxy::compile_lock_acquire(project, "racer-" + std::to_string(index), "proxy",
                                                                     "build.run", 600, owner);
            ::_exit(decision.acquired ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);  // every racer starts at once
    int winners = 0;
    int winner = -1;
    for (int index = 0; index < racers; ++index) {
        int status = 0;
        // Waiting for each child by its pid keeps the index in step with the racer's name.
        ASSERT_EQ(::waitpid(children[static_cast<std::size_t>(index)], &status, 0), children[static_cast<std::size_t>(index)]);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 0) {
            ++winners;
            winner = index;
        } else {
            // A refused racer exits with 1. Anything else, such as 3 for a failed read, is an
            // error and not a lost race.
            EXPECT_EQ(WEXITSTATUS(status), 1);
        }
    }
    EXPECT_EQ(winners, 1);
    // The file must name the same racer that was told it won, so no loser overwrote the entry.
    EXPECT_EQ(holder_entry().at("holder"), "racer-" + std::to_string(winner));
}
