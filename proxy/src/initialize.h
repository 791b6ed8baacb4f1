// The initialize handshake, the proxy's capabilities, identity and instructions, and the lookup of
// the plug-in root that holds the agent skills.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "src/json.h"

namespace dravik_proxy {

std::string handle_initialize(const json& message);
std::string forward_initialize(const json& message);
std::string merge_editor_initialize(const std::string& reply_text);
std::string local_initialize_result(const json& message);
json proxy_capabilities();
json server_identity();
std::string server_instructions_text();
std::string fetch_editor_instructions();
// The first of the executable's folder and its five ancestors that holds "Skills" and
// "Scripts/install_skills.py"; empty when none does.
std::filesystem::path find_plugin_root(const std::filesystem::path& executable);
// Sets skills_dir and skills_installer_path from the plug-in root of the executable.
void locate_skills(const std::filesystem::path& executable);
// "tools" -> "toolsListChanged" and so on; nothing for other kinds.
std::optional<std::string> list_changed_capability_name(const std::string& kind);

}  // namespace dravik_proxy
