// The line window of source scans: any bytes, cut into pieces anywhere, any range and margins, any
// bound. Every visit sees the file's own line with the margins it asked for (fewer only beside a line too
// long to hold), the visits are the same however the bytes arrive, and what is held never passes the bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "offline/source_scan.h"

namespace {

struct scan_result {
    std::vector<std::string> visits;
    tq::ScanEnd end = tq::ScanEnd::scanned;
    std::size_t peak = 0;
};

scan_result scan(std::string_view text, std::size_t first, std::size_t last, std::size_t before, std::size_t after,
                 const std::string& needle, std::size_t max_held, std::size_t piece, std::size_t stop_after,
                 const std::vector<std::string>& expected, const std::vector<std::size_t>& ends_through) {
    scan_result result;
    tq::LineWindowScanner scanner(
        first, last, before, after, needle,
        [&](const tq::ScanLine& line) {
            // The visited line is the file's line of that index, and the margins are there.
            if (line.at >= line.lines.size() || line.index >= expected.size()) std::abort();
            if (line.lines[line.at] != expected[line.index]) std::abort();
            if (line.lines[line.at].find(needle) == std::string::npos) std::abort();
            const std::size_t behind = line.index < before ? line.index : before;
            const std::size_t ahead = expected.size() - 1 - line.index < after ? expected.size() - 1 - line.index : after;
            // Fewer lines before it only where the line before the first shown was too long to hold: the
            // file up to that line's end holds at least the bound.
            if (line.at < behind && ends_through[line.index - line.at - 1] < max_held) std::abort();
            const std::size_t shown_ahead = line.lines.size() - 1 - line.at;
            // Fewer lines after it only where the next line did not fit beside them: the file up to that
            // line's end holds at least the bound.
            if (shown_ahead < ahead && ends_through[line.index + shown_ahead + 1] < max_held) std::abort();
            if (shown_ahead > ahead || line.at > behind) std::abort();
            for (std::size_t k = 0; k <= line.at + shown_ahead; ++k) {
                if (line.lines[k] != expected[line.index - line.at + k]) std::abort();
            }
            result.visits.push_back(std::to_string(line.index));
            return result.visits.size() < stop_after;
        },
        max_held);
    for (std::size_t at = 0; at < text.size(); at += piece) {
        if (!scanner.feed(text.substr(at, piece))) break;
    }
    result.end = scanner.finish();
    result.peak = scanner.peak_held_bytes();
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    // Eight bytes of knobs: the range, the margins, the bound, where to cut, when to stop and what to look for.
    const std::size_t first = data[0] % 16;
    const std::size_t last = data[1] == 255 ? SIZE_MAX : first + data[1] % 24;
    const std::size_t before = data[2] % 5;
    const std::size_t after = data[3] % 14;
    const std::size_t max_held = data[4] == 255 ? tq::max_scan_window_bytes : std::size_t{data[4]} * 8;
    const std::size_t piece = 1 + data[5] % 17u;
    const std::size_t stop_after = data[6] == 0 ? SIZE_MAX : data[6];
    const std::string needle = data[7] % 4 == 0 ? std::string() : std::string(1 + data[7] % 2, static_cast<char>('a' + data[7] % 3));
    const std::string_view text(reinterpret_cast<const char*>(data + 8), size - 8);

    // The lines of the text, split at line feeds, one carriage return at the end of each removed; a
    // final line feed adds no empty line.
    std::vector<std::string> expected;
    std::vector<std::size_t> ends_through;  // the bytes of the text up to each line's end
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        ends_through.push_back(end);
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        expected.push_back(std::move(line));
        start = end + 1;
    }

    const scan_result whole = scan(text, first, last, before, after, needle, max_held, text.size() ? text.size() : 1,
                                   stop_after, expected, ends_through);
    const scan_result pieces = scan(text, first, last, before, after, needle, max_held, piece, stop_after, expected,
                                    ends_through);
    if (whole.visits != pieces.visits || whole.end != pieces.end) std::abort();
    if (whole.peak > max_held || pieces.peak > max_held) std::abort();
    // A scan that ended well visited every line of the range the file has that holds the needle, in
    // order, up to the stop.
    if (whole.end == tq::ScanEnd::scanned) {
        std::vector<std::string> wanted;
        for (std::size_t i = first; i < last && i < expected.size() && wanted.size() < stop_after; ++i) {
            if (expected[i].find(needle) != std::string::npos) wanted.push_back(std::to_string(i));
        }
        if (whole.visits != wanted) std::abort();
    } else if (whole.end == tq::ScanEnd::line_too_long) {
        // Every line found before the scan met the bound was visited, in order, none passed over.
        std::size_t next = 0;
        for (std::size_t i = first; i < last && i < expected.size() && next < whole.visits.size(); ++i) {
            if (expected[i].find(needle) == std::string::npos) continue;
            if (whole.visits[next++] != std::to_string(i)) std::abort();
        }
        if (next != whole.visits.size()) std::abort();
    } else {
        std::abort();
    }
    return 0;
}
