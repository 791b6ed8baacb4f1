// File reads of the crash evidence: bounded, in one go, and tolerant of files that vanish meanwhile.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace dravik_proxy {

// Last-write time in seconds since 1970-01-01 UTC with fraction; nothing when it cannot be read.
std::optional<double> file_mtime_seconds(const std::filesystem::path& path);

struct capped_read {
    enum class outcome { ok, cannot_open, too_large, read_failed };
    outcome status = outcome::cannot_open;
    std::string bytes;
};
// Reads the whole file when it holds at most `cap` bytes; a larger file is refused before anything
// beyond the cap is allocated.
capped_read read_file_capped(const std::filesystem::path& path, std::size_t cap);
// Reads at most `limit` bytes from the start of the file; nothing when it cannot be opened.
std::optional<std::string> read_file_head(const std::filesystem::path& path, std::size_t limit);

}  // namespace dravik_proxy
