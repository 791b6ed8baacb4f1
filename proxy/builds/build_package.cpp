// build.package and build.cook: the Automation Tool's BuildCookRun as a background run, with the
// project's packaging settings applied. A package holds the compile lock; a cook does not.
#include <filesystem>
#include <set>

#include "builds/build_launch.h"
#include "builds/build_lock_renewal.h"
#include "builds/build_records.h"
#include "builds/build_reports.h"
#include "builds/build_tools.h"
#include "builds/compile_lock.h"
#include "builds/packaging_settings.h"
#include "builds/toolchain_gates.h"
#include "platform/platform.h"
#include "src/paths.h"
#include "src/replies.h"
#include "src/settings.h"
#include "src/text_utils.h"

namespace dravik_proxy {
namespace build_package_cpp {

const char* const loose_layout_warning =
    "UsePakFile and bUseIoStore are off in the packaging settings, so this is a loose/Zen streaming layout, not a "
    "self-contained build (UE 5.8's Zen archive references the local zenserver). Pass extra_args [\"-pak\",\"-iostore\"] "
    "for a shippable build.";

// Builds the value of -map: the maps "A" and "B" become "A+B".
std::string join_maps(const std::vector<std::string>& maps) {
    std::string joined;
    for (const auto& map : maps) joined += (joined.empty() ? "" : "+") + map;
    return joined;
}

}  // namespace build_package_cpp

// Serves both tools: "package" takes the packaging branches, and any other kind takes the cook
// branches. The argument, path and toolchain refusals all come before the compile lock is
// acquired, so those returns have nothing to release. After that point, a path that starts no
// process has to give the lock back.
std::string handle_build_package(const json& request, const std::string& kind) {
    const json id = message_id(request);
    const json arguments = tool_call_arguments(request);
    const bool package = kind == "package";
    const std::string action = "build." + kind;
    if (const std::string refusal = windows_host_refusal(action); !refusal.empty()) return tool_error_text(id, refusal);

    std::string error;
    const auto inputs = resolve_build_inputs(arguments, engine_script::run_uat, error);
    if (!inputs) return tool_error_text(id, error);
    const std::string& project = inputs->project;
    const std::string& root = inputs->engine_root;
    std::string platform = json_string_arg(arguments, "platform");
    if (platform.empty()) platform = host_platform();
    bool bad_member = false;
    const auto extra_args = string_array_argument(arguments, "extra_args", bad_member);
    if (bad_member) return tool_error_text(id, "extra_args must be an array of strings.");

    std::vector<std::string> command = {"BuildCookRun", "-project=" + project, "-noP4", "-platform=" + platform,
                                        "-utf8output"};
    // Empty when no editor is known for the project. A value matters twice: it can add
    // -skipbuildeditor to a package, and it adds the note to the reply.
    const auto editor = editor_pid_for_project(project);
    std::string configuration;
    std::string archive_dir;
    json settings_used;
    bool skip_build_editor = false;
    json warnings = json::array();
    std::vector<std::string> map_filter;
    if (package) {
        configuration = json_string_arg(arguments, "configuration");
        if (configuration.empty()) configuration = "Development";
        archive_dir = json_string_arg(arguments, "output_dir");
        // For C:/Game/Game.uproject the default is C:/Game/Saved/Packaged.
        if (archive_dir.empty()) archive_dir = path_to_utf8(path_from_utf8(project).parent_path() / "Saved" / "Packaged");
        // Made absolute before the staging comparison, so a relative output_dir is judged by the
        // place it really names.
        archive_dir = absolute_path_text(archive_dir);
        const std::string staging = staged_builds_dir(project, extra_args);
        if (path_within(archive_dir, staging)) {
            return tool_error_text(id, "output_dir " + archive_dir + " is inside the staging directory " + staging +
                                           ". UAT would archive the staged files onto themselves and delete them on "
                                           "retry. Pick another output_dir (default <Project>/Saved/Packaged).");
        }
    } else {
        // The flag can be reused because a bad extra_args has already returned, so it is still
        // false here.
        map_filter = string_array_argument(arguments, "map_filter", bad_member);
        if (bad_member) return tool_error_text(id, "map_filter must be an array of strings.");
    }
    // Runs after defaults and absolute paths are filled in, so the texts checked are the ones that
    // reach the batch file. One list serves both kinds: a cook leaves configuration and output_dir
    // empty, a package leaves map_filter empty, and empty values pass.
    if (std::string refusal = cmd_metacharacter_refusal({
            {"project", {project}},
            {"platform", {platform}},
            {"configuration", {configuration}},
            {"output_dir", {archive_dir}},
            {"map_filter", map_filter},
            {"extra_args", extra_args}});
        !refusal.empty()) {
        return tool_error_text(id, refusal);
    }

    if (package) {
        std::error_code ignored;
        std::filesystem::create_directories(path_from_utf8(archive_dir), ignored);
        command.insert(command.end(), {"-clientconfig=" + configuration, "-cook", "-build", "-stage", "-package",
                                       "-archive", "-archivedirectory=" + archive_dir});
        if (bool_argument(arguments, "skip_cook_if_possible")) command.push_back("-iterate");
        settings_used = packaging_settings(root, project);
        // Holds the caller's switches in lower case, so "-Pak" counts as "-pak" and is not added
        // twice. Whole arguments are compared, so a switch with "=value" attached is not
        // recognised as the bare one.
        std::set<std::string> given;
        for (const auto& argument : extra_args) given.insert(to_lower_ascii(argument));
        // IoStore and compression are considered only when pak is on. With pak and iostore on and
        // "-iostore" already in extra_args, only "-pak" is added. With pak off nothing is added,
        // and the warning is given unless the caller passed -pak or -iostore.
        if (settings_used["pak"] == true) {
            if (!given.count("-pak")) command.push_back("-pak");
            if (settings_used["iostore"] == true && !given.count("-iostore")) command.push_back("-iostore");
            if (settings_used["compressed"] == true && !given.count("-compressed")) command.push_back("-compressed");
        } else if (!given.count("-pak") && !given.count("-iostore")) {
            warnings.push_back(build_package_cpp::loose_layout_warning);
        }
        // A running editor has its own binaries loaded, and Windows does not let a build overwrite
        // them. skip_build_editor becomes true only when the switch is added here, not when the
        // caller supplied it.
        if (editor && !given.count("-skipbuildeditor") && !given.count("-nocompileeditor")) {
            command.push_back("-skipbuildeditor");
            skip_build_editor = true;
        }
    } else {
        // A cook compiles nothing with these switches, which is why it runs without the compile
        // lock.
        command.insert(command.end(), {"-cook", "-skipbuild", "-nocompileeditor"});
        if (!map_filter.empty()) command.push_back("-map=" + build_package_cpp::join_maps(map_filter));
    }
    // The caller's switches go last and unchanged, after everything derived from the settings.
    command.insert(command.end(), extra_args.begin(), extra_args.end());

    // Checked before the lock is acquired, so a blocked toolchain does not keep other builds
    // waiting. A cook uses the "package" checks too.
    const auto preflight = toolchain_preflight_for_platform("package", root, platform);
    if (toolchain_blocks(preflight, bool_argument(arguments, "skip_toolchain_check"))) {
        return toolchain_gate_reply(id, action, *preflight);
    }

    const std::string& session = settings().session_id;
    if (package) {
        // The launcher does not exist yet, so the lock is first held under the proxy's own pid;
        // once the launcher has started, its pid replaces this one.
        const CompileLockDecision decision = compile_lock_acquire(project, session, "proxy", action,
                                                                  settings().compile_lock_ttl_s, platform::current_pid());
        if (!decision.acquired) return tool_error_text(id, compile_lock_busy_text(decision));
    }
    const launched_build build = launch_build(inputs->script, command, "Failed to launch UAT.");
    if (!build.error.empty()) {
        // No run exists that could release the lock when it ends, so it has to be freed here.
        if (package) compile_lock_release(project, session);
        return tool_error_text(id, build.error);
    }
    if (package) compile_lock_set_holder_pid(project, session, build.pid);

    // The action is stored both as kind and as target, and is_compile_build_record falls back to
    // the target when a record has no kind. Passing `package` as holds_lock keeps the end of a
    // cook from releasing a lock it never took.
    json record = started_build_record(build, action, project, action, platform, configuration, package, preflight);
    json payload = {
        {"task_id", build.task_id}, {"status", "running"},     {"pid", build.pid},
        {"kind", action},           {"platform", platform},    {"configuration", configuration},
        {"log", build.log},         {"hint", "Poll build.status with this task_id every few seconds; cancel with build.cancel."},
    };
    if (package) {
        record["output_dir"] = archive_dir;
        record["packaging"] = settings_used;
        record["skip_build_editor"] = skip_build_editor;
        payload["output_dir"] = archive_dir;
        payload["packaging"] = settings_used;
        payload["skip_build_editor"] = skip_build_editor;
    }
    // Written before the reply is built, so a client that polls at once with the task id can find
    // the record.
    write_build_record(build.task_id, record);
    if (package) keep_build_lock_renewed(record);
    if (!warnings.empty()) payload["warnings"] = warnings;
    attach_preflight_issues(payload, preflight);
    if (editor) {
        payload["note"] = "Editor pid " + std::to_string(*editor) +
                          " is running this project; UAT runs as a separate process (supported) but may contend for "
                          "the DDC.";
    }
    return started_build_reply(request, build.task_id, payload);
}

}  // namespace dravik_proxy
