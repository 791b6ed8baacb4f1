// build.status and build.cancel, which follow a run by its task id, and the tool-list entries of
// all five build tools.
#include <mutex>

#include "builds/build_launch.h"
#include "builds/build_records.h"
#include "builds/build_reports.h"
#include "builds/build_tools.h"
#include "builds/compile_lock.h"
#include "builds/launcher_process.h"
#include "platform/process_helpers.h"
#include "src/replies.h"
#include "src/settings.h"
#include "src/time_utils.h"

namespace dravik_proxy {
namespace build_status_tools_cpp {

// Passed to the process-tree kill as its time limit. cancel_build_task holds the records lock
// meanwhile, so a larger value also makes finishers of other runs wait longer.
constexpr int cancel_wait_ms = 5000;

// Guards test_killer, which a test may replace while a cancel is reading it.
std::mutex killer_mutex;
std::function<bool(int)> test_killer;

// Returns true when the tree is gone. The replacement runs with killer_mutex held, so it must not
// call set_build_tree_killer_for_tests, which takes the same non-recursive mutex. The block ends
// before the real kill, so that one runs without the mutex.
bool kill_launcher_tree(int pid) {
    {
        std::lock_guard lock(killer_mutex);
        if (test_killer) return test_killer(pid);
    }
    return platform::kill_process_tree(pid, cancel_wait_ms);
}

json property(const char* type, const char* description) {
    return {{"type", type}, {"description", description}};
}

// Adds the description to a fresh copy of the plain schema, so the shared form stays free of texts
// that belong to one argument.
json string_array_property(const char* description) {
    json schema = string_array_schema();
    schema["description"] = description;
    return schema;
}

// additionalProperties is false, so an argument that a handler newly reads must also be listed in
// its tool's schema, or a client that validates its calls will refuse to send it. "required" is
// left out because most arguments have defaults; a tool that needs one adds it afterwards.
json input_schema(json properties) {
    return {{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
}

json tool_entry(const char* name, const char* description, json schema) {
    return {{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

// Shared by the build.run, build.package and build.cook entries, as is the toolchain text below,
// so a change of wording shows in all three. The two uat texts serve only package and cook;
// build.run describes its own, shorter platform list.
const char* const project_description = "Path to the .uproject (overrides auto-resolution).";
const char* const skip_check_description = "Skip the host toolchain preflight (Xcode/Metal/MSVC/SDK).";
const char* const uat_platform_description = "Mac | Win64 | Linux | Android | IOS (default host).";
const char* const uat_extra_description = "Extra args passed verbatim to RunUAT.";

}  // namespace build_status_tools_cpp

// Waits while a replacement killer is running, because kill_launcher_tree calls it under this
// mutex.
void set_build_tree_killer_for_tests(std::function<bool(int)> killer) {
    std::lock_guard lock(build_status_tools_cpp::killer_mutex);
    build_status_tools_cpp::test_killer = std::move(killer);
}

// Polling is not read-only: the report finalises a run whose launcher has ended, which writes the
// record and frees its compile lock. A failed build answers as a tool error but still carries the
// full payload; an unknown id gives only a text.
std::string handle_build_status(const json& request) {
    const json id = message_id(request);
    const std::string task_id = json_string_arg(tool_call_arguments(request), "task_id");
    if (task_id.empty()) return tool_error_text(id, "task_id is required.");
    const auto report = build_status_report(task_id);
    if (!report) return tool_error_text(id, "Unknown build task_id: " + task_id);
    return tool_result(id, report->payload, report->is_error);
}

// Holds the records lock from start to end. That mutex is not recursive, so nothing called in here
// may take it again; finalize_build_record, which writes under it, must not be called from this
// function.
std::optional<BuildCancelOutcome> cancel_build_task(const std::string& task_id) {
    // From reading the record to writing "cancelled": a finisher meanwhile would write "failed" over it.
    const auto records = lock_build_records();
    auto record = read_build_record(task_id);
    if (!record) return std::nullopt;
    // Only the launcher the record started is killed: a pid reused since then belongs to someone
    // else, and so does the pid of a run already seen to end.
    const auto pid = static_cast<int>(json_int_or(*record, "pid", 0));
    // A record without a status counts as possibly running, so its launcher is still checked and
    // killed.
    const bool may_run = json_string_arg(*record, "status") == "running" || !record->contains("status");
    // The order of the tests matters: the kill is tried only after the record may still run and
    // launcher_alive has confirmed the process. When either fails there is nothing to kill, and
    // the code goes on to write the record.
    if (may_run && launcher_alive(*record) && !build_status_tools_cpp::kill_launcher_tree(pid)) {
        // The build goes on, so it keeps its record "running" and its compile lock.
        return BuildCancelOutcome{false,
                                  {{"killed", false},
                                   {"status", "running"},
                                   {"task_id", task_id},
                                   {"error", std::string(build_cancel_refused_text)}}};
    }
    (*record)["status"] = "cancelled";
    (*record)["ended"] = unix_time_now();
    // Written before the compile lock is released, so the next build cannot get the lock while
    // this record still reads "running".
    write_build_record(task_id, *record);
    // Only an explicit false skips the release, as for a run that took no compile lock. A missing
    // or non-boolean value counts as holding it, because a lock left behind would block later
    // builds.
    const auto holds_lock = record->find("holds_lock");
    if (holds_lock == record->end() || !holds_lock->is_boolean() || holds_lock->get<bool>()) {
        compile_lock_release(json_string_arg(*record, "uproject"), settings().session_id);
    }
    return BuildCancelOutcome{true, {{"killed", true}, {"status", "cancelled"}, {"task_id", task_id}}};
}

// Two failures look different to the client: an unknown id gives a plain text error, while a
// refused kill gives the structured payload, marked as an error, with status "running". In the
// second case the task id stays valid and the cancel can be tried again.
std::string handle_build_cancel(const json& request) {
    const json id = message_id(request);
    const std::string task_id = json_string_arg(tool_call_arguments(request), "task_id");
    if (task_id.empty()) return tool_error_text(id, "task_id is required.");
    const auto outcome = cancel_build_task(task_id);
    if (!outcome) return tool_error_text(id, "Unknown build task_id: " + task_id);
    return tool_result(id, outcome->payload, !outcome->killed);
}

// The double braces around the item type are needed: {{"type", "string"}} is an object with one
// member, while {"type", "string"} would become an array of two strings.
json string_array_schema() { return {{"type", "array"}, {"items", {{"type", "string"}}}}; }

// The texts and defaults here are what a client goes by, yet nothing ties them to the handlers.
// When handle_build_run changes a default, such as "Development" for an empty configuration, the
// tool description and the property text must be changed by hand as well.
json build_tool_schemas() {
    using namespace build_status_tools_cpp;
    // build.status and build.cancel take the same single argument, so they share one schema.
    // "required" is set here because input_schema does not write it; both handlers still check for
    // an empty task_id themselves, since a client may ignore the schema.
    const json task_schema = [] {
        json schema = input_schema({{"task_id", property("string", "task_id from build.run.")}});
        schema["required"] = json::array({"task_id"});
        return schema;
    }();
    return json::array({
        tool_entry(
            "build.run",
            "[build.* -- proxy-run compile] Compile the project's C++ via UnrealBuildTool (the engine "
            "Build.sh/Build.bat), working whether or not the editor is running, on Windows/Mac/Linux. PREFER THIS over "
            "calling Build.sh/Build.bat directly. Acquires the shared project compile lock so two builds never run at "
            "once (a 2nd caller is told to retry in N sec). Async: returns a task_id immediately -- poll build.status. "
            "Optional: target (default <Project>Editor), platform (default host), configuration (default Development), "
            "clean, extra_args[] (passed through verbatim), project (.uproject override). Runs a host toolchain "
            "preflight first (Xcode range/license, MSVC, Windows SDK): a broken toolchain is refused with status "
            "toolchain_blocked + fixes (safe ones auto-start); skip_toolchain_check:true bypasses.",
            input_schema({
                {"target", property("string", "UBT target (default <Project>Editor).")},
                {"platform", property("string", "Mac | Win64 | Linux (default host).")},
                {"configuration", property("string", "Development (default) | DebugGame | Shipping | ...")},
                {"clean", property("boolean", "Clean before building.")},
                {"extra_args", string_array_property("Extra args passed verbatim to the build script.")},
                {"project", property("string", project_description)},
                {"skip_toolchain_check", property("boolean", skip_check_description)},
            })),
        tool_entry("build.status",
                   "[build.*] Poll a build started by build.run. Returns status (running|succeeded|failed), exit_code, "
                   "duration_sec, and the tail of the build log. A failed build caused by the toolchain (SDK out of "
                   "range, missing Metal/MSVC) carries toolchain_diagnosis with the fix. Param: task_id.",
                   task_schema),
        tool_entry("build.cancel",
                   "[build.*] Cancel a running build: kills the build process and frees the compile lock. Param: "
                   "task_id.",
                   task_schema),
        tool_entry(
            "build.package",
            "[build.* -- proxy-run package] Package the project via UAT BuildCookRun (-build -cook -stage -package "
            "-archive, plus -pak/-iostore/-compressed per the project's packaging settings like the editor's Package; "
            "echoed as packaging), working whether or not the editor is running, on Windows/Mac/Linux -- unlike "
            "editor.package_project it needs no live editor and is cancellable. Holds the shared compile lock (it "
            "builds the game target). Async: returns a task_id -- poll build.status, cancel build.cancel. Can run tens "
            "of minutes. Optional: platform (default host; Win64/Mac/Linux/Android/IOS), configuration (Development "
            "default, -clientconfig), output_dir (default <Project>/Saved/Packaged, -archivedirectory, UAT adds the "
            "platform folder; refused inside the stage dir Saved/StagedBuilds), skip_cook_if_possible (-iterate), "
            "extra_args[] (verbatim), project (.uproject override), skip_toolchain_check (bypass the toolchain "
            "preflight). With a live editor on the project, -skipbuildeditor is added (Live Coding blocks the editor "
            "target; echoed as skip_build_editor).",
            input_schema({
                {"platform", property("string", uat_platform_description)},
                {"configuration",
                 property("string", "Development (default) | Shipping | Test | DebugGame -> -clientconfig.")},
                {"output_dir", property("string", "Archive dir (default <Project>/Saved/Packaged; UAT adds the platform "
                                                  "folder). Must not be inside the stage dir Saved/StagedBuilds.")},
                {"skip_cook_if_possible",
                 property("boolean", "Pass -iterate to skip cook when content is unchanged.")},
                {"extra_args", string_array_property(uat_extra_description)},
                {"project", property("string", project_description)},
                {"skip_toolchain_check", property("boolean", skip_check_description)},
            })),
        tool_entry(
            "build.cook",
            "[build.* -- proxy-run cook] Cook content via UAT BuildCookRun (-cook -skipbuild), working whether or not "
            "the editor is running. Does NOT compile, so it takes no compile lock -- avoid running it during a build. "
            "Async: returns a task_id -- poll build.status, cancel build.cancel. Optional: platform (default host), "
            "map_filter[] (/Game/... paths, -map=A+B), extra_args[] (verbatim), project (.uproject override), "
            "skip_toolchain_check (bypass the toolchain preflight).",
            input_schema({
                {"platform", property("string", uat_platform_description)},
                {"map_filter",
                 string_array_property("Maps to cook (/Game/... paths); default all -> -map=A+B.")},
                {"extra_args", string_array_property(uat_extra_description)},
                {"project", property("string", project_description)},
                {"skip_toolchain_check", property("boolean", skip_check_description)},
            })),
    });
}

}  // namespace dravik_proxy
