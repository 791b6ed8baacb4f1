// What a client sees of a background build: the status report of build.status and the MCP task
// object of tasks/get, both read from the build record, plus the reply pieces the starting tools
// share.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "src/json.h"

namespace dravik_proxy {

struct BuildStatusReport {
    json payload;
    bool is_error = false;  // the build failed
    json record;            // after finalisation
};

// The last `limit` bytes of the file behind "...(truncated)...\n", or the whole file when it is no
// longer; empty when the path is empty or the file cannot be read.
std::string read_log_tail(const std::string& path, std::size_t limit);
// Compiler and linker error lines of the log's last 64 KiB: first appearances, leading blanks
// removed, at most 25.
std::vector<std::string> extract_build_errors(const std::string& log_path);

// Finalises the record and reports it; nothing when the task is unknown.
std::optional<BuildStatusReport> build_status_report(const std::string& task_id);
// The MCP task object of a build; nothing when the task is unknown.
std::optional<json> build_task_object(const std::string& task_id);
// The tasks-extension reply of a starting tool: the task is "working", the payload is read later.
std::string build_task_created_reply(const json& id, const std::string& task_id, const json& payload);
// Adds the preflight state as "toolchain" when it found issues.
void attach_preflight_issues(json& payload, const std::optional<json>& preflight);

}  // namespace dravik_proxy
