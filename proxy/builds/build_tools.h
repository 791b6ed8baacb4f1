// The five build tools as the proxy core reaches them: build.run, build.status, build.cancel,
// build.package and build.cook, and their tool-list entries.
#pragma once

#include <functional>
#include <string>

#include "src/json.h"

namespace dravik_proxy {

// The entries of build.run, build.status, build.cancel, build.package and build.cook, in that order.
json build_tool_schemas();
// {"type": "array", "items": {"type": "string"}}
json string_array_schema();

std::string handle_build_run(const json& request);
std::string handle_build_status(const json& request);
std::string handle_build_cancel(const json& request);
// kind: "package" or "cook".
std::string handle_build_package(const json& request, const std::string& kind);

// Tests replace how build.cancel ends a launcher's process tree (true: the tree is gone); an empty
// function restores the real kill.
void set_build_tree_killer_for_tests(std::function<bool(int pid)> killer);

}  // namespace dravik_proxy
