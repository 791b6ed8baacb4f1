// Shared files that other processes read (compile-lock holders, build records) are replaced whole,
// so that a reader sees the old content or the new one, never half of it.
#pragma once

#include <filesystem>
#include <string>

namespace dravik_proxy {

// Writes the bytes to target + ".tmp." + this process's id and moves that over the target. False
// when the target was not replaced; the temporary file is removed then.
bool write_file_replacing(const std::filesystem::path& target, const std::string& bytes);

}  // namespace dravik_proxy
