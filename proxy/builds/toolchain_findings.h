// Toolchain problems recognised after the fact: signatures in build and UnrealBuildTool logs,
// message dialogs the editor recorded in its log, and the diagnoses that bundle them with a fresh
// preflight of the host.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/json.h"

namespace dravik_proxy {

// One finding per issue id, from the first line that shows its signature.
json build_log_findings(const std::string& text);
// Every message dialog line of an editor log, with the issue id its text shows (or null).
json launch_dialog_findings(const std::string& text);
// Findings of the logs (first log wins per id) with a fresh "build" preflight; null when no log
// shows a signature.
json diagnose_build_logs(const std::vector<std::string>& logs, const std::string& engine_root,
                         const std::string& instances_dir);
// A "launch" preflight with the known dialogs of the newest editor log; null when the host is clean
// and the log shows none.
json diagnose_editor_launch(const std::string& uproject, const std::string& engine_root,
                            const std::string& instances_dir);
// The newest of the project's and the shared editor log, when written within max_age_seconds.
std::string editor_log_path(const std::string& uproject, double max_age_seconds);
std::string ubt_log_path();
// Seconds since the file was last written; nothing when its time cannot be read.
std::optional<double> file_age_seconds(const std::string& path);

}  // namespace dravik_proxy
