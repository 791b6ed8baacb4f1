/*
 * Decides from the project's newest build record whether relaunching the editor makes sense, and
 * words the refusal. A running or failed build gives a reason text; no record or another status
 * gives nothing, which lets the restart go on.
 */
#include "builds/build_records.h"
#include "builds/build_reports.h"
#include "crash/crash_restart.h"
#include "src/replies.h"
#include "src/time_utils.h"

namespace dravik_proxy {

std::optional<std::string> restart_build_gate_refusal(const std::string& uproject_path) {
    const auto latest = latest_build_record(uproject_path);
    if (!latest) return std::nullopt;
    json record = *latest;
    // The status is the one finalize_build_record returns, not the stored field, and the later
    // reads use the same record after that call.
    const std::string status = finalize_build_record(record);
    const std::string task = json_string_arg(record, "task_id");
    if (status == "running") {
        return "A build is still in progress for this project (task " + task +
               "). Wait for build.status to report 'succeeded', then retry (or pass force:true to override).";
    }
    if (status != "failed") return std::nullopt;
    const std::vector<std::string> errors = extract_build_errors(json_string_arg(record, "log"));
    const std::string detail =
        errors.empty() ? "exit code " + std::to_string(json_int_or(record, "exit_code", -1)) : errors.front();
    std::string list;
    // Lists at most three errors. With five found, the first stands in the sentence above and
    // again at the head of the list.
    for (std::size_t i = 0; i < errors.size() && i < 3; ++i) list += "\n  " + errors[i];
    std::string reason =
        "The last build FAILED (task " + task + "): " + detail +
        ". Relaunching now will hang on UE's 'Missing Modules' / 'could not be compiled' startup dialogs (they fire "
        "before the Dravik plugin loads, so they can't be auto-dismissed). Fix the errors, run build.run({clean:true}), "
        "wait for 'succeeded', then restart. Pass force:true to override.";
    if (!list.empty()) reason += "\nFirst errors:" + list;
    return reason;
}

}  // namespace dravik_proxy
