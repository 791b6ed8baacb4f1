// What the proxy core calls of the proxy-run build tools and the toolchain checks.
#pragma once

#include <optional>
#include <string>

#include "src/json.h"

namespace dravik_proxy {

// The five tool entries build.run, build.status, build.cancel, build.package, build.cook.
json build_tool_schemas();
std::string handle_build_run(const json& request);
std::string handle_build_status(const json& request);
std::string handle_build_cancel(const json& request);
// kind: "package" or "cook".
std::string handle_build_package(const json& request, const std::string& kind);
// The MCP task object of a build task, or nothing when there is no build record.
std::optional<json> build_task_object(const std::string& task_id, bool with_result);

}  // namespace dravik_proxy
