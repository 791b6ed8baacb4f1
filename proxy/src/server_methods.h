// server/discover, ping, the resource and prompt lists, resources/read and prompts/get.
#pragma once

#include <optional>
#include <string>

#include "src/json.h"

namespace dravik_proxy {

std::string handle_server_discover(const json& message);
std::string handle_ping(const json& message);
std::string handle_list_request(const json& message, const std::string& method);
std::string forward_resource_request(const json& message, bool has_id);
std::optional<std::string> list_result_key(const std::string& method);

}  // namespace dravik_proxy
