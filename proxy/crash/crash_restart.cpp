/*
 * Replaces a crashed editor with a fresh one on the same project, as one straight run of gates and
 * steps. Host, paths, crash record, restart permission, crash origin and last build are checked
 * before any process is touched. Then the recorded process is identified and, if it is still the
 * crashed editor, ended; the toolchain is checked, the new editor is spawned and its health is
 * polled. One restart_reply travels through the whole run and collects what has been done so far,
 * so a refusal late in the run still reports the earlier steps.
 */
#include "crash/crash_restart.h"

#include "builds/build_records.h"
#include "builds/toolchain_preflight.h"
#include "crash/crash_dump.h"
#include "crash/crash_tools.h"
#include "platform/platform.h"
#include "platform/process_helpers.h"
#include "src/clock.h"
#include "src/health.h"
#include "src/paths.h"
#include "src/process_info.h"
#include "src/replies.h"
#include "src/routing.h"
#include "builds/toolchain_gates.h"
#include "src/tool_call.h"

namespace dravik_proxy {
namespace crash_restart_steps {

constexpr double ready_wait_s = 120;
constexpr double pie_stop_deadline_s = 5;
constexpr std::int32_t terminate_wait_ms = 5000;
// Process start times are read to the host's tick, file times to the file system's: a second apart
// at worst.
constexpr double start_time_slack_s = 2;

// The four default members make a refusal carry the same basic keys as a finished restart.
// refuse() adds to result and does not reset it: a refusal after the kill still shows
// killed_old_pid and stopped_pie.
struct restart_reply {
    json id;
    json result = {{"restarting", false}, {"killed_old_pid", nullptr}, {"new_pid", nullptr}, {"ready", false}};

