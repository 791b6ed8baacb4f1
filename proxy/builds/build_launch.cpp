/*
 * Turns the arguments of a build call into a detached process and the JSON that describes it. A
 * caller reads and checks its inputs here first, with refusals handed back as text, then gives an
 * engine script and its arguments to launch_build. That step names a log, an exit-code file and a
 * batch file after one new task id, and its result feeds started_build_record and the final reply.
 * Nothing here takes or frees the compile lock, so the caller must acquire it before the launch
 * and release it when the launch fails.
 */
#include "builds/build_launch.h"

#include <filesystem>

#include "builds/build_records.h"
#include "builds/build_reports.h"
#include "builds/compile_lock.h"
#include "builds/launcher_process.h"
#include "builds/packaging_settings.h"
#include "builds/toolchain_gates.h"
#include "platform/platform.h"
#include "platform/process_helpers.h"
#include "src/paths.h"
#include "src/replies.h"
#include "src/request_validation.h"
#include "src/routing.h"
#include "src/settings.h"
#include "src/text_utils.h"
#include "src/time_utils.h"

namespace dravik_proxy {

bool bool_argument(const json& arguments, const char* key) {
    const auto member = arguments.find(key);
    // The type test comes before get<bool>(), which throws on other types; the string "true" and
    // the number 1 therefore count as false.
    return member != arguments.end() && member->is_boolean() && member->get<bool>();
}

std::optional<build_inputs> resolve_build_inputs(const json& arguments, engine_script which, std::string& error) {
    build_inputs inputs;
    inputs.project = json_string_arg(arguments, "project");
    if (inputs.project.empty()) inputs.project = project_uproject_path();
    if (inputs.project.empty()) {
        error = "No project known. Open the editor once so the proxy learns it, set DRAVIK_UPROJECT, or pass "
                "project=<path-to-.uproject>.";
        return std::nullopt;
    }
    inputs.project = absolute_path_text(inputs.project);
    std::error_code ec;
    // The error_code overload reports an unreadable path as "not a regular file", so it ends in
    // the refusal below and not in an exception.
    if (!std::filesystem::is_regular_file(path_from_utf8(inputs.project), ec)) {
        error = "uproject not found: " + inputs.project;
        return std::nullopt;
    }
    inputs.engine_root = engine_root();
    if (inputs.engine_root.empty()) {
        error = "Engine root unknown. Open the editor once (the proxy learns it from the running editor) or set "
                "UE_ROOT / DRAVIK_UE_ROOT.";
        return std::nullopt;
    }
    // Any value other than run_uat selects Build.bat; the same flag also picks the wording of the
    // error.
    const bool uat = which == engine_script::run_uat;
    inputs.script = uat ? runuat_path(inputs.engine_root) : build_bat_path(inputs.engine_root);
    if (!std::filesystem::is_regular_file(path_from_utf8(inputs.script), ec)) {
        error = (uat ? "RunUAT not found: " : "Build script not found: ") + inputs.script + " -- check UE_ROOT.";
        return std::nullopt;
    }
    return inputs;
}

std::string windows_host_refusal(const std::string& tool) {
    // An empty string means the tool may go on.
    if (platform::windows_host()) return {};
    return tool + " needs a Windows host: the proxy compiles, cooks and packages through the engine's Windows build "
                  "scripts (Build.bat, RunUAT.bat) and the Visual Studio toolchain, and this host is not Windows. Run "
                  "the proxy on the Windows machine that has the engine, or build there. Nothing was started.";
}

// bad_member is set to true but never reset, so the caller must start it at false. A bad member
// also discards the values already read: ["-a", 3] gives an empty list and the flag.
std::vector<std::string> string_array_argument(const json& arguments, const char* key, bool& bad_member) {
    std::vector<std::string> values;
    const auto member = arguments.find(key);
    // A value of the wrong type, such as a plain string, is treated as absent and raises no flag.
    if (member == arguments.end() || !member->is_array()) return values;
    for (const auto& element : *member) {
        if (!element.is_string()) {
            bad_member = true;
            return {};
        }
        values.push_back(element.get<std::string>());
    }
    return values;
}

bool has_cmd_metacharacter(const std::string& text) {
    // write_launcher_script puts each argument between quotes without escaping: a quote would end
    // the argument early, and cmd expands % even inside quotes.
    return text.find_first_of("\"&|<>^%\r\n") != std::string::npos;
}

std::string cmd_metacharacter_refusal(std::initializer_list<named_argument_values> arguments) {
    // Arguments are checked in the order listed, and the message names the argument without
    // echoing its value. Empty values pass, so a caller may list arguments that do not apply to
    // its run.
    for (const auto& [name, values] : arguments) {
        for (const auto& value : values) {
            if (has_cmd_metacharacter(value)) {
                return std::string(name) + " must not contain \" & | < > ^ % or a line break: the build runs through a "
                                           "cmd launcher script, which would interpret them.";
            }
        }
    }
    return {};
}

bool toolchain_blocks(const std::optional<json>& preflight, bool skip_toolchain_check) {
    // Only an explicit "ok": false blocks. A missing preflight, or one whose "ok" is absent or not
    // a boolean, lets the run start.
    if (!preflight || !preflight->is_object() || skip_toolchain_check) return false;
    const auto ok = preflight->find("ok");
    return ok != preflight->end() && ok->is_boolean() && !ok->get<bool>();
}

std::string compile_lock_busy_text(const CompileLockDecision& decision) {
    return "A compile is already in progress (held by " + decision.holder_kind + " pid " +
           std::to_string(decision.holder_pid) + ", action " + decision.action + "). please retry in " +
           std::to_string(decision.retry_after_s) + " sec.";
}

// Success is an empty `error`; pid stays 0 otherwise. The paths are filled in before the first
// step that can fail, so a failed result still names its files.
launched_build launch_build(const std::string& script, const std::vector<std::string>& script_arguments,
                            const std::string& start_failure) {
    launched_build build;
    std::error_code ignored;
    // A failure here is not reported on its own: without the folder, writing the launcher script
    // below fails and gives the error.
    std::filesystem::create_directories(instances_dir(), ignored);
    build.task_id = new_build_task_id();
    build.log = build_companion_path(build.task_id, ".log");
    build.rc = build_companion_path(build.task_id, ".rc");
    build.bat = build_companion_path(build.task_id, ".bat");
    if (!write_launcher_script(build.bat, script, script_arguments, build.rc)) {
        build.error = "Cannot write launcher script: " + build.bat;
        return build;
    }
    // cmd /c stays until the batch file has finished, so the end of this pid marks the end of the
    // whole run, including the line that writes the exit code.
    const platform::SpawnResult started = platform::spawn_detached("cmd", {"/c", build.bat}, build.log);
    if (!started.ok) {
        build.error = start_failure;
        return build;
    }
    build.pid = started.pid;
    return build;
}

// holds_lock is stored because finalize_build_record reads it later to decide whether the end of
// the run must release the compile lock.
json started_build_record(const launched_build& build, const std::string& kind, const std::string& project,
                          const std::string& target, const std::string& platform, const std::string& configuration,
                          bool holds_lock, const std::optional<json>& preflight) {
    json record = {
        {"task_id", build.task_id},
        {"kind", kind},
        {"pid", build.pid},
        {"status", "running"},
        {"log", build.log},
        {"rc", build.rc},
        {"uproject", project},
        {"target", target},
        {"platform", platform},
        {"configuration", configuration},
        {"started", unix_time_now()},
        {"session", settings().session_id},
        {"holds_lock", holds_lock},
    };
    // launcher_alive is later given only the record, so whatever it needs to recognise this
    // launcher has to be stored here.
    record_launcher_identity(record, build.pid);
    if (const std::string note = toolchain_override_note(preflight); !note.empty()) record["toolchain_override"] = note;
    return record;
}

std::string started_build_reply(const json& request, const std::string& task_id, const json& payload) {
    const json id = message_id(request);
    if (client_declares_tasks(request)) return build_task_created_reply(id, task_id, payload);
    return tool_result(id, payload, false);
}

}  // namespace dravik_proxy
