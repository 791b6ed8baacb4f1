#include "src/request_validation.h"

#include "src/constants.h"
#include "src/replies.h"

namespace dravik_proxy {

std::string validate_request_meta(const json& message) {
    const json meta = request_meta(message);
    if (!meta.is_object() || meta.empty() || !message.contains("id")) return {};
    const json& id = message["id"];
    const std::string version_key(meta_key_protocol_version);
    const auto version = meta.find(version_key);
    if (version == meta.end()) {
        for (const auto& [key, value] : meta.items()) {
            if (key.rfind(reserved_meta_prefix, 0) == 0) {
                return jsonrpc_error(id, -32602, "Missing required _meta field: " + version_key);
            }
        }
        return {};
    }
    const std::string requested = version->is_string() ? version->get<std::string>() : version->dump();
    if (requested == request_meta_protocol_version) {
        const std::string capabilities_key(meta_key_client_capabilities);
        const auto capabilities = meta.find(capabilities_key);
        if (capabilities == meta.end() || !capabilities->is_object()) {
            return jsonrpc_error(id, -32602, "Missing required _meta field: " + capabilities_key);
        }
        return {};
    }
    json data = json::object();
    data["supported"] = json::array({std::string(request_meta_protocol_version)});
    data["requested"] = requested;
    return jsonrpc_error(id, -32022, "Unsupported protocol version: " + requested, data);
}

bool client_declares_tasks(const json& message) {
    const json meta = request_meta(message);
    if (!meta.is_object()) return false;
    const auto capabilities = meta.find(std::string(meta_key_client_capabilities));
    if (capabilities == meta.end() || !capabilities->is_object()) return false;
    const auto extensions = capabilities->find("extensions");
    if (extensions == capabilities->end() || !extensions->is_object()) return false;
    return extensions->contains(std::string(meta_key_tasks));
}

std::string missing_tasks_capability_error(const json& id) {
    const std::string message = "Missing required client capability: " + std::string(meta_key_tasks) +
                                ". Declare the extension in params._meta[\"" +
                                std::string(meta_key_client_capabilities) +
                                "\"].extensions, or use the build.status / build.cancel tools instead.";
    json data = {{"requiredCapabilities", {{"extensions", {{std::string(meta_key_tasks), json::object()}}}}}};
    return jsonrpc_error(id, -32021, message, data);
}

std::optional<std::string> mcp_name_param(const std::string& method) {
    if (method == "tools/call" || method == "prompts/get") return "name";
    if (method == "resources/read") return "uri";
    if (method == "tasks/get" || method == "tasks/update" || method == "tasks/cancel") return "taskId";
    return std::nullopt;
}

}  // namespace dravik_proxy
