// build.run: compiles the project through the engine's Build.bat as a background run under the
// project's compile lock, and answers at once with the task id.
#include "builds/build_tools.h"


#include "builds/build_launch.h"
#include "builds/build_lock_renewal.h"
#include "builds/build_records.h"
#include "builds/build_reports.h"
#include "builds/compile_lock.h"
#include "builds/packaging_settings.h"
#include "builds/toolchain_gates.h"
#include "platform/platform.h"
#include "src/paths.h"
#include "src/replies.h"
#include "src/settings.h"
#include "src/text_utils.h"

namespace dravik_proxy {

// Refusals come first, while there is nothing to undo: host, inputs, arguments, toolchain. Only
// then is the compile lock taken and the launcher started, so the launch failure is the one error
// path that must give the lock back.
std::string handle_build_run(const json& request) {
    const json id = message_id(request);
    const json arguments = tool_call_arguments(request);
    if (const std::string refusal = windows_host_refusal("build.run"); !refusal.empty()) return tool_error_text(id, refusal);
    std::string error;
    const auto inputs = resolve_build_inputs(arguments, engine_script::build_bat, error);
    if (!inputs) return tool_error_text(id, error);
    const std::string& project = inputs->project;
    const std::string& root = inputs->engine_root;

    std::string target = json_string_arg(arguments, "target");
    // For Demo.uproject the default target is "DemoEditor".
    if (target.empty()) target = path_stem_text(project) + "Editor";
    std::string platform = json_string_arg(arguments, "platform");
    if (platform.empty()) platform = host_platform();
    std::string configuration = json_string_arg(arguments, "configuration");
    if (configuration.empty()) configuration = "Development";
    const bool clean = bool_argument(arguments, "clean");
    const bool skip_toolchain_check = bool_argument(arguments, "skip_toolchain_check");
    bool bad_member = false;
    const auto extra_args = string_array_argument(arguments, "extra_args", bad_member);
    if (bad_member) return tool_error_text(id, "extra_args must be an array of strings.");
    // These values end up on a command line in a batch file, where cmd would interpret its special
    // characters. A new argument that reaches the script belongs in this list too.
    if (std::string refusal = cmd_metacharacter_refusal({
            {"project", {project}},
            {"target", {target}},
            {"platform", {platform}},
            {"configuration", {configuration}},
            {"extra_args", extra_args}});
        !refusal.empty()) {
        return tool_error_text(id, refusal);
    }

    // Runs even with skip_toolchain_check, which only affects the blocking decision; the issues
    // found still go into the record and the reply.
    const auto preflight = toolchain_preflight_for_platform("build", root, platform);
    if (toolchain_blocks(preflight, skip_toolchain_check)) {
        return toolchain_gate_reply(id, "build.run", *preflight);
    }

    const std::string& session = settings().session_id;
    // Taken before the launch, so two callers cannot both start a compile. The launcher has no pid
    // yet, so the proxy's own stands in.
    const CompileLockDecision decision = compile_lock_acquire(project, session, "proxy", "build.run",
                                                              settings().compile_lock_ttl_s, platform::current_pid());
    if (!decision.acquired) return tool_error_text(id, compile_lock_busy_text(decision));

    // Order matters: target, platform and configuration are positional, and the caller's extra
    // arguments come last.
    std::vector<std::string> script_arguments = {target, platform, configuration, "-project=" + project, "-waitmutex"};
    if (clean) script_arguments.push_back("-clean");
    script_arguments.insert(script_arguments.end(), extra_args.begin(), extra_args.end());
    const launched_build build = launch_build(inputs->script, script_arguments, "Failed to launch build.");
    if (!build.error.empty()) {
        // No build exists that could release the lock at its end, so it must be released here.
        compile_lock_release(project, session);
        return tool_error_text(id, build.error);
    }
    // From here the lock names the launcher instead of the proxy, because the build is what
    // occupies the project.
    compile_lock_set_holder_pid(project, session, build.pid);
    const json record =
        started_build_record(build, "build.run", project, target, platform, configuration, true, preflight);
    // Written before the reply, since the client's first poll looks the task id up in this record.
    write_build_record(build.task_id, record);
    // The lock was acquired with a limited lifetime, which a long compile can outlast.
    keep_build_lock_renewed(record);

    json payload = {
        {"task_id", build.task_id}, {"status", "running"},
        {"pid", build.pid},         {"target", target},
        {"platform", platform},     {"configuration", configuration},
        {"log", build.log},         {"hint", "Poll build.status with this task_id every few seconds."},
    };
    attach_preflight_issues(payload, preflight);
    // A running editor does not stop the launch; the client is only warned.
    if (const auto editor = editor_pid_for_project(project)) {
        payload["warning"] = "Editor pid " + std::to_string(*editor) + " is running this project -- a full rebuild of " +
                             target + " will FAIL while it locks the binaries. Close it, or use editor.trigger_build "
                             "(Live Coding).";
    }
    return started_build_reply(request, build.task_id, payload);
}

}  // namespace dravik_proxy
