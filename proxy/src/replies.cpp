#include "src/replies.h"

#include <mutex>

#include "platform/platform.h"
#include "src/constants.h"

namespace dravik_proxy {
namespace {

std::mutex stdout_mutex;
std::mutex sink_mutex;
std::function<void(const std::string&)> stdout_sink;
std::function<void(const std::string&)> log_sink;

void emit_stderr(const std::string& line) {
    {
        std::lock_guard lock(sink_mutex);
        if (log_sink) {
            log_sink(line);
            return;
        }
    }
    platform::write_stderr(line + "\n");
}

}  // namespace

void write_line(std::string text) {
    std::lock_guard lock(stdout_mutex);
    {
        std::lock_guard sink_lock(sink_mutex);
        if (stdout_sink) {
            stdout_sink(text);
            return;
        }
    }
    // The line feed goes on the line itself: one write, and a long reply is not copied for it. A
    // client that went away makes the write fail; the loop goes on until input ends.
    text += '\n';
    platform::write_stdout(text);
}

void log_line(const std::string& text) { emit_stderr("[dravik-proxy] " + text); }

void log_raw_line(const std::string& text) { emit_stderr(text); }

void set_stdout_sink_for_tests(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(sink_mutex);
    stdout_sink = std::move(sink);
}

void set_log_sink_for_tests(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(sink_mutex);
    log_sink = std::move(sink);
}

std::string jsonrpc_result(const json& id, const json& result) {
    json reply = json::object();
    reply["id"] = id;
    reply["jsonrpc"] = "2.0";
    reply["result"] = result;
    return reply.dump();
}

std::string jsonrpc_error(const json& id, int code, const std::string& message, const json& data) {
    json error = json::object();
    error["code"] = code;
    error["message"] = message;
    if (!data.is_null()) error["data"] = data;
    json reply = json::object();
    reply["error"] = std::move(error);
    reply["id"] = id;
    reply["jsonrpc"] = "2.0";
    return reply.dump();
}

namespace {
json text_content(const std::string& text) {
    return json::array({json{{"type", "text"}, {"text", text}}});
}
}  // namespace

std::string tool_result(const json& id, const json& payload, bool is_error) {
    json result = json::object();
    result["content"] = text_content(payload.dump(2));
    result["structuredContent"] = payload;
    result["isError"] = is_error;
    return jsonrpc_result(id, result);
}

std::string tool_result_ordered(const json& id, const ordered_json& payload, bool is_error) {
    json result = json::object();
    result["content"] = text_content(payload.dump(2));
    result["structuredContent"] = json::parse(payload.dump());
    result["isError"] = is_error;
    return jsonrpc_result(id, result);
}

std::string offline_tool_result(const json& id, const std::string& text, bool is_error) {
    json result = json::object();
    result["content"] = text_content(text);
    result["isError"] = is_error;
    json parsed = parse_json_or_discarded(text);
    if (parsed.is_object()) result["structuredContent"] = std::move(parsed);
    return jsonrpc_result(id, result);
}

std::string tool_error_text(const json& id, const std::string& message) {
    json result = json::object();
    result["content"] = text_content(message);
    result["isError"] = true;
    return jsonrpc_result(id, result);
}

json request_meta(const json& message) {
    if (!message.is_object()) return nullptr;
    const auto params = message.find("params");
    if (params == message.end() || !params->is_object()) return nullptr;
    const auto meta = params->find("_meta");
    if (meta == params->end() || !meta->is_object()) return nullptr;
    return *meta;
}

bool declares_meta_protocol_version(const json& message) {
    const json meta = request_meta(message);
    return meta.is_object() && meta.contains(std::string(meta_key_protocol_version));
}

bool is_jsonrpc_response(std::string_view text) {
    const json parsed = parse_json_or_discarded(text);
    if (!parsed.is_object()) return false;
    const auto version = parsed.find("jsonrpc");
    if (version == parsed.end() || !version->is_string() || version->get<std::string>() != "2.0") return false;
    return parsed.contains("error") || parsed.contains("result");
}

std::string json_string_arg(const json& object, const std::string& key) {
    if (!object.is_object()) return {};
    const auto member = object.find(key);
    if (member == object.end() || !member->is_string()) return {};
    return member->get<std::string>();
}

json message_id(const json& message) {
    if (!message.is_object()) return nullptr;
    const auto id = message.find("id");
    return id == message.end() ? json(nullptr) : *id;
}

json tool_call_arguments(const json& request) {
    if (!request.is_object()) return json::object();
    const auto params = request.find("params");
    if (params == request.end() || !params->is_object()) return json::object();
    const auto arguments = params->find("arguments");
    if (arguments == params->end() || !arguments->is_object()) return json::object();
    return *arguments;
}

}  // namespace dravik_proxy
