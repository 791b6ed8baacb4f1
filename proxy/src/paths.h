// Folders and path keys shared by routing and the proxy's tools.
#pragma once

#include <filesystem>
#include <string>

namespace dravik_proxy {

// The per-user Dravik folder: $LOCALAPPDATA/Dravik when LOCALAPPDATA is set and not empty, else
// the per-user settings folder of the OS (XDG_CONFIG_HOME or ~/.config on POSIX, APPDATA on
// Windows) joined with Dravik; the relative "Dravik" when none is known. Nothing is created.
std::filesystem::path user_dir();
// user_dir() / "instances": where editors write their instance files.
std::filesystem::path instances_dir();

// The key under which two path texts name the same file: weakly canonical where possible,
// lexically normalised, ASCII lower-cased.
std::string normalize_path_key(const std::string& path);
// Whether two project file paths name one file: where both folders are on this machine, the same
// folder however it is reached (a link, a bind mount, letter case on a file system that ignores it)
// and the same file name in any letter case; otherwise their path keys are equal.
bool same_project_file(const std::string& a, const std::string& b);

// Same file path text, compared lexically: case-sensitive, '/' and '\' both separators, a run of
// separators counting as one.
bool same_path_text(const std::string& a, const std::string& b);

// File stem (name without its last extension) of a path text, as UTF-8.
std::string path_stem_text(const std::string& path);

}  // namespace dravik_proxy
