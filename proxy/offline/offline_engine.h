// What the proxy core calls of the offline query engine (namespace tq).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tq {

using namespace_action_table = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The fixed table from offline namespace to its action names, ordered by namespace name.
const namespace_action_table& namespace_actions();
// Path of ProjectIndex.db for a project file (possibly empty); empty when no project is known.
std::string project_db_path(const std::string& uproject_path);
// Runs one offline action; returns the answer text and sets is_error when it reports a failure.
// `project_file` is the .uproject the proxy serves (empty when it knows none): the source actions may
// read files of its folder.
std::string run_offline_query(const std::string& ns, const std::string& action, const nlohmann::json& params,
                              const std::string& db_dir, const std::string& project_db, bool& is_error,
                              const std::string& project_file = {});

}  // namespace tq
