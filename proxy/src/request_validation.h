// Checks of the per-request protocol metadata (params._meta) and the tasks capability.
#pragma once

#include <optional>
#include <string>

#include "src/json.h"

namespace dravik_proxy {

// Empty when the message may be dispatched, else the whole error reply line.
std::string validate_request_meta(const json& message);
// params._meta["io.modelcontextprotocol/clientCapabilities"].extensions holds the tasks key.
bool client_declares_tasks(const json& message);
std::string missing_tasks_capability_error(const json& id);
// The params key naming the target of a request ("name", "uri", "taskId"), or none.
std::optional<std::string> mcp_name_param(const std::string& method);

}  // namespace dravik_proxy
