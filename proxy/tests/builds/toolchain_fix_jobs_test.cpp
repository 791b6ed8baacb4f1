/*
 * Covers how automatic fixes are started and remembered. A GUI fix is fired off and leaves a
 * record with its start time, which holds back a repeat for half an hour; a cmd fix runs as a
 * background job whose record holds the pid, which holds back a second run while the process
 * lives. The records are JSON files named after the issue id in the instances directory. The
 * fixture supplies shell scripts as installer and job, and the tests poll for their effects
 * because the processes run on their own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "builds/toolchain_fix_jobs.h"
#include "builds/toolchain_issues.h"
#include "builds/toolchain_utils.h"
#include "eventually.h"
#include "platform/platform.h"
#include "toolchain_host_tree.h"

namespace {

using namespace dravik_proxy;
using toolchain_test::read_text;
using toolchain_test::write_script;
namespace fs = std::filesystem;

class ToolchainFixJobs : public ::testing::Test {
protected:
    fs::path instances() const { return dir.path() / "instances"; }
    fs::path record_path(const std::string& id) const { return instances() / ("toolchain-fix-" + id + ".json"); }
    // Dereferences the result unchecked, so the record must already exist and hold a JSON object.
    json record(const std::string& id) const { return *read_json_object_file(record_path(id).string()); }
    // An installer that notes every start (its arguments on one line) in installer-runs.txt.
    std::string installer() const {
        // The space in the file name also tests that the program path is not split on its way to
        // the new process.
        const fs::path path = dir.path() / "Setup Tool.exe";
        if (!fs::exists(path)) write_script(path, "echo \"$*\" >> '" + runs().string() + "'\n");
        return path.string();
    }
    fs::path runs() const { return dir.path() / "installer-runs.txt"; }
    // Each start appends one line, even without arguments, so newlines count starts.
    std::size_t run_count() const {
        const std::string text = read_text(runs());
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    // A background job that runs until the test creates its stop file. Written once: rewriting it
    // would truncate the script under a job that is just starting, which then runs nothing.
    std::string waiting_job() const {
        const fs::path path = dir.path() / "job.sh";
        if (!fs::exists(path)) {
            write_script(path, "echo working\nwhile [ ! -f '" + stop_file().string() + "' ]; do sleep 0.02; done\n");
        }
        return path.string();
    }
    fs::path stop_file() const { return dir.path() / "stop"; }
    static json issue_with(const std::string& id, json fix) {
        return json{{"id", id}, {"severity", "blocking"}, {"phase", "build"}, {"message", "m"}, {"fix", std::move(fix)}};
    }
    json gui_issue(const std::string& id) const {
        return issue_with(id, json{{"mode", "auto"},
                                   {"kind", "gui"},
                                   {"argv", {installer(), "/quiet", "a b"}},
                                   {"command", "shown"},
                                   {"elevate", true}});
    }

    test_support::temp_dir dir;
};

TEST_F(ToolchainFixJobs, GuiFixLaunchesOnceWithinHalfAnHour) {
    json issues = json::array({gui_issue("vc_redist_missing")});
    EXPECT_EQ(launch_auto_fixes(issues, instances().string()), json::array());
    // Launching rewrites the issue in place: argv and elevate are removed and a status is added.
    // The command text stays as given, while the record below gets one built from argv.
    EXPECT_EQ(issues[0]["fix"], (json{{"mode", "auto"}, {"kind", "gui"}, {"command", "shown"}, {"status", "launched"}}));
    ASSERT_TRUE(e2e::eventually([&] { return run_count() == 1; }));
    EXPECT_EQ(read_text(runs()), "/quiet a b\n");
    const json first = record("vc_redist_missing");
    EXPECT_EQ(first["command"], installer() + " /quiet a b");
    EXPECT_EQ(first["issue"], "vc_redist_missing");
    EXPECT_EQ(first["kind"], "gui");
    EXPECT_EQ(first["status"], "launched");
    EXPECT_NEAR(first["started"].get<double>(), now_seconds(), 5.0);

    json again = json::array({gui_issue("vc_redist_missing")});
    launch_auto_fixes(again, instances().string());
    EXPECT_EQ(again[0]["fix"]["status"], "already_launched");
    EXPECT_EQ(record("vc_redist_missing"), first);

    // Half an hour later the installer is started again.
    json old = first;
    // The limit is 1800 seconds, and the record is set 1800.5 seconds back instead of waiting.
    // Time passing only makes it older, so a slow test run does not change the outcome.
    old["started"] = now_seconds() - 1800.5;
    write_json_atomic(record_path("vc_redist_missing").string(), old);
    EXPECT_EQ(launch_gui_fix("vc_redist_missing", {installer()}, true, instances().string()), "launched");
    EXPECT_TRUE(e2e::eventually([&] { return run_count() == 2; }));
}

// A launch_failed record is written like a successful one but does not count for the half-hour
// limit, so the second call starts the installer at once and overwrites the status.
TEST_F(ToolchainFixJobs, FailedLaunchIsRecordedAndNeverBlocksTheNext) {
    const std::string missing = (dir.path() / "absent.exe").string();
    EXPECT_EQ(launch_gui_fix("msvc_missing", {missing}, true, instances().string()), "launch_failed");
    EXPECT_EQ(record("msvc_missing")["status"], "launch_failed");
    EXPECT_EQ(launch_gui_fix("msvc_missing", {installer()}, true, instances().string()), "launched");
    EXPECT_EQ(record("msvc_missing")["status"], "launched");
}

TEST_F(ToolchainFixJobs, FixesThatAreNotStarted) {
    struct row {
        const char* name;
        json fix;
        json expected;
    };
    const json argv = json::array({installer()});
    // A user or env fix comes back unchanged, argv included. A gui fix with a missing or empty
    // argv has nothing to start: it loses argv and elevate but gets no status.
    const row rows[] = {
        {"user", json{{"mode", "user"}, {"command", "do it"}}, json{{"mode", "user"}, {"command", "do it"}}},
        {"env", json{{"mode", "auto"}, {"kind", "env"}, {"argv", argv}, {"elevate", true}},
         json{{"mode", "auto"}, {"kind", "env"}, {"argv", argv}, {"elevate", true}}},
        {"no argv", json{{"mode", "auto"}, {"kind", "gui"}, {"command", "c"}},
         json{{"mode", "auto"}, {"kind", "gui"}, {"command", "c"}}},
        {"empty argv", json{{"mode", "auto"}, {"kind", "gui"}, {"argv", json::array()}, {"elevate", true}},
         json{{"mode", "auto"}, {"kind", "gui"}}},
    };
    for (const auto& r : rows) {
        // The extra entries, a plain string and an issue without a fix, must be skipped without an
        // exception.
        json issues = json::array({issue_with("x", r.fix), "not an object", json{{"id", "no_fix"}}});
        EXPECT_EQ(launch_auto_fixes(issues, instances().string()), json::array()) << r.name;
        EXPECT_EQ(issues[0]["fix"], r.expected) << r.name;
    }
    EXPECT_FALSE(fs::exists(instances()));
}

// A wrong type is not treated like a missing value: the number in argv and the string for elevate
// raise type_error, where an absent argv is passed over.
TEST_F(ToolchainFixJobs, MalformedFixesRaise) {
    json bad_argv = json::array({issue_with("x", json{{"mode", "auto"}, {"kind", "gui"}, {"argv", {"a", 1}}})});
    EXPECT_THROW(launch_auto_fixes(bad_argv, instances().string()), json::type_error);
    json bad_elevate = json::array(
        {issue_with("x", json{{"mode", "auto"}, {"kind", "gui"}, {"argv", {installer()}}, {"elevate", "yes"}})});
    EXPECT_THROW(launch_auto_fixes(bad_elevate, instances().string()), json::type_error);
}

// The id becomes part of the record's file name, so ids with a slash, a dot or an uppercase
// letter, and the empty id, are refused before the instances directory is created or a process
// started.
TEST_F(ToolchainFixJobs, IssueIdsThatAreNoFileNameStartNothing) {
    for (const char* id : {"../escape", "a/b", "", "Upper", "a.b"}) {
        json issues = json::array({gui_issue(id)});
        launch_auto_fixes(issues, instances().string());
        EXPECT_EQ(issues[0]["fix"]["status"], "launch_failed") << id;
        EXPECT_EQ(run_fix_job(id, {installer()}, instances().string())["status"], "launch_failed") << id;
    }
    EXPECT_FALSE(fs::exists(instances()));
    EXPECT_FALSE(fs::exists(dir.path() / "escape.json"));
    EXPECT_FALSE(fs::exists(dir.path() / "toolchain-fix-..") );
}

TEST_F(ToolchainFixJobs, BackgroundRunIsNotRestartedWhileItLives) {
    const json fix{{"mode", "auto"}, {"kind", "cmd"}, {"argv", {waiting_job(), "arg"}}, {"elevate", true}};
    json issues = json::array({issue_with("tool_missing", fix)});
    // For a cmd fix the returned array carries the whole job record, while the issue gets just the
    // status and the log path.
    const json jobs = launch_auto_fixes(issues, instances().string());
    ASSERT_EQ(jobs.size(), 1u);
    const json& job = jobs[0];
    const std::string log = (instances() / "toolchain-fix-tool_missing.log").string();
    EXPECT_EQ(job["status"], "running");
    EXPECT_EQ(job["log"], log);
    EXPECT_EQ(job["command"], waiting_job() + " arg");
    EXPECT_TRUE(job["ended"].is_null());
    EXPECT_TRUE(job["exit_code"].is_null());
    EXPECT_EQ(job["issue"], "tool_missing");
    EXPECT_EQ(issues[0]["fix"], (json{{"mode", "auto"}, {"kind", "cmd"}, {"status", "running"}, {"job_log", log}}));
    EXPECT_EQ(record("tool_missing"), job);
    EXPECT_TRUE(e2e::eventually([&] { return read_text(log) == "working\n"; }));

    // Still running: the same record comes back and nothing new starts.
    EXPECT_EQ(run_fix_job("tool_missing", {waiting_job()}, instances().string()), job);

    std::ofstream(stop_file()) << "";
    const int pid = job["pid"].get<int>();
    ASSERT_TRUE(e2e::eventually([&] { return !platform::process_alive(pid); }));
    // Whether the job has ended is worked out from its pid, not from the status stored in the
    // record.
    EXPECT_EQ(refresh_fix_job(job)["status"], "finished");
    EXPECT_EQ(record("tool_missing")["status"], "running");  // refreshing does not rewrite the file
    // Left in place, the stop file would end the next job as soon as it started.
    fs::remove(stop_file());
    const json next = run_fix_job("tool_missing", {waiting_job()}, instances().string());
    EXPECT_EQ(next["status"], "running");
    EXPECT_NE(next["pid"], job["pid"]);
    // The job must end before the temp directory goes, or it would loop on without ever seeing its
    // stop file.
    std::ofstream(stop_file()) << "";
    EXPECT_TRUE(e2e::eventually([&] { return !platform::process_alive(next["pid"].get<int>()); }));
}

TEST_F(ToolchainFixJobs, RunningRecordWithoutPidCountsAsEnded) {
    fs::create_directories(instances());
    write_json_atomic(record_path("tool_missing").string(), json{{"status", "running"}, {"issue", "tool_missing"}});
    std::ofstream(stop_file()) << "";  // the new run ends at once
    const json started = run_fix_job("tool_missing", {waiting_job()}, instances().string());
    EXPECT_EQ(started["status"], "running");
    EXPECT_TRUE(started["pid"].is_number_integer());
    // A pid stored as a string counts as no pid, so the run is taken as finished. A launched
    // record passes through unchanged, because there is no running job to look up.
    EXPECT_EQ(refresh_fix_job(json{{"status", "running"}, {"pid", "12"}})["status"], "finished");
    EXPECT_EQ(refresh_fix_job(json{{"status", "launched"}})["status"], "launched");
}

TEST_F(ToolchainFixJobs, FailedBackgroundSpawnLeavesTheOldRecord) {
    fs::create_directories(instances());
    const json old{{"issue", "tool_missing"}, {"status", "finished"}};
    write_json_atomic(record_path("tool_missing").string(), old);
    json issues = json::array(
        {issue_with("tool_missing", json{{"mode", "auto"}, {"kind", "cmd"}, {"argv", {(dir.path() / "none").string()}}})});
    const json jobs = launch_auto_fixes(issues, instances().string());
    // A failed spawn is reported to the caller but not written to disk, unlike a failed GUI
    // launch, so the finished record of the earlier run survives.
    EXPECT_EQ(jobs, json::array({{{"error", "spawn failed"}, {"issue", "tool_missing"}, {"status", "launch_failed"}}}));
    EXPECT_EQ(issues[0]["fix"]["status"], "launch_failed");
    EXPECT_EQ(issues[0]["fix"]["job_log"], "");
    EXPECT_EQ(record("tool_missing"), old);
}

}  // namespace
