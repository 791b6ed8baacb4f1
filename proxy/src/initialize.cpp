#include "src/initialize.h"

#include <algorithm>

#include "src/constants.h"
#include "src/forwarding.h"
#include "src/replies.h"
#include "src/settings.h"
#include "src/text_utils.h"

namespace dravik_proxy {
namespace fs = std::filesystem;

json proxy_capabilities() {
    json capabilities = json::object();
    capabilities["tools"] = {{"listChanged", true}};
    capabilities["resources"] = {{"subscribe", false}, {"listChanged", true}};
    capabilities["prompts"] = {{"listChanged", true}};
    return capabilities;
}

json server_identity() {
    return json{{"name", std::string(proxy_server_name)}, {"version", std::string(proxy_server_version)}};
}

std::string server_instructions_text() {
    std::string text =
        "Dravik MCP proxy. Tools are forwarded to the Unreal Editor running locally. If tools return errors "
        "about the editor not running, wait and retry.";
    const proxy_settings& s = settings();
    if (s.skills_dir.empty() || s.skills_installer_path.empty()) return text;
    text += "\n\nDomain-specific Claude Code skills are bundled at ";
    text += s.skills_dir;
    text +=
        " (unreal-blueprints, unreal-materials, unreal-animation, unreal-niagara, unreal-mesh, unreal-audio, "
        "unreal-ui, unreal-gas, unreal-logicdriver, unreal-combograph, unreal-cpp, unreal-build, unreal-debugging, "
        "unreal-performance, unreal-project-search, unreal-python, \xE2\x80\xA6). Claude Code auto-discovers "
        "skills from ~/.claude/skills/ or <project>/.claude/skills/ \xE2\x80\x94 copy them there via:\n";
    text += "  python3 " + s.skills_installer_path + " --user\n";
    text += "  python3 " + s.skills_installer_path + " --project <path-to-uproject-dir>";
    return text;
}

std::string forward_initialize(const json& message) {
    return forward_to_editor(message, settings().timing.initialize_limit_s);
}

std::string merge_editor_initialize(const std::string& reply_text) {
    json reply = parse_json_or_discarded(reply_text);
    if (!reply.is_object()) return reply_text;
    const auto result = reply.find("result");
    if (result == reply.end() || !result->is_object()) return reply_text;
    json capabilities = json::object();
    if (const auto existing = result->find("capabilities"); existing != result->end() && existing->is_object()) {
        capabilities = *existing;
    }
    const json ours = proxy_capabilities();
    for (const auto& [key, value] : ours.items()) capabilities[key] = value;
    (*result)["capabilities"] = std::move(capabilities);
    return reply.dump();
}

std::string local_initialize_result(const json& message) {
    std::string requested(newest_protocol_version);
    if (const auto params = message.find("params"); params != message.end() && params->is_object()) {
        if (const auto version = params->find("protocolVersion"); version != params->end() && version->is_string()) {
            requested = version->get<std::string>();
        }
    }
    const bool supported = std::find(supported_protocol_versions.begin(), supported_protocol_versions.end(),
                                     requested) != supported_protocol_versions.end();
    json result = json::object();
    result["protocolVersion"] = supported ? requested : std::string(newest_protocol_version);
    result["capabilities"] = proxy_capabilities();
    result["serverInfo"] = server_identity();
    result["instructions"] = server_instructions_text();
    return jsonrpc_result(message_id(message), result);
}

std::string handle_initialize(const json& message) {
    const std::string reply = forward_initialize(message);
    if (!reply.empty()) {
        log_line("Initialized (forwarded to editor)");
        return merge_editor_initialize(reply);
    }
    log_line("Initialized (editor down, using local fallback)");
    return local_initialize_result(message);
}

std::string fetch_editor_instructions() {
    const json request = {
        {"jsonrpc", "2.0"},
        {"id", "dravik-discover-instructions"},
        {"method", "initialize"},
        {"params",
         {{"protocolVersion", "2025-06-18"},
          {"capabilities", json::object()},
          {"clientInfo", server_identity()}}},
    };
    const std::string reply = forward_to_editor(request, settings().timing.editor_instructions_limit_s);
    if (!reply.empty()) {
        const json parsed = parse_json_or_discarded(reply);
        if (parsed.is_object()) {
            const auto result = parsed.find("result");
            if (result != parsed.end() && result->is_object()) {
                const auto instructions = result->find("instructions");
                if (instructions != result->end() && instructions->is_string()) return instructions->get<std::string>();
            }
        }
    }
    return server_instructions_text();
}

fs::path find_plugin_root(const fs::path& executable) {
    if (executable.empty()) return {};
    fs::path folder = executable.parent_path();
    std::error_code ec;
    for (int examined = 0; examined < 6; ++examined) {
        if (fs::exists(folder / "Skills", ec) && fs::exists(folder / "Scripts" / "install_skills.py", ec)) {
            return folder;
        }
        const fs::path parent = folder.parent_path();
        if (parent.empty() || parent == folder) break;
        folder = parent;
    }
    return {};
}

void locate_skills(const fs::path& executable) {
    const fs::path root = find_plugin_root(executable);
    if (root.empty()) return;
    settings().skills_dir = path_to_utf8(root / "Skills");
    settings().skills_installer_path = path_to_utf8(root / "Scripts" / "install_skills.py");
}

std::optional<std::string> list_changed_capability_name(const std::string& kind) {
    if (kind == "tools") return "toolsListChanged";
    if (kind == "resources") return "resourcesListChanged";
    if (kind == "prompts") return "promptsListChanged";
    return std::nullopt;
}

}  // namespace dravik_proxy
