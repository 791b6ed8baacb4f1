/*
 * Describes the two crash tools to the client as JSON and reads their boolean arguments out of a
 * request. The descriptions are what a calling model goes by, so they have to change together with
 * the gates in handle_crash_restart_editor, which takes its "force" through crash_tool_flag.
 */
#include "crash/crash_tools.h"

namespace dravik_proxy {

json crash_tool_schemas() {
    const json get_dump = {
        {"name", "crash.get_dump"},
        {"description",
         "[crash.* \xE2\x80\x94 post-crash triage only] Read the in-process crash dump the Dravik plugin wrote to "
         "<ProjectDir>/Saved/Tessaron/Crashes/live_crash.json at the moment of a fatal error. Returns stack_text, "
         "error_message, recent_log, crash_origin (game|dravik_plugin|engine|third_party|unknown), editor_pid, and "
         "allow_restart_on_crash. Pause and report to the user unless crash_origin is exactly 'game' \xE2\x80\x94 a "
         "non-game origin means the bug is outside our project source and restarting will not help. READ "
         "has_fresh_dump FIRST: has_dump only means a dump FILE exists, which is true forever after any past crash; "
         "has_fresh_dump (with age_hours) is what tells you a crash actually just happened. A dump over 24h old is "
         "never announced automatically. Pass compact:true for a ~1KB summary instead of the full ~16KB stack + XML. "
         "If known_issue is non-empty the crash is already diagnosed and written up: report that one line and stop "
         "\xE2\x80\x94 do not read the stack, and do not restart."},
        {"inputSchema",
         {{"type", "object"},
          {"additionalProperties", false},
          {"properties",
           {{"compact",
             {{"type", "boolean"},
              {"description",
               "Omit crash_context_xml and recent_log, and truncate the callstack to the top 25 frames. Returns "
               "roughly 1KB instead of ~16KB. Use when you only need to know WHETHER there was a crash and where it "
               "originated; call again with compact:false for the full stack once you know it matters."}}}}}}}};
    // In the handler, force also skips the toolchain refusal but does not lift
    // allow_restart_on_crash.
    const json restart = {
        {"name", "crash.restart_editor"},
        {"description",
         "[crash.* \xE2\x80\x94 post-crash triage only] Kill the dead editor process and spawn a fresh one with the "
         "project re-opened. Refuses unless live_crash.json exists AND allow_restart_on_crash is true AND crash_origin "
         "is 'game'. For 'dravik_plugin', 'engine', 'third_party', or 'unknown' origins: pause and report to the user "
         "instead \xE2\x80\x94 do NOT auto-restart. Also refuses while a build for this project is still running, and "
         "when the last one FAILED: relaunching then hangs on UE's Missing Modules dialog, which fires before the "
         "plugin loads and cannot be auto-dismissed. Pass force:true to override the origin gate AND the build gate, "
         "but only when the user has explicitly asked. Ends a live PIE session first when the editor still answers: a "
         "PIE world that survives to the exit purge crashes the editor a second time on the way out. Reports "
         "stopped_pie. Runs a toolchain preflight before spawning (Xcode/Metal compiler on macOS, VC++ runtime on "
         "Windows): a broken toolchain is refused with the fix (safe fixes auto-start); ready:false carries "
         "toolchain_diagnosis with the startup dialog UE showed."},
        {"inputSchema",
         {{"type", "object"},
          {"additionalProperties", false},
          {"properties",
           {{"force",
             {{"type", "boolean"},
              {"description",
               "Override the crash_origin gate and the build-health gate (build running, or last build failed). Only "
               "use when the user explicitly asked to restart despite a non-game crash origin or an unhealthy "
               "build."}}}}}}}};
    return json::array({get_dump, restart});
}

// The three outcomes let a handler tell a flag left out from one given wrongly: {} yields false,
// {"force": true} yields true, and {"force": "true"} or {"force": null} yields nothing, which the
// restart handler answers with an error.
std::optional<bool> crash_tool_flag(const json& request, const std::string& key) {
    // Each level is checked before it is indexed, because operator[] on a const json must not be
    // used with a key that is absent.
    if (!request.is_object() || !request.contains("params") || !request["params"].is_object()) return false;
    const json& params = request["params"];
    if (!params.contains("arguments") || !params["arguments"].is_object()) return false;
    const json& arguments = params["arguments"];
    if (!arguments.contains(key)) return false;
    if (!arguments[key].is_boolean()) return std::nullopt;
    return arguments[key].get<bool>();
}

}  // namespace dravik_proxy
