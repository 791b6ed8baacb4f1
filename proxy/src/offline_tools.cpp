#include "src/offline_tools.h"

#include <exception>

#include "platform/platform.h"
#include "src/initialize.h"
#include "src/replies.h"
#include "src/routing.h"
#include "src/settings.h"
#include "offline/offline_engine.h"
#include "src/text_utils.h"

namespace dravik_proxy {

bool is_offline_query_tool(const std::string& name) {
    constexpr std::string_view suffix = "_query";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    const std::string ns = name.substr(0, name.size() - suffix.size());
    for (const auto& entry : tq::namespace_actions()) {
        if (entry.first == ns) return true;
    }
    return false;
}

std::string offline_db_dir() {
    if (auto dir = platform::get_env("DRAVIK_DB_DIR"); dir && !dir->empty()) return *dir;
    const auto root = find_plugin_root(platform::executable_path());
    if (root.empty()) return {};
    return path_to_utf8(root / "Saved");
}

std::string handle_offline_query(const json& id, const std::string& tool_name, const json& arguments) {
    const std::string ns = tool_name.substr(0, tool_name.size() - 6);
    const std::string action = json_string_arg(arguments, "action");
    if (action.empty()) return tool_error_text(id, "Tool '" + tool_name + "' requires an 'action' string argument.");
    const std::string db_dir = offline_db_dir();
    if (db_dir.empty()) {
        return tool_error_text(
            id, "Offline DB directory not found. Set DRAVIK_DB_DIR to the plugin's Saved/ dir (containing "
                "EngineSource.db).");
    }
    const std::string project_db = tq::project_db_path(project_uproject_path());
    // The project the proxy serves: set, learnt from the editor, else the one of its working folder.
    std::string project_file = project_uproject_path();
    if (project_file.empty()) project_file = settings().working_dir_uproject;
    json params = json::object();
    for (const auto& [key, value] : arguments.items()) {
        if (key != "action" && key != "params") params[key] = value;
    }
    if (const auto overlay = arguments.find("params"); overlay != arguments.end()) {
        json members;
        if (overlay->is_object()) {
            members = *overlay;
        } else if (overlay->is_string()) {
            members = parse_json_or_discarded(overlay->get<std::string>());
        }
        if (members.is_object()) {
            for (const auto& [key, value] : members.items()) params[key] = value;
        }
    }
    try {
        bool is_error = false;
        const std::string answer = tq::run_offline_query(ns, action, params, db_dir, project_db, is_error, project_file);
        return offline_tool_result(id, answer, is_error);
    } catch (const std::exception& error) {
        return tool_error_text(id, std::string("Offline query failed: ") + error.what());
    }
}

}  // namespace dravik_proxy
