#include "src/server_methods.h"

#include "src/constants.h"
#include "src/forwarding.h"
#include "src/health.h"
#include "src/initialize.h"
#include "src/replies.h"
#include "src/settings.h"

namespace dravik_proxy {

std::optional<std::string> list_result_key(const std::string& method) {
    if (method == "resources/list") return "resources";
    if (method == "prompts/list") return "prompts";
    if (method == "resources/templates/list") return "resourceTemplates";
    return std::nullopt;
}

std::string handle_server_discover(const json& message) {
    json capabilities = proxy_capabilities();
    capabilities["extensions"] = {{std::string(meta_key_tasks), json::object()}};
    json result = json::object();
    result["supportedVersions"] = json::array({std::string(request_meta_protocol_version)});
    result["capabilities"] = std::move(capabilities);
    result["instructions"] = fetch_editor_instructions();
    return jsonrpc_result(message_id(message), result);
}

std::string handle_ping(const json& message) { return jsonrpc_result(message_id(message), json::object()); }

std::string handle_list_request(const json& message, const std::string& method) {
    const auto key = list_result_key(method);
    if (method != "resources/templates/list") {
        const std::uint64_t ticket = editor_reading_ticket();
        const std::string reply = forward_to_editor(message, settings().request_timeout_s);
        const std::string error = failed_forward_error(message_id(message));
        record_editor_reading(ticket, !reply.empty() || last_forward_heard_editor());
        const std::string kind = method.substr(0, method.find('/'));
        set_list_held_offline(kind, reply.empty() && last_forward_refusal().empty());
        if (!reply.empty()) return reply;
        // The editor is up: it refused this request, or answered what cannot be relayed.
        if (!last_forward_refusal().empty()) return error;
    }
    json result = json::object();
    result[key.value_or(std::string("items"))] = json::array();
    return jsonrpc_result(message_id(message), result);
}

std::string forward_resource_request(const json& message, bool has_id) {
    const std::string reply = forward_to_editor(message, settings().request_timeout_s);
    if (!reply.empty()) return reply;
    if (!has_id) return {};
    if (std::string error = failed_forward_error(message["id"]); !error.empty()) return error;
    return jsonrpc_error(message["id"], -32002,
                         "Unreal Editor is not running -- start the editor and retry. The list will refresh "
                         "automatically when it comes back up.");
}

}  // namespace dravik_proxy
