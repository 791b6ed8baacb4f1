// The two crash tools the proxy answers itself: crash.get_dump and crash.restart_editor.
#pragma once

#include <optional>
#include <string>

#include "src/json.h"

namespace dravik_proxy {

// Tool-list entries: crash.get_dump, then crash.restart_editor.
json crash_tool_schemas();
// The crash record with its freshness verdict, whole or compact (about a kilobyte).
std::string handle_crash_get_dump(const json& request);
// A boolean argument of a tools/call request: false when absent (or params and arguments are not
// objects), nothing when it is there but not a boolean.
std::optional<bool> crash_tool_flag(const json& request, const std::string& key);

}  // namespace dravik_proxy
