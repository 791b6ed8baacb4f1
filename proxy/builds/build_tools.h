// The five build tools as the proxy core reaches them: build.run, build.status, build.cancel,
// build.package and build.cook, and their tool-list entries.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/json.h"

namespace dravik_proxy {

// The entries of build.run, build.status, build.cancel, build.package and build.cook, in that order.
json build_tool_schemas();
// {"type": "array", "items": {"type": "string"}}
json string_array_schema();

std::string handle_build_run(const json& request);
std::string handle_build_status(const json& request);
std::string handle_build_cancel(const json& request);

inline constexpr std::string_view build_cancel_refused_text =
    "The build's processes could not be terminated; it is still running and keeps the compile lock.";

struct BuildCancelOutcome {
    bool killed = false;  // false: the run goes on, still "running" and holding its lock
    json payload;         // build.cancel's answer: killed, status, task_id (and error when not killed)
};
// What build.cancel does once it has a task id; nothing when the id has no readable record.
std::optional<BuildCancelOutcome> cancel_build_task(const std::string& task_id);
// kind: "package" or "cook".
std::string handle_build_package(const json& request, const std::string& kind);

// Tests replace how build.cancel ends a launcher's process tree (true: the tree is gone); an empty
// function restores the real kill.
void set_build_tree_killer_for_tests(std::function<bool(int pid)> killer);

}  // namespace dravik_proxy