    std::string refuse(const std::string& reason) {
        result["refused"] = true;
        result["reason"] = reason;
        return tool_result(id, result, true);
    }
};

// Probes about once a second for up to 120 seconds. The deadline is tested before the probe, so a
// probe begun just in time may finish after it and still count. False means only that no healthy
// answer came in time, not that the spawn failed.
bool wait_for_ready() {
    const double deadline = steady_seconds() + ready_wait_s;
    while (true) {
        if (steady_seconds() >= deadline) return false;
        if (probe_editor_health()) return true;
        steady_sleep(1.0);
    }
}

// Absent counts as allowed; any other value than true is a "no".
bool restart_allowed(const json& record) {
    if (!record.is_object() || !record.contains("allow_restart_on_crash")) return true;
    const json& allowed = record["allow_restart_on_crash"];
    return allowed.is_boolean() && allowed.get<bool>();
}

std::optional<int> old_editor_pid(const json& record) {
    if (!record.is_object() || !record.contains("editor_pid")) return std::nullopt;
    const json& pid = record["editor_pid"];
    if (!pid.is_number_integer()) return std::nullopt;
    const std::int64_t value = pid.get<std::int64_t>();
    // The range is checked on the 64-bit value, before the cast: 4294967297 could otherwise shrink
    // to pid 1. Without a usable pid the caller skips the kill and goes on to the launch.
    if (value <= 0 || value > INT32_MAX) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace crash_restart_steps

old_editor_identity identify_old_editor(int pid, const std::string& editor_exe, std::optional<double> dump_mtime) {
    const std::string image = process_image_path(pid);
    // A differing path settles the matter even when the start time or the dump time is unknown, so
    // this test comes before the unverifiable one.
    if (!image.empty() && normalize_path_key(image) != normalize_path_key(editor_exe)) {
        return old_editor_identity::other_program;
    }
    const auto started = platform::process_start_unix_seconds(pid);
    if (image.empty() || !started || !dump_mtime) return old_editor_identity::unverifiable;
    // With a dump written at 1000, a process started at 1001.5 still passes as the crashed editor,
    // while one started at 1002.5 does not.
    if (*started > *dump_mtime + crash_restart_steps::start_time_slack_s) return old_editor_identity::started_after_dump;
    return old_editor_identity::crashed_editor;
}

bool stop_pie_if_active(double deadline_s) {
    // A missing or non-boolean "active" counts as not active.
    const auto active = [](const json& answer) {
        const auto member = answer.find("active");
        return member != answer.end() && member->is_boolean() && member->get<bool>();
    };
    const auto first = call_editor_action("is_pie_active", 3.0);
    if (!first || !active(*first)) return false;
    if (!call_editor_action("stop_play", 3.0)) return false;
    const double end = steady_seconds() + deadline_s;
    double reading = steady_seconds();
    while (end > reading) {
        // Sleeps out what is left of a quarter second since the last reading. The loop compares
        // that reading with the end time, so one last sleep and poll may run past the deadline.
        steady_sleep(reading + 0.25 - steady_seconds());
        const auto poll = call_editor_action("is_pie_active", 2.0);
        // An editor that stops answering was not seen to end its run, so this is reported as
        // false.
        if (!poll) return false;
        if (!active(*poll)) return true;
        reading = steady_seconds();
    }
    log_line("PIE did not tear down before the deadline \xE2\x80\x94 terminating anyway.");
    return false;
}

std::string handle_crash_restart_editor(const json& request) {
    using namespace crash_restart_steps;
    restart_reply reply{message_id(request)};
    const auto force_flag = crash_tool_flag(request, "force");
    // A "force" of the wrong type is an error and is not taken as false, so the caller learns that
    // the override was not understood.
    if (!force_flag) return tool_error_text(reply.id, "crash.restart_editor: 'force' must be true or false.");
    const bool force = *force_flag;
    // Checked before anything is stopped: past this point the old editor may be gone.
    if (!platform::windows_host()) {
        return reply.refuse(
            "crash.restart_editor needs a Windows host: it starts the engine's Windows editor after checking the Windows "
            "toolchain, and this host is not Windows. Nothing was stopped; restart the editor on its own machine.");
    }

    const std::string exe = editor_exe_path();
    const std::string project = project_uproject_path();
    if (exe.empty() || project.empty()) {
        return reply.refuse(
            "Engine exe / uproject unknown \xE2\x80\x94 the proxy auto-discovers them from a live editor, but none has "
            "been seen this session. Open the editor once (so the proxy can learn its path), or set DRAVIK_UE_EXE / "
            "DRAVIK_UPROJECT, then retry.");
    }

    // The time is read before the record. If a new dump lands between the two reads, the record is
    // paired with the older time, which makes identify_old_editor more likely to refuse, never
    // more likely to kill.
    const auto dump_mtime = crash_dump_mtime();
    const auto record = load_crash_record();
    if (!record) {
        return reply.refuse(
            "No crash recorded (live_crash.json missing). Use editor.restart for a normal restart when the editor is "
            "alive.");
    }
    // Force is not consulted here: the project setting holds even when the user asks for an
    // override.
    if (!restart_allowed(*record)) return reply.refuse("Allow Restart On Crash is disabled in project settings.");

    // The fallback "unknown" is not "game", so it needs force like the other origins.
    const std::string origin = record_text(*record, "crash_origin", "unknown");
    if (origin != "game" && !force) {
        return reply.refuse("Crash origin is '" + origin +
                            "' (only 'game' restarts automatically). Pause and report to the user \xE2\x80\x94 "
                            "restarting will not help and may mask the bug. Pass force:true to override after "
                            "explicit user request.");
    }
    if (origin == "game" && !force) {
        if (const auto refusal = restart_build_gate_refusal(project)) return reply.refuse(*refusal);
    }

    // When the recorded process is already gone, the switch is skipped and killed_old_pid stays
    // null. The refusals inside the switch do not look at force, so it cannot get an unidentified
    // process killed.
    if (const auto pid = old_editor_pid(*record); pid && process_alive(*pid)) {
        switch (identify_old_editor(*pid, exe, dump_mtime)) {
            case old_editor_identity::other_program:
                log_line("Editor pid " + std::to_string(*pid) + " of the crash dump now runs another program; left alone.");
                break;
            case old_editor_identity::started_after_dump:
                return reply.refuse("The process with pid " + std::to_string(*pid) +
                                    " started after live_crash.json was written, so it is not the editor that crashed; "
                                    "nothing was killed. Use editor.restart for a normal restart when the editor is "
                                    "alive.");
            case old_editor_identity::unverifiable:
                return reply.refuse("Cannot confirm that pid " + std::to_string(*pid) +
                                    " is the editor that crashed (its program path or start time cannot be read); "
                                    "nothing was killed.");
            case old_editor_identity::crashed_editor:
                // PIE is stopped first because a play world that lives on into the editor's exit
                // can crash it again. The outcome is only reported; termination follows either
                // way.
                reply.result["stopped_pie"] = stop_pie_if_active(pie_stop_deadline_s);
                // A new editor is started only once the old one is confirmed ended, so that two do
                // not hold the same project.
                if (!platform::terminate_process_wait(*pid, terminate_wait_ms)) {
                    return reply.refuse("Failed to terminate existing editor pid " + std::to_string(*pid) + ".");
                }
                reply.result["killed_old_pid"] = *pid;
                break;
        }
    }

    const auto toolchain = toolchain_preflight_for_platform("launch", engine_root(), "Win64");
    // Only an explicit ok:false blocks the launch. No preflight result, a result that is no
    // object, or one without "ok" lets it go on, which also means that *toolchain holds a value in
    // the branch below.
    const bool toolchain_ok =
        !toolchain || !toolchain->is_object() || !toolchain->contains("ok") || (*toolchain)["ok"] != false;
    if (!toolchain_ok && !force) {
        reply.result["toolchain"] = *toolchain;
        return reply.refuse("The editor would fail to start.\n" +
                            toolchain_diagnosis_text(json{{"preflight", *toolchain},
                                                          {"summary", toolchain_summary_line(*toolchain, json::array())}}) +
                            "\nRetry once auto-fixes finish / the user ran the listed commands (force:true skips this "
                            "check).");
    }

    const platform::SpawnResult spawned = platform::spawn_detached(exe, {project}, "");
    if (!spawned.ok) return reply.refuse("Failed to spawn '" + exe + "'.");
    reply.result["restarting"] = true;
    reply.result["new_pid"] = spawned.pid;

    const bool ready = wait_for_ready();
    reply.result["ready"] = ready;
    reply.result["refused"] = false;
    reply.result["reason"] = nullptr;
    // A slow or stuck start is not a refusal: the process exists and its pid is in the reply, so
    // the call still ends as a success with ready:false, plus a diagnosis when there is one.
    if (!ready) {
        if (const auto diagnosis = toolchain_launch_diagnosis()) reply.result["toolchain_diagnosis"] = *diagnosis;
    }
    return tool_result(reply.id, reply.result, false);
}

}  // namespace dravik_proxy
