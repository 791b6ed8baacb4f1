/*
 * Ties a build record to one particular process by storing its image path and start time beside
 * the pid, then comparing them with whatever runs under that pid later.
 */
#include "builds/launcher_process.h"

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "src/time_utils.h"

namespace dravik_proxy {

void record_launcher_identity(json& record, int pid) {
    // Values that cannot be read are left out, so launcher_alive skips that comparison instead of
    // failing it.
    if (const std::string image = platform::process_image_path(pid); !image.empty()) record["launcher_image"] = image;
    if (const std::uint64_t start = platform::process_start_time(pid); start != 0) record["launcher_start"] = start;
}

bool launcher_alive(const json& record) {
    const auto pid = json_int_or(record, "pid", 0);
    // The range test comes first because the pid is narrowed to int.
    if (pid <= 0 || pid > INT32_MAX || !platform::process_alive(static_cast<int>(pid))) return false;
    const auto image = record.find("launcher_image");
    if (image != record.end() && image->is_string() &&
        platform::process_image_path(static_cast<int>(pid)) != image->get<std::string>()) {
        return false;
    }
    const auto start = record.find("launcher_start");
    // A reused pid running the same program still differs here: a stored start of 900 against a
    // current 1300 means the launcher is gone.
    if (start != record.end() && start->is_number_unsigned() &&
        platform::process_start_time(static_cast<int>(pid)) != start->get<std::uint64_t>()) {
        return false;
    }
    return true;
}

}  // namespace dravik_proxy
