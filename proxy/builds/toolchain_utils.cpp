/*
 * Small helpers for the toolchain code: time, text, versions, processes and files. They keep no
 * state between calls. Failures mostly come back as plain values, such as an empty tail or an
 * error text, and write_json_atomic reports nothing at all, so its callers cannot tell whether the
 * file was written.
 */
#include "builds/toolchain_utils.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/outside_file.h"
#include "platform/process_helpers.h"
#include "src/text_utils.h"

namespace dravik_proxy {

double now_seconds() {
    // Cuts the wall-clock time to whole 100-nanosecond ticks, which the division below turns into
    // seconds with a fraction.
    const auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
        std::chrono::system_clock::now().time_since_epoch());
    return static_cast<double>(ticks.count()) / 1e7;
}

std::string trim_whitespace(const std::string& text) {
    static constexpr const char* blanks = " \t\n\v\f\r";
    const auto last = text.find_last_not_of(blanks);
    // Text of blanks only ends here, so the search for the first non-blank below is sure to
    // succeed.
    if (last == std::string::npos) return {};
    const auto first = text.find_first_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Collects up to four runs of digits and treats anything else as a separator: "10.0.22621.0" gives
// 10, 0, 22621, 0 and "v14.3" gives 14, 3, 0, 0. A fifth run is ignored.
std::array<std::int64_t, 4> parse_version4(const std::string& text) {
    std::array<std::int64_t, 4> parts{0, 0, 0, 0};
    std::size_t slot = 0;
    std::size_t i = 0;
    while (i < text.size() && slot < parts.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        // Wrapping arithmetic: an absurdly long run must not be undefined behaviour.
        std::uint64_t value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
            ++i;
        }
        parts[slot++] = static_cast<std::int64_t>(value);
    }
    return parts;
}

int compare_versions(const std::string& a, const std::string& b) {
    const auto left = parse_version4(a);
    const auto right = parse_version4(b);
    if (left > right) return 1;
    if (left < right) return -1;
    return 0;
}

argv_run run_argv(const std::vector<std::string>& argv, int timeout_s) {
    argv_run run;
    if (argv.empty()) {
        run.error = "empty argv";
        return run;
    }
    const std::vector<std::string> arguments(argv.begin() + 1, argv.end());
    // The timeout turns from seconds into milliseconds, 30 into 30000; the product must fit an
    // int.
    auto captured = platform::run_capture(argv.front(), arguments, timeout_s * 1000);
    run.exit_code = captured.exit_code;
    run.output = std::move(captured.output);
    run.error = std::move(captured.error);
    return run;
}

std::string file_tail(const std::string& path, std::size_t n) {
    // Logs are written by other programs: a pipe or a link to a device there must not hold the proxy.
    auto tail = platform::read_outside_tail(path_from_utf8(path), n);
    // A failed read and an empty file look the same to the caller.
    return tail.ok() ? std::move(tail.bytes) : std::string();
}

std::string joined_path(const std::string& root, std::initializer_list<const char*> parts) {
    std::filesystem::path path = path_from_utf8(root);
    // The /= operator adds the separators. Parts must be relative, since an absolute one would
    // replace what was joined so far.
    for (const char* part : parts) path /= part;
    return path_to_utf8(path);
}

std::string utf8_prefix(const std::string& text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    // Step back over continuation bytes so that no character is split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string join_strings(const std::vector<std::string>& parts, const std::string& separator) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined += separator;
        joined += parts[i];
    }
    return joined;
}

void write_json_atomic(const std::string& path, const json& value) {
    // Sits beside the target so the rename stays in one folder and readers meet the old or the new
    // content. The name is fixed, so writers of the same path must take turns, as the fix
    // launchers do under their mutex.
    const std::string temporary = path + ".tmp";
    {
        // The inner block closes the stream before the rename; Windows would not rename a file
        // that is still open this way.
        std::ofstream out(path_from_utf8(temporary), std::ios::binary | std::ios::trunc);
        if (!out) return;
        // The replace handler swaps invalid UTF-8 for a replacement character where dump would
        // otherwise throw.
        out << value.dump(-1, ' ', false, json::error_handler_t::replace);
        if (!out) return;
    }
    std::error_code ignored;
    // If this fails, the previous file stays as it was and the temporary one is left behind.
    std::filesystem::rename(path_from_utf8(temporary), path_from_utf8(path), ignored);
}

}  // namespace dravik_proxy
