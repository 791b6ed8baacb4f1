/*
 * Turns file times and the platform layer's bounded reads into results without exceptions for the
 * crash code.
 */
#include "crash/crash_files.h"

#include <chrono>
#include <utility>

#include "platform/outside_file.h"

namespace dravik_proxy {

std::optional<double> file_mtime_seconds(const std::filesystem::path& path) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    // The file clock's epoch differs between standard libraries, so the time is moved to the
    // system clock before it is compared with Unix times.
    const auto system = std::chrono::file_clock::to_sys(written);
    return std::chrono::duration<double>(system.time_since_epoch()).count();
}

capped_read read_file_capped(const std::filesystem::path& path, std::size_t cap) {
    capped_read result;
    platform::outside_read read = platform::read_outside_file(path, cap);
    // Returns the default status, cannot_open. Below, a failed read outranks truncation, and bytes
    // are passed on only with ok.
    if (read.status != platform::open_status::opened) return result;
    if (read.read_failed) {
        result.status = capped_read::outcome::read_failed;
    } else if (read.truncated) {
        result.status = capped_read::outcome::too_large;
    } else {
        result.status = capped_read::outcome::ok;
        result.bytes = std::move(read.bytes);
    }
    return result;
}

std::optional<std::string> read_file_head(const std::filesystem::path& path, std::size_t limit) {
    platform::outside_read read = platform::read_outside_file(path, limit);
    if (!read.ok()) return std::nullopt;
    return std::move(read.bytes);
}

}  // namespace dravik_proxy
