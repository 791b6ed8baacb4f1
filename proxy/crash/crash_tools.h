// The two crash tools the proxy answers itself: crash.get_dump and crash.restart_editor.
#pragma once

#include <string>

#include "src/json.h"

namespace dravik_proxy {

// Tool-list entries: crash.get_dump, then crash.restart_editor.
json crash_tool_schemas();
// The crash record with its freshness verdict, whole or compact (about a kilobyte).
std::string handle_crash_get_dump(const json& request);

}  // namespace dravik_proxy
