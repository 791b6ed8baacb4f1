/*
 * Checks what a client is told about a build, from the log and record on disk up to the replies.
 * Low-level tests feed single log files to the tail reader and the error finder. The others store
 * a record with its log and exit-code file, ask for the status report and the task object, and
 * compare the two, since the task's result has to carry the same payload as the report. Times come
 * from the test clock, so durations are exact.
 */
#include <limits>

#include "build_fixture.h"
#include "builds/build_records.h"
#include "builds/build_reports.h"
#include "src/time_utils.h"

namespace build_tests {
namespace {

using namespace dravik_proxy;

const std::string task = "bld_aaaaaaaaaaaaaaaabbbbbbbbbbbbbbbb";

class build_reports_test : public build_test {
protected:
    std::filesystem::path log_path() { return instances() / ("build-" + task + ".log"); }
    std::filesystem::path rc_path() { return instances() / ("build-" + task + ".rc"); }

    // Stores a record of `task` whose launcher has ended with `rc` (nullopt: still running).
    void store_run(const std::optional<std::string>& rc, const std::string& log, json extra = json::object()) {
        write_text(log_path(), log);
        if (rc) write_text(rc_path(), *rc);
        // With an exit code the launcher is a process that has ended; without one it is this test,
        // which is alive, so the run stays "running". The start 90 seconds before `now` is the
        // source of the 90.0 durations below.
        json record = {{"task_id", task},
                       {"kind", "build.run"},
                       {"status", "running"},
                       {"pid", rc ? ended_pid() : platform::current_pid()},
                       {"log", log_path().string()},
                       {"rc", rc_path().string()},
                       {"target", "MyGameEditor"},
                       {"started", now - 90},
                       {"holds_lock", false}};
        // Merged last, so a test can replace any member, such as the status or the times, as well
        // as add new ones.
        record.update(extra);
        write_build_record(task, record);
    }
};

// Exactly 4000 bytes are returned whole. With 5000 the first 1000 are dropped, and the marker line
// comes on top of the limit rather than out of it. An empty path and a missing file both give an
// empty tail.
TEST_F(build_reports_test, the_log_tail_is_cut_with_a_marker_only_beyond_the_limit) {
    const auto path = instances() / "tail.log";
    const std::string body(4000, 'x');
    write_text(path, body);
    EXPECT_EQ(read_log_tail(path.string(), 4000), body);
    write_text(path, std::string(1000, 'a') + body);
    EXPECT_EQ(read_log_tail(path.string(), 4000), "...(truncated)...\n" + body);
    EXPECT_EQ(read_log_tail("", 4000), "");
    EXPECT_EQ(read_log_tail((instances() / "missing.log").string(), 4000), "");
}

// The markers are case-sensitive: "ERROR:" counts, "Error:" does not. Lines from the linker count
// even when they say warning, as the "ld:" case shows. Leading blanks and tabs are dropped from
// the reported line, trailing blanks are kept.
TEST_F(build_reports_test, error_lines_are_found_by_their_markers) {
    const auto path = instances() / "errors.log";
    const struct {
        const char* line;
        const char* reported;  // nullptr: not an error line
    } cases[] = {
        {"   C:\\P\\Source\\A.cpp(12): error C2065: 'x': undeclared identifier",
         "C:\\P\\Source\\A.cpp(12): error C2065: 'x': undeclared identifier"},
        {"\tld: warning: directory not found", "ld: warning: directory not found"},
        {"A.cpp:3:1: error: expected ';'", "A.cpp:3:1: error: expected ';'"},
        {"B.obj : error LNK2019: unresolved external", "B.obj : error LNK2019: unresolved external"},
        {"fatal error: 'x.h' file not found", "fatal error: 'x.h' file not found"},
        {"Undefined symbols for architecture arm64:", "Undefined symbols for architecture arm64:"},
        {"ERROR: UnrealBuildTool failed  ", "ERROR: UnrealBuildTool failed  "},
        {"Result: Failed (OtherCompilationError)", nullptr},
        {"warning C4996: deprecated", nullptr},
        {"Error: lower-case marker only", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The candidate stands between two harmless lines with CR LF ends, so the test also shows
        // that neighbours are not reported and that the CR is not part of the result.
        write_text(path, std::string("Building...\r\n") + c.line + "\r\nDone\r\n");
        const auto errors = extract_build_errors(path.string());
        if (c.reported) {
            EXPECT_EQ(errors, std::vector<std::string>{c.reported});
        } else {
            EXPECT_TRUE(errors.empty());
        }
    }
}

// The log has 27 different error lines, one of them three times. The repeated one takes the first
// place, which leaves 24 for the others: B.cpp(0) to B.cpp(23). Order of first appearance is kept
// and the last two are dropped.
TEST_F(build_reports_test, repeated_error_lines_count_once_and_the_list_stops_at_25) {
    const auto path = instances() / "many.log";
    std::string log;
    for (int i = 0; i < 3; ++i) log += "A.cpp(1): error C1: same\n";
    for (int i = 0; i < 26; ++i) log += "B.cpp(" + std::to_string(i) + "): error C2: other\n";
    write_text(path, log);
    const auto errors = extract_build_errors(path.string());
    ASSERT_EQ(errors.size(), 25u);
    EXPECT_EQ(errors[0], "A.cpp(1): error C1: same");
    EXPECT_EQ(errors[1], "B.cpp(0): error C2: other");
    EXPECT_EQ(errors[24], "B.cpp(23): error C2: other");
}

// A failed build is still a "completed" task; the failure shows in isError and the summary, not in
// the task status. The summary depends on the number of error lines: none names the exit code, one
// is the line itself, two give the count and the first line.
TEST_F(build_reports_test, reports_follow_the_run_through_its_states) {
    const struct {
        const char* name;
        std::optional<std::string> rc;
        std::string log;
        const char* status;
        bool is_error;
        const char* summary;  // nullptr: none
        const char* task_status;
    } cases[] = {
        {"running", std::nullopt, "Compiling\n", "running", false, nullptr, "working"},
        {"succeeded", "0\r\n", "ok\n", "succeeded", false, nullptr, "completed"},
        {"failed without error lines", "6\r\n", "something broke\n", "failed", true,
         "Build failed (exit code 6) \xE2\x80\x94 see log_tail", "completed"},
        {"failed with one error", "6\r\n", "  A.cpp(3): error C2065: x\n", "failed", true, "A.cpp(3): error C2065: x",
         "completed"},
        {"failed with two errors", "6\r\n", "A.cpp(3): error C1: x\nB.cpp(4): error C2: y\n", "failed", true,
         "2 compile errors \xE2\x80\x94 see errors[]; first: A.cpp(3): error C1: x", "completed"},
        {"launcher left no exit code", "", "", "failed", true, "Build failed (exit code -1) \xE2\x80\x94 see log_tail",
         "completed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The running case and any other without an exit code must not find the file of the case
        // before it.
        std::filesystem::remove(rc_path());
        store_run(c.rc, c.log);
        const auto report = build_status_report(task);
        ASSERT_TRUE(report.has_value());
        const json& payload = report->payload;
        EXPECT_EQ(payload["status"], c.status);
        EXPECT_EQ(payload["running"], std::string(c.status) == "running");
        EXPECT_EQ(report->is_error, c.is_error);
        EXPECT_EQ(payload["task_id"], task);
        EXPECT_EQ(payload["target"], "MyGameEditor");
        EXPECT_EQ(payload["log"], log_path().string());
        EXPECT_EQ(payload["log_tail"], c.log);
        EXPECT_EQ(payload["duration_sec"], 90.0);
        // Only failed runs carry a summary, and with it error_count, which has to agree with the
        // length of the list.
        EXPECT_EQ(payload.contains("summary"), c.summary != nullptr);
        if (c.summary) {
            EXPECT_EQ(payload["summary"], c.summary);
            EXPECT_EQ(payload["error_count"], payload["errors"].size());
        }
        // An empty exit-code file yields no exit_code member, although the summary of that case
        // shows -1 in its place.
        EXPECT_EQ(payload.contains("exit_code"), c.rc.has_value() && !c.rc->empty());

        const auto object = build_task_object(task);
        ASSERT_TRUE(object.has_value());
        EXPECT_EQ((*object)["status"], c.task_status);
        EXPECT_EQ((*object)["taskId"], task);
        EXPECT_EQ((*object)["pollIntervalMs"], 2000);
        // 86400000 milliseconds are 24 hours.
        EXPECT_EQ((*object)["ttlMs"], 86400000);
        EXPECT_EQ((*object)["createdAt"], format_iso8601_utc(now - 90));
        EXPECT_EQ((*object)["lastUpdatedAt"], format_iso8601_utc(now));
        EXPECT_EQ(object->contains("result"), std::string(c.task_status) == "completed");
        if (object->contains("result")) {
            EXPECT_EQ((*object)["result"]["isError"], c.is_error);
            // The result repeats the report twice: as structured content and as the same JSON in
            // text, indented by two.
            EXPECT_EQ((*object)["result"]["structuredContent"], payload);
            EXPECT_EQ((*object)["result"]["content"][0]["text"], payload.dump(2));
        }
        EXPECT_EQ(object->contains("statusMessage"), c.summary != nullptr);
    }
}

// While there is no end time the duration runs against the clock: five seconds later 90.0 has
// become 95.0, and the task's update time has moved along.
TEST_F(build_reports_test, a_running_build_reports_the_time_so_far) {
    store_run(std::nullopt, "");
    EXPECT_EQ(build_status_report(task)->payload["duration_sec"], 90.0);
    now += 5;
    EXPECT_EQ(build_status_report(task)->payload["duration_sec"], 95.0);
    EXPECT_EQ((*build_task_object(task))["lastUpdatedAt"], format_iso8601_utc(now));
}

// The end time now fixes the duration: started 90 seconds ago and ended 10 seconds ago gives 80.0.
// A cancelled task has no result member, unlike a failed one, and its update time is the end of
// the run instead of the present.
TEST_F(build_reports_test, a_cancelled_task_has_no_result_and_package_members_are_copied) {
    store_run(std::nullopt, "",
              {{"status", "cancelled"}, {"ended", now - 10}, {"output_dir", "C:/P/Saved/Packaged"},
               {"packaging", {{"pak", true}}}, {"skip_build_editor", true}});
    const auto report = build_status_report(task);
    EXPECT_EQ(report->payload["output_dir"], "C:/P/Saved/Packaged");
    EXPECT_EQ(report->payload["packaging"], json({{"pak", true}}));
    EXPECT_EQ(report->payload["skip_build_editor"], true);
    EXPECT_EQ(report->payload["duration_sec"], 80.0);
    const auto object = build_task_object(task);
    EXPECT_EQ((*object)["status"], "cancelled");
    EXPECT_FALSE(object->contains("result"));
    EXPECT_EQ((*object)["lastUpdatedAt"], format_iso8601_utc(now - 10));
}

// The distance between the two limits is about 1.8e19, twice what a signed 64-bit integer can
// hold. Subtracting as integers would overflow, so the difference has to be taken in floating
// point to come out positive.
TEST_F(build_reports_test, times_far_apart_in_a_damaged_record_give_a_positive_duration) {
    store_run(std::nullopt, "",
              {{"status", "cancelled"},
               {"started", std::numeric_limits<std::int64_t>::min()},
               {"ended", std::numeric_limits<std::int64_t>::max()}});
    const auto report = build_status_report(task);
    ASSERT_TRUE(report.has_value());
    EXPECT_GT(report->payload["duration_sec"].get<double>(), 1e19);
}

// The note alone is enough to make the toolchain_diagnosis member, with nothing but `notes` in it.
// rfind with position 0 looks only at the start of the text, so npos means that the summary lacks
// the prefix.
TEST_F(build_reports_test, an_override_note_is_shown_without_a_diagnosis) {
    store_run("2\r\n", "", {{"toolchain_override", "built with a newer Xcode"}});
    const auto report = build_status_report(task);
    EXPECT_EQ(report->payload["toolchain_diagnosis"], json({{"notes", {"built with a newer Xcode"}}}));
    EXPECT_EQ(report->payload["summary"].get<std::string>().rfind("TOOLCHAIN: ", 0), std::string::npos);
}

// A well-formed id with no record and an id that breaks the form give the same answer, nothing, so
// the caller has a single case to handle.
TEST_F(build_reports_test, unknown_tasks_have_no_report) {
    EXPECT_FALSE(build_status_report(task).has_value());
    EXPECT_FALSE(build_task_object(task).has_value());
    EXPECT_FALSE(build_task_object("bld_../../etc/passwd").has_value());
}

// A member counts only when it is a string: the warning 3 is passed over and the note is used.
// With neither there is no statusMessage at all, not an empty one.
TEST_F(build_reports_test, the_task_created_reply_prefers_the_warning_as_its_message) {
    const struct {
        json payload;
        std::optional<std::string> message;
    } cases[] = {
        {{{"warning", "W"}, {"note", "N"}}, "W"},
        {{{"note", "N"}}, "N"},
        {{{"warning", 3}, {"note", "N"}}, "N"},
        {json::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        // The reply is a line of text, so it is parsed first; the id 7 has to come back as the
        // number it was given.
        const json reply = json::parse(build_task_created_reply(7, task, c.payload));
        const json& result = reply["result"];
        EXPECT_EQ(reply["id"], 7);
        EXPECT_EQ(result["status"], "working");
        EXPECT_EQ(result["resultType"], "task");
        EXPECT_EQ(result["taskId"], task);
        EXPECT_EQ(result["createdAt"], format_iso8601_utc(now));
        EXPECT_EQ(result.contains("statusMessage"), c.message.has_value());
        if (c.message) {
            EXPECT_EQ(result["statusMessage"], *c.message);
        }
    }
}

// An absent check, an empty issue list and a missing list all leave the payload without
// `toolchain`. Once there is an issue the whole check result is attached, its `ok` included, not
// just the list.
TEST_F(build_reports_test, preflight_issues_are_attached_only_when_there_are_some) {
    const struct {
        std::optional<json> preflight;
        bool attached;
    } cases[] = {
        {std::nullopt, false},
        {json{{"ok", true}, {"issues", json::array()}}, false},
        {json{{"ok", true}}, false},
        {json{{"ok", false}, {"issues", {{{"id", "vc_redist_missing"}}}}}, true},
    };
    for (const auto& c : cases) {
        json payload = {{"task_id", task}};
        attach_preflight_issues(payload, c.preflight);
        EXPECT_EQ(payload.contains("toolchain"), c.attached);
        if (c.attached) {
            EXPECT_EQ(payload["toolchain"], *c.preflight);
        }
    }
}

}  // namespace
}  // namespace build_tests
