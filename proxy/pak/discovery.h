// Finding the containers of a packaged build, dropping second copies, and selecting and grouping
// entries for listings. Only file names, sizes and a few trailing bytes are read here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pak/index_primitives.h"

namespace tessaron::pak {

// Absolute, lexically normal, in the platform's separators, without trailing separators (a drive
// root keeps its own).
std::string absolute_normal_path(const std::string& path);

// Nothing when the path does not exist or is neither a file nor a directory; else the container
// files it names or holds (recursively, sorted by byte order).
std::optional<std::vector<std::string>> find_containers(const std::string& path);

// Drops the later copies of a container (same lower-case name, size and last 256 bytes); returns how
// many were dropped.
std::size_t drop_duplicate_containers(std::vector<std::string>& containers);

// The folder of the newest container under the project's Saved/Packaged or Saved/StagedBuilds;
// empty when there is none.
std::string default_build_dir(const std::string& project_file);

// Case-insensitive: a "*"/"?" glob over the whole path, else a substring.
bool path_matches_filter(const std::string& path, const std::string& filter);

// Files, bytes and stored bytes per folder, `depth` folders below the mount root, largest first.
nlohmann::json folder_totals(const std::vector<const Entry*>& matched, int depth);

// The folders of an entry path: its pieces without the file name.
std::vector<std::string> entry_folders(const std::string& path);

}  // namespace tessaron::pak
