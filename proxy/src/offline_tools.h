// The read-only offline query tools (<namespace>_query) served from the index databases while no
// editor answers.
#pragma once

#include <string>

#include "src/json.h"

namespace dravik_proxy {

bool is_offline_query_tool(const std::string& name);
std::string handle_offline_query(const json& id, const std::string& tool_name, const json& arguments);
// DRAVIK_DB_DIR when set, else the plug-in root's Saved folder, else empty.
std::string offline_db_dir();

}  // namespace dravik_proxy
