// Copies stored, unencrypted .pak entries out of their containers into an output folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pak/index_primitives.h"

namespace tessaron::pak {

// No entry larger than this is copied out.
inline constexpr std::int64_t max_extract_bytes = 0x20000000;

// Extracts each requested path (virtual or index path, ASCII case-insensitive; the container read
// first wins) below `out_dir`. Entries whose path could leave the folder, name a device or carry a
// drive are refused, existing files are kept, and every file is written to a temporary name first.
// Result: {"out_dir", "extracted": [{path, out, bytes}], "extract_skipped": [{path, reason}]}.
nlohmann::json extract_entries(const std::vector<Entry>& entries, const std::vector<std::string>& requested,
                               const std::string& out_dir);

// A piece of an entry path that is safe as one file or folder name on every host.
bool is_safe_path_piece(const std::string& piece);

}  // namespace tessaron::pak
