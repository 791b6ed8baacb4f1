// Scanning ranges of source files for declarations and call sites. A file is streamed from its
// start and only the lines around the one being looked at are held, so a header of any size is
// scanned in bounded memory; the call's deadline bounds the time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

// What the lines held at once may cost (text plus the string that holds each): a handful of lines
// around the one looked at, so only lines of tens of megabytes meet it. It is the bound files read
// whole for scanning once had, so every file scanned then is scanned now.
inline constexpr std::size_t max_scan_window_bytes = std::size_t{48} << 20;

// Lines behind the window are dropped this many at a time, so that a scan does not move the window
// for every line.
inline constexpr std::size_t scan_drop_batch_lines = 256;

// One line of a scan: lines[at] is the file's line `index` (0-based); lines holds the margins
// asked for around it, fewer only at the file's start and end.
struct ScanLine {
    const std::vector<std::string>& lines;
    std::size_t at;
    std::size_t index;
};
// Returns false to end the scan.
using ScanVisitor = std::function<bool(const ScanLine&)>;

enum class ScanEnd {
    scanned,       // every line of the range that the file has was visited, or the visitor stopped
    unreadable,    // missing, or refused by the call's read scope: nothing visited
    not_regular,   // a folder, pipe or device: nothing visited
    line_too_long, // the lines to hold met max_scan_window_bytes: the rest of the range was not visited
    read_failed,   // the file broke off: the rest of the range was not visited
};

// Cuts bytes fed in pieces into lines (at line feeds, one carriage return before each removed) and
// visits lines [first, last) with `before` lines before and `after` lines after each held.
class LineWindowScanner {
public:
    LineWindowScanner(std::size_t first, std::size_t last, std::size_t before, std::size_t after, ScanVisitor visit,
                      std::size_t max_held_bytes = max_scan_window_bytes);
    // The next bytes; false once no more are wanted.
    bool feed(std::string_view bytes);
    // Ends the input: a last line without a line feed counts unless the input broke off.
    ScanEnd finish(bool input_complete = true);
    // The most the held lines cost at any time, by the measure of max_held_bytes.
    std::size_t peak_held_bytes() const { return peak_held_; }

private:
    bool holding() const { return index_ >= hold_from_ && index_ < hold_to_; }
    bool room_for(std::size_t more);
    bool end_line();
    bool visit_ready(bool at_end);
    void drop_behind(bool make_room);

    std::size_t last_;
    std::size_t before_;
    std::size_t after_;
    std::size_t hold_from_;
    std::size_t hold_to_;
    ScanVisitor visit_;
    std::size_t max_held_;
    std::vector<std::string> lines_;  // lines_[k] is the file's line base_ + k
    std::size_t base_;
    std::size_t held_ = 0;
    std::size_t peak_held_ = 0;
    std::size_t index_ = 0;      // the line the next bytes belong to
    std::size_t next_visit_;
    std::string line_;
    bool in_line_ = false;
    bool stopped_ = false;
    ScanEnd end_ = ScanEnd::scanned;
};

// The end of a range of span lines from first, kept where each line's 1-based number fits 32 bits.
inline std::size_t window_end(std::size_t first, std::size_t span) {
    return std::min<std::size_t>(first + span, INT32_MAX);
}

// Scans lines [first, last) (0-based) of the file at `path` as above. A file that was there but not
// scanned in full is named in the call's answer (SourceReadScope).
ScanEnd scan_source_lines(const std::string& path, std::size_t first, std::size_t last, std::size_t before,
                          std::size_t after, const ScanVisitor& visit);

}  // namespace tq
