// tasks/get, tasks/update and tasks/cancel (editor tasks relayed, build tasks answered here), and
// the task watch that notifies listen subscriptions.
#pragma once

#include <optional>
#include <string>

#include "src/json.h"

namespace dravik_proxy {

// A task in the words of the client's revision: "ttl" and "pollInterval" for a session client (2025-03-26,
// 2025-11-25), whose SDK refuses a task without "ttl"; "ttlMs" and "pollIntervalMs" for a stateless request.
// The editor spells its own tasks by the request it is relayed; the proxy's build tasks pass here.
json task_for_client(json task, const json& request);
std::string handle_task_request(const json& request, const std::string& method);
std::string forward_task_request(const json& request);
std::string task_not_found_error(const json& id, const std::string& task_id);
void watch_subscribed_tasks();
std::optional<json> fetch_watched_task(const std::string& task_id);
std::string task_fingerprint(const json& task);

// Build task ids become file names: exactly "bld_" followed by 32 lower-case hexadecimal digits.
bool is_build_task_id(const std::string& task_id);

}  // namespace dravik_proxy
