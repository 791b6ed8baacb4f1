/*
 * Starts the automatic fixes attached to toolchain issues and keeps one JSON record per issue id
 * in the instances folder. launch_auto_fixes walks the issues, sends fixes of kind "gui" to
 * launch_gui_fix and other kinds except "env" to run_fix_job, and writes the outcome back into the
 * fix object. Both launchers hold one mutex from reading the record until they return, so a second
 * thread sees the record only after the first is done with it.
 */
#include "builds/toolchain_fix_jobs.h"

#include <filesystem>
#include <mutex>

#include "builds/toolchain_issues.h"
#include "builds/toolchain_utils.h"
#include "platform/process_helpers.h"
#include "src/process_info.h"
#include "src/text_utils.h"

namespace dravik_proxy {
namespace toolchain_fix_jobs {

// Half an hour. A GUI launch recorded at 1000 still blocks a new one at 2799, while at 2800 the
// installer may be started again.
constexpr double relaunch_after_s = 1800.0;

// Shared by both launchers. It is not recursive, so neither may call the other while holding it.
std::mutex& fix_job_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Issue ids become file names: only lower-case letters, digits and underscores.
bool valid_issue_id(const std::string& id) {
    // Slashes, dots and colons fail here, so the name built in fix_file stays a single file name
    // inside the instances folder.
    if (id.empty()) return false;
    for (char c : id) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

// "msvc_missing" with ".json" gives "toolchain-fix-msvc_missing.json". Callers check the id first.
std::string fix_file(const std::string& instances_dir, const std::string& issue_id, const char* extension) {
    return path_to_utf8(path_from_utf8(instances_dir) / ("toolchain-fix-" + issue_id + extension));
}

void create_instances_dir(const std::string& instances_dir) {
    std::error_code ignored;
    std::filesystem::create_directories(path_from_utf8(instances_dir), ignored);
}

json launch_failure(const std::string& issue_id) {
    return json{{"error", "spawn failed"}, {"issue", issue_id}, {"status", "launch_failed"}};
}

}  // namespace toolchain_fix_jobs

// Works on a copy: neither the argument nor the file on disk changes, and "ended" and "exit_code"
// keep their values. A missing or non-integer pid counts as 0.
json refresh_fix_job(const json& record) {
    const auto pid_member = record.find("pid");
    const int pid = pid_member != record.end() && pid_member->is_number_integer() ? pid_member->get<int>() : 0;
    if (record.value("status", std::string()) == "running" && !process_alive(pid)) {
        json finished = record;
        finished["status"] = "finished";
        return finished;
    }
    return record;
}

std::string launch_gui_fix(const std::string& issue_id, const std::vector<std::string>& argv, bool elevate,
                           const std::string& instances_dir) {
    using namespace toolchain_fix_jobs;
    if (!valid_issue_id(issue_id) || argv.empty()) return "launch_failed";
    const std::string path = fix_file(instances_dir, issue_id, ".json");
    std::lock_guard lock(fix_job_mutex());
    // The shell launch yields no pid to watch, so the age of the record decides. A record without
    // a numeric "started" counts from 0 and so is long expired. One with "launch_failed" does not
    // block the next attempt.
    if (const auto record = read_json_object_file(path)) {
        const auto started = record->find("started");
        const double since = started != record->end() && started->is_number() ? started->get<double>() : 0.0;
        if (record->value("status", std::string()) == "launched" && now_seconds() - since < relaunch_after_s) {
            return "already_launched";
        }
    }
    const bool ok = platform::shell_execute(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()), elevate);
    create_instances_dir(instances_dir);
    const std::string status = ok ? "launched" : "launch_failed";
    write_json_atomic(path, json{{"command", join_strings(argv, " ")},
                                 {"issue", issue_id},
                                 {"kind", "gui"},
                                 {"started", now_seconds()},
                                 {"status", status}});
    return status;
}

json run_fix_job(const std::string& issue_id, const std::vector<std::string>& argv, const std::string& instances_dir) {
    using namespace toolchain_fix_jobs;
    if (!valid_issue_id(issue_id) || argv.empty()) return launch_failure(issue_id);
    const std::string json_path = fix_file(instances_dir, issue_id, ".json");
    const std::string log_path = fix_file(instances_dir, issue_id, ".log");
    std::lock_guard lock(fix_job_mutex());
    if (const auto record = read_json_object_file(json_path)) {
        // The refreshed copy only answers whether the process still lives. Once it is gone, a new
        // run starts and replaces the record, however the old one ended.
        if (refresh_fix_job(*record).value("status", std::string()) == "running") return *record;
    }
    // Must come before the spawn, because the log of the new process goes into this folder.
    create_instances_dir(instances_dir);
    const auto spawned =
        platform::spawn_detached(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()), log_path);
    if (!spawned.ok) return launch_failure(issue_id);
    json record{{"command", join_strings(argv, " ")},
                {"ended", nullptr},
                {"exit_code", nullptr},
                {"issue", issue_id},
                {"log", log_path},
                {"pid", spawned.pid},
                {"started", now_seconds()},
                {"status", "running"}};
    write_json_atomic(json_path, record);
    return record;
}

json launch_auto_fixes(json& issues, const std::string& instances_dir) {
    json jobs = json::array();
    for (auto& issue : issues) {
        if (!issue.is_object() || !issue.contains("fix")) continue;
        json& fix = issue["fix"];
        if (fix.value("mode", std::string()) != "auto" || fix.value("kind", std::string()) == "env" ||
            !fix.contains("argv")) {
            continue;
        }
        const auto argv = fix["argv"].get<std::vector<std::string>>();
        // Removed even when the list is empty; such a fix then gets no "status" and starts
        // nothing.
        fix.erase("argv");
        bool elevate = false;
        if (fix.contains("elevate")) {
            elevate = fix["elevate"].get<bool>();
            fix.erase("elevate");
        }
        if (argv.empty()) continue;
        const std::string id = issue.value("id", std::string());
        if (fix.value("kind", std::string()) == "gui") {
            // GUI launches leave only a status in the fix; the returned array holds background
            // runs alone.
            fix["status"] = launch_gui_fix(id, argv, elevate, instances_dir);
            continue;
        }
        json job = run_fix_job(id, argv, instances_dir);
        fix["status"] = job.value("status", std::string("running"));
        // A failed launch has no "log" member, so this becomes an empty string.
        fix["job_log"] = job.value("log", std::string());
        jobs.push_back(std::move(job));
    }
    return jobs;
}

}  // namespace dravik_proxy
