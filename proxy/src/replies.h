// The proxy's two output channels (reply lines on standard output, log lines on standard error),
// the JSON-RPC and tool-result builders, and small readers of JSON-RPC messages.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "src/json.h"

namespace dravik_proxy {

// One reply line on standard output, under stdout_mutex, flushed; the text carries no line feed.
void write_line(std::string text);
// "[dravik-proxy] " + text + newline on standard error.
void log_line(const std::string& text);
// text + newline on standard error, without the proxy prefix.
void log_raw_line(const std::string& text);

// Test hooks: capture reply lines or log lines instead of writing them (empty function restores).
void set_stdout_sink_for_tests(std::function<void(const std::string&)> sink);
void set_log_sink_for_tests(std::function<void(const std::string&)> sink);

std::string jsonrpc_result(const json& id, const json& result);
std::string jsonrpc_error(const json& id, int code, const std::string& message, const json& data = nullptr);
std::string tool_result(const json& id, const json& payload, bool is_error);
std::string tool_result_ordered(const json& id, const ordered_json& payload, bool is_error);
std::string offline_tool_result(const json& id, const std::string& text, bool is_error);
std::string tool_error_text(const json& id, const std::string& message);

// params._meta of a message when params and _meta are objects, else null.
json request_meta(const json& message);
bool declares_meta_protocol_version(const json& message);
bool is_jsonrpc_response(std::string_view text);
std::string json_string_arg(const json& object, const std::string& key);

// The message's id, or null when it has none.
json message_id(const json& message);
// params.arguments of a tools/call request; an empty object when missing or not an object.
json tool_call_arguments(const json& request);

}  // namespace dravik_proxy
