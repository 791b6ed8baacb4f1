#include "crash/crash_files.h"

#include <chrono>
#include <fstream>

namespace dravik_proxy {

std::optional<double> file_mtime_seconds(const std::filesystem::path& path) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    const auto system = std::chrono::file_clock::to_sys(written);
    return std::chrono::duration<double>(system.time_since_epoch()).count();
}

capped_read read_file_capped(const std::filesystem::path& path, std::size_t cap) {
    capped_read result;
    std::error_code ec;
    // A folder is no file, and a pipe or a device would block the read or never end.
    if (!std::filesystem::is_regular_file(path, ec)) return result;
    std::ifstream in(path, std::ios::binary);
    if (!in) return result;
    // One byte past the cap tells a file at the cap from a larger one without reading it whole.
    std::string bytes;
    char buffer[64 * 1024];
    while (in) {
        in.read(buffer, sizeof(buffer));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (bytes.size() + got > cap) {
            result.status = capped_read::outcome::too_large;
            return result;
        }
        bytes.append(buffer, got);
    }
    if (in.bad()) {
        result.status = capped_read::outcome::read_failed;
        return result;
    }
    result.status = capped_read::outcome::ok;
    result.bytes = std::move(bytes);
    return result;
}

std::optional<std::string> read_file_head(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(limit, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace dravik_proxy
