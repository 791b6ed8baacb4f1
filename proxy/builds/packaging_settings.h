// What the package and cook tools read without the editor: the project's packaging settings, the
// Automation Tool's launcher, the staging folder that an archive folder must stay out of, and
// whether an editor runs the project.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/json.h"

namespace dravik_proxy {

// Without leading and trailing spaces, tabs, CR and LF.
std::string trim_ini_space(std::string_view text);
// {"compressed", "iostore", "pak"} from the engine's BaseGame.ini overridden by the project's
// DefaultGame.ini. IoStore needs pak files, compression needs them too.
json packaging_settings(const std::string& engine_root, const std::string& project_path);
// <root>/Engine/Build/BatchFiles/RunUAT.bat (existence not tested).
std::string runuat_path(const std::string& engine_root);
// <root>/Engine/Build/BatchFiles/Build.bat (existence not tested).
std::string build_bat_path(const std::string& engine_root);
// The absolute staging folder: the first -stagingdirectory= of the extra arguments, else the
// project's Saved/StagedBuilds.
std::string staged_builds_dir(const std::string& project_path, const std::vector<std::string>& extra_args);
// The path is the folder itself or lies below it (compared as path keys).
bool path_within(const std::string& path, const std::string& directory);
// The first live editor whose instance file names the same project.
std::optional<int> editor_pid_for_project(const std::string& project_path);

// The path made absolute against the working folder and lexically normalised; unchanged when that
// fails.
std::string absolute_path_text(const std::string& path);

}  // namespace dravik_proxy
