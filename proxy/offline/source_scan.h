// Scanning ranges of source files for declarations and call sites. A file is streamed from its
// start; only the bytes of the lines around the one being looked at are held, and lines become
// strings only around a line that holds what is looked for, so a header of any size is scanned in
// bounded memory and about the time it takes to read it; the call's deadline bounds the rest.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

// What the bytes of the lines held at once may take: a handful of lines around the one looked at,
// so only lines of tens of megabytes meet it. It is the bound files read whole for scanning once
// had, so every file scanned then is scanned now.
inline constexpr std::size_t max_scan_window_bytes = std::size_t{48} << 20;

// One line of a scan: lines[at] is the file's line `index` (0-based); lines holds the margins
// asked for around it, fewer only at the file's start and end, and beside a line too long to hold.
struct ScanLine {
    const std::vector<std::string>& lines;
    std::size_t at;
    std::size_t index;
};
// Returns false to end the scan.
using ScanVisitor = std::function<bool(const ScanLine&)>;

enum class ScanEnd {
    scanned,       // every line of the range that the file has was looked at, or the visitor stopped
    unreadable,    // missing, or refused by the call's read scope: nothing visited
    not_regular,   // a folder, pipe or device: nothing visited
    line_too_long, // a line of the range that holds the needle, or the lines to hold with it, met
                   // max_scan_window_bytes: the rest of the range was not visited
    read_failed,   // the file broke off: the rest of the range was not visited
};

// Cuts bytes fed in pieces into lines (at line feeds, one carriage return before each removed) and
// visits each line of [first, last) that contains `needle` (every one when it is empty), with
// `before` lines before and `after` lines after it. A line too long to hold that does not hold the
// needle is searched as it passes and is no margin of any line.
class LineWindowScanner {
public:
    LineWindowScanner(std::size_t first, std::size_t last, std::size_t before, std::size_t after, std::string needle,
                      ScanVisitor visit, std::size_t max_held_bytes = max_scan_window_bytes);
    // The next bytes; false once no more are wanted.
    bool feed(std::string_view bytes);
    // Ends the input: a last line without a line feed counts unless the input broke off.
    ScanEnd finish(bool input_complete = true);
    // The most bytes held at once.
    std::size_t peak_held_bytes() const { return peak_held_; }

private:
    std::string_view skip_lines(std::string_view bytes);
    void start_holding();
    void drop_dead_bytes(bool need_room);
    bool complete_lines();
    bool skip_to_needle();
    bool start_passing_long_line();
    std::string_view pass_long_line(std::string_view bytes);
    bool complete_line(std::size_t end);
    bool visit_ready(bool at_end);
    bool visit(std::size_t line);
    std::size_t keep_from_line() const;
    std::size_t start_of(std::size_t line) const { return starts_[(line - starts_line_ + starts_head_) % starts_capacity_]; }
    void push_start(std::size_t offset);
    void pop_start();
    void stop(ScanEnd end);

    std::size_t first_;
    std::size_t last_;
    std::size_t before_;
    std::size_t after_;
    std::size_t hold_from_;
    std::size_t hold_to_;
    std::string needle_;
    ScanVisitor visit_;
    std::size_t max_held_;

    std::size_t index_ = 0;   // the line the next bytes belong to
    bool holding_ = false;    // bytes are kept from here on (index_ reached hold_from_)
    std::string buf_;         // the bytes from the first kept line's start on
    std::size_t scan_pos_ = 0;  // where in buf_ the line index_ starts
    std::size_t line_checked_ = 0;  // the line index_ has no line feed in buf_ before this
    // Where in buf_ each kept line starts, lines starts_line_ .. index_: a ring, since a scan keeps
    // only a few lines at a time.
    std::unique_ptr<std::size_t[]> starts_;
    std::size_t starts_capacity_ = 0;
    std::size_t starts_head_ = 0;
    std::size_t starts_count_ = 0;
    std::size_t starts_line_ = 0;
    std::deque<std::size_t> pending_;  // lines holding the needle, waiting for the lines after them
    bool passing_ = false;    // the line index_ is too long to hold: its bytes pass without being kept
    std::string passed_tail_;  // the last bytes of that line, fewer than the needle's, for a needle across pieces
    std::size_t peak_held_ = 0;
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
                          std::size_t after, const std::string& needle, const ScanVisitor& visit);

}  // namespace tq
