/*
 * Turns preflight states and log findings into what the build tools report: a refusal reply, a
 * diagnosis of a failed build or editor launch, and the text form of either. The refusal wraps its
 * preflight as a small diagnosis, so toolchain_diagnosis_text formats it too. The two diagnosis
 * functions log exceptions and give an empty optional, but the text function lets JSON type errors
 * through to its caller.
 */
#include "builds/toolchain_gates.h"

#include <chrono>

#include "builds/build_records.h"
#include "builds/toolchain_findings.h"
#include "builds/toolchain_preflight.h"
#include "builds/toolchain_utils.h"
#include "src/paths.h"
#include "src/replies.h"
#include "src/routing.h"
#include "src/text_utils.h"
#include "src/time_utils.h"

namespace dravik_proxy {
namespace toolchain_gates {

const char* const gate_hint =
    "Auto-fixes (fix.mode 'auto') are already running or launched -- retry when they finish (fix.job_log). "
    "fix.mode 'user' needs the user: show them fix.command. skip_toolchain_check:true bypasses this check.";

// The member as text; missing reads as the fallback (other types raise, as the callers expect).
std::string text_member(const json& object, const char* key, const std::string& fallback = {}) {
    return object.value(key, fallback);
}

}  // namespace toolchain_gates

std::string toolchain_gate_reply(const json& id, const std::string& action, const json& preflight) {
    // No logs were read for a refusal, so the findings are an empty array and the summary rests on
    // the issues alone.
    const std::string summary = toolchain_summary_line(preflight, json::array());
    const std::string reason = toolchain_diagnosis_text(json{{"preflight", preflight}, {"summary", summary}});
    const json payload{{"action", action},
                       {"hint", toolchain_gates::gate_hint},
                       {"reason", reason},
                       {"status", "toolchain_blocked"},
                       {"toolchain", preflight}};
    return tool_result(id, payload, true);
}

std::optional<json> toolchain_build_diagnosis(const json& build_record) {
    try {
        std::vector<std::string> logs;
        const std::string own_log = build_record.value("log", std::string());
        // The build's own log goes in ahead of the UnrealBuildTool log; either may be absent, and
        // the list may be empty.
        if (!own_log.empty()) logs.push_back(own_log);
        const std::string ubt_log = ubt_log_path();
        if (const auto age = file_age_seconds(ubt_log)) {
            const auto now = static_cast<std::int64_t>(now_seconds());
            // Clock and age are both cut to whole seconds, so this can be off by up to a second.
            // The minus one below absorbs that: with "started" at 990, a log written at 989 is
            // kept and one at 988 is left out.
            const std::int64_t written = now - static_cast<std::int64_t>(*age);
            // An older UnrealBuildTool log belongs to an earlier build.
            if (written >= json_int_or(build_record, "started", 0) - 1) logs.push_back(ubt_log);
        }
        json diagnosis = diagnose_build_logs(logs, engine_root(), path_to_utf8(instances_dir()));
        // A null diagnosis means there is nothing to explain, and callers see it as an empty
        // optional.
        if (diagnosis.is_null()) return std::nullopt;
        return diagnosis;
    } catch (const std::exception& error) {
        log_line(std::string("toolchain build diagnosis failed: ") + to_valid_utf8(error.what()));
        return std::nullopt;
    }
}

std::optional<json> toolchain_launch_diagnosis() {
    try {
        json diagnosis = diagnose_editor_launch(project_uproject_path(), engine_root(), path_to_utf8(instances_dir()));
        if (diagnosis.is_null()) return std::nullopt;
        return diagnosis;
    } catch (const std::exception& error) {
        log_line(std::string("toolchain launch diagnosis failed: ") + to_valid_utf8(error.what()));
        return std::nullopt;
    }
}

// Writes the summary first, then a line per dialog, log finding and issue. A blocking issue left
// to the user reads "[blocking] msvc_missing: message -> USER must run: command". Absent sections
// add no lines.
std::string toolchain_diagnosis_text(const json& diagnosis) {
    using toolchain_gates::text_member;
    if (diagnosis.is_null()) return {};
    std::string text = "TOOLCHAIN: " + text_member(diagnosis, "summary");
    for (const auto& dialog : diagnosis.value("last_launch_dialogs", json::array())) {
        text += "\n  last editor launch showed dialog [" + text_member(dialog, "id") + "]: " + text_member(dialog, "text");
    }
    for (const auto& finding : diagnosis.value("log_findings", json::array())) {
        text += "\n  log [" + text_member(finding, "id") + "]: " + text_member(finding, "evidence");
    }
    const json preflight = diagnosis.value("preflight", json::object());
    for (const auto& issue : preflight.value("issues", json::array())) {
        const json fix = issue.value("fix", json::object());
        std::string action;
        if (text_member(fix, "mode") == "auto") {
            // A fix for which no launcher has set a "status" is shown as "started".
            action = " -> AUTO-FIX " + text_member(fix, "status", "started") + ": " + text_member(fix, "command");
            const std::string job_log = text_member(fix, "job_log");
            if (!job_log.empty()) action += " (log " + job_log + ")";
        } else if (const std::string command = text_member(fix, "command"); !command.empty()) {
            // Reached for a mode other than "auto" when there is a command to show. With no
            // command the issue line ends after its message.
            action = " -> USER must run: " + command;
        }
        text += "\n  [" + text_member(issue, "severity") + "] " + text_member(issue, "id") + ": " +
                text_member(issue, "message") + action;
    }
    return text;
}

}  // namespace dravik_proxy
