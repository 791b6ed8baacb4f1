/*
 * Answers questions about a project's packaging from ini files, path text and the list of running
 * editors. The settings start as false, are overwritten by the engine's ini and then by the
 * project's, and are finally made consistent with each other. The path helpers work on text, and
 * path_within compares normalised keys.
 */
#include "builds/packaging_settings.h"

#include <filesystem>
#include <sstream>

#include "platform/outside_file.h"
#include "src/paths.h"
#include "src/routing.h"
#include "src/text_utils.h"

namespace dravik_proxy {
namespace packaging_settings_cpp {

// Written in lower case because section headers are lowered before they are compared.
constexpr std::string_view packaging_section = "[/script/unrealed.projectpackagingsettings]";

// Applies the packaging keys of one ini file to the settings; a missing file (or a pipe or a device
// in its place) changes nothing.
void read_packaging_ini(const std::filesystem::path& path, bool& pak, bool& iostore, bool& compressed) {
    // The three flags are in-out: a key absent from this file keeps the value an earlier file gave
    // it, and a repeated key takes its last value.
    const platform::outside_read text = platform::read_outside_file(path, platform::max_outside_text_bytes);
    if (!text.ok()) return;
    std::istringstream in(text.bytes);
    bool in_section = false;
    std::string line;
    while (std::getline(in, line)) {
        // A UTF-8 byte order mark would hide a '[' at the start of the line, and the section would
        // be missed.
        if (line.size() > 2 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        const std::string trimmed = trim_ini_space(line);
        if (!trimmed.empty() && trimmed.front() == '[') {
            // Any header switches the state, so keys of a following section are ignored.
            in_section = to_lower_ascii(trimmed) == packaging_section;
            continue;
        }
        if (!in_section || trimmed.empty() || trimmed.front() == ';') continue;
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos) continue;
        std::string key = trim_ini_space(std::string_view(trimmed).substr(0, equals));
        // A leading '+' is dropped, so +UsePakFile=True is read like UsePakFile=True.
        if (!key.empty() && key.front() == '+') key.erase(0, 1);
        key = to_lower_ascii(key);
        // Only "true" in any letter case turns a setting on. Any other text, such as 1 or an empty
        // value, turns it off.
        const bool value = to_lower_ascii(trim_ini_space(std::string_view(trimmed).substr(equals + 1))) == "true";
        if (key == "usepakfile") pak = value;
        if (key == "buseiostore") iostore = value;
        if (key == "bcompressed") compressed = value;
    }
}

std::filesystem::path project_dir(const std::string& project_path) {
    return path_from_utf8(project_path).parent_path();
}

std::string batch_file_path(const std::string& engine_root, const char* name) {
    return path_to_utf8(path_from_utf8(engine_root) / "Engine" / "Build" / "BatchFiles" / name);
}

}  // namespace packaging_settings_cpp

std::string trim_ini_space(std::string_view text) { return trim_blanks(text); }

json packaging_settings(const std::string& engine_root, const std::string& project_path) {
    bool pak = false;
    bool iostore = false;
    bool compressed = false;
    packaging_settings_cpp::read_packaging_ini(path_from_utf8(engine_root) / "Engine" / "Config" / "BaseGame.ini", pak, iostore, compressed);
    // Must run after the engine's file, since the later read wins.
    packaging_settings_cpp::read_packaging_ini(packaging_settings_cpp::project_dir(project_path) / "Config" / "DefaultGame.ini", pak, iostore, compressed);
    // This must precede the compression test. With iostore and compressed on but pak off, pak is
    // raised first and compression survives. In the other order it would be cleared.
    if (iostore) pak = true;
    if (!pak) compressed = false;
    return json{{"compressed", compressed}, {"iostore", iostore}, {"pak", pak}};
}

std::string runuat_path(const std::string& engine_root) { return packaging_settings_cpp::batch_file_path(engine_root, "RunUAT.bat"); }

std::string build_bat_path(const std::string& engine_root) { return packaging_settings_cpp::batch_file_path(engine_root, "Build.bat"); }

std::string absolute_path_text(const std::string& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path_from_utf8(path), ec);
    if (ec) return path;
    return path_to_utf8(absolute.lexically_normal());
}

// The option name is matched in any letter case, while its value keeps its own. The text after the
// first '=' is taken and its quotes are removed, so -StagingDirectory="D:/My Stage" gives D:/My
// Stage.
std::string staged_builds_dir(const std::string& project_path, const std::vector<std::string>& extra_args) {
    std::string chosen = path_to_utf8(packaging_settings_cpp::project_dir(project_path) / "Saved" / "StagedBuilds");
    for (const auto& argument : extra_args) {
        if (to_lower_ascii(argument).rfind("-stagingdirectory=", 0) != 0) continue;
        chosen.clear();
        for (char c : argument.substr(argument.find('=') + 1)) {
            if (c != '"') chosen.push_back(c);
        }
        break;
    }
    return absolute_path_text(chosen);
}

bool path_within(const std::string& path, const std::string& directory) {
    const std::string path_key = normalize_path_key(path);
    std::string directory_key = normalize_path_key(directory);
    if (path_key == directory_key) return true;
    // The closing separator makes the prefix test stop at a folder boundary. Without it D:/Outer/a
    // would count as lying inside D:/Out.
    if (directory_key.empty() || directory_key.back() != '/') directory_key += '/';
    return path_key.rfind(directory_key, 0) == 0;
}

std::optional<int> editor_pid_for_project(const std::string& project_path) {
    const std::string key = normalize_path_key(project_path);
    for (const auto& instance : scan_editor_instances()) {
        // An instance that names no project cannot match.
        if (instance.uproject_path.empty()) continue;
        if (normalize_path_key(instance.uproject_path) == key) return instance.pid;
    }
    return std::nullopt;
}

}  // namespace dravik_proxy
