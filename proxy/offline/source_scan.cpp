#include "offline/source_scan.h"

#include <algorithm>
#include <utility>

#include "offline/index_db.h"
#include "offline/source_roots.h"
#include "platform/outside_file.h"
#include "src/text_utils.h"

namespace tq {

namespace {

constexpr std::size_t scan_chunk_bytes = 64 * 1024;

std::size_t saturating_add(std::size_t a, std::size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

void name_unscanned(const std::string& path, ScanEnd end) {
    SourceReadScope* scope = SourceReadScope::current();
    if (!scope) return;
    switch (end) {
    case ScanEnd::not_regular: scope->note_not_scanned(path, "not a regular file"); break;
    case ScanEnd::line_too_long:
        scope->note_not_scanned(path, "lines longer than " + std::to_string(max_scan_window_bytes >> 20) + " MiB");
        break;
    case ScanEnd::read_failed: scope->note_not_scanned(path, "a read failed"); break;
    case ScanEnd::scanned:
    case ScanEnd::unreadable: break;
    }
}

}  // namespace

LineWindowScanner::LineWindowScanner(std::size_t first, std::size_t last, std::size_t before, std::size_t after,
                                     ScanVisitor visit, std::size_t max_held_bytes)
    : last_(last),
      before_(before),
      after_(after),
      hold_from_(first - std::min(first, before)),
      hold_to_(last > first ? saturating_add(last, after) : first),
      visit_(std::move(visit)),
      max_held_(max_held_bytes),
      base_(hold_from_),
      next_visit_(first) {
    stopped_ = first >= last;
}

bool LineWindowScanner::feed(std::string_view bytes) {
    while (!bytes.empty() && !stopped_) {
        const std::size_t feed = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, feed);
        in_line_ = true;
        if (holding()) {
            if (!room_for(piece.size())) return false;
            line_.append(piece);
        }
        bytes.remove_prefix(feed == std::string_view::npos ? bytes.size() : feed + 1);
        if (feed != std::string_view::npos && !end_line()) return false;
    }
    return !stopped_;
}

// Room for the line being read and `more` bytes of it; when even with every line behind the window
// dropped there is none, the scan ends.
bool LineWindowScanner::room_for(std::size_t more) {
    const auto fits = [&] {
        const std::size_t used = held_ + platform::line_overhead_bytes + line_.size();
        return used <= max_held_ && more <= max_held_ - used;
    };
    if (!fits()) drop_behind(true);
    if (!fits()) {
        end_ = ScanEnd::line_too_long;
        stopped_ = true;
        return false;
    }
    peak_held_ = std::max(peak_held_, held_ + platform::line_overhead_bytes + line_.size() + more);
    return true;
}

bool LineWindowScanner::end_line() {
    if (holding()) {
        if (!room_for(0)) return false;
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        held_ += line_.size() + platform::line_overhead_bytes;
        lines_.push_back(std::move(line_));
        line_.clear();
    }
    in_line_ = false;
    ++index_;
    if (!visit_ready(false)) return false;
    // Every line a visit may look at has been read.
    if (index_ >= hold_to_) stopped_ = true;
    return !stopped_;
}

// Visits each line of the range whose lines after it are all held (or, at the end, that the file has).
bool LineWindowScanner::visit_ready(bool at_end) {
    while (next_visit_ < last_ && next_visit_ < index_ && (at_end || index_ - next_visit_ > after_)) {
        const ScanLine line{lines_, next_visit_ - base_, next_visit_};
        ++next_visit_;
        if (!visit_(line)) {
            stopped_ = true;
            return false;
        }
        drop_behind(false);
    }
    return true;
}

// Lines no visit needs any more are dropped in batches (a visit may see more lines before it than
// asked for); all of them at once when the window's cost asks for room.
void LineWindowScanner::drop_behind(bool make_room) {
    const std::size_t keep_from = next_visit_ - std::min(next_visit_, before_);
    if (keep_from <= base_) return;
    const std::size_t dropped = std::min(keep_from - base_, lines_.size());
    if (!make_room && dropped < scan_drop_batch_lines) return;
    for (std::size_t k = 0; k < dropped; ++k) held_ -= lines_[k].size() + platform::line_overhead_bytes;
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(dropped));
    base_ += dropped;
}

ScanEnd LineWindowScanner::finish(bool input_complete) {
    if (!stopped_) {
        if (!input_complete) {
            end_ = ScanEnd::read_failed;
        } else if (!in_line_ || end_line()) {
            visit_ready(true);
        }
    }
    stopped_ = true;
    return end_;
}

ScanEnd scan_source_lines(const std::string& path, std::size_t first, std::size_t last, std::size_t before,
                          std::size_t after, const ScanVisitor& visit) {
    // File reads count against the call's time as its statements do.
    QueryBounds::check_deadline();
    if (first >= last) return ScanEnd::scanned;
    if (!SourceReadScope::current_admits(path, true)) return ScanEnd::unreadable;
    platform::open_status status = platform::open_status::missing;
    const platform::outside_file file = platform::outside_file::open(dravik_proxy::path_from_utf8(path), status);
    ScanEnd end = ScanEnd::unreadable;
    if (status == platform::open_status::not_regular) {
        end = ScanEnd::not_regular;
    } else if (status == platform::open_status::failed) {
        end = ScanEnd::read_failed;
    } else if (file.is_open()) {
        LineWindowScanner scanner(first, last, before, after, visit);
        std::vector<char> chunk(scan_chunk_bytes);
        std::uint64_t offset = 0;
        bool complete = true;
        for (;;) {
            QueryBounds::check_deadline();
            const long long got = file.read_at(offset, chunk.data(), chunk.size());
            if (got < 0) complete = false;
            if (got <= 0) break;
            offset += static_cast<std::uint64_t>(got);
            if (!scanner.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)))) break;
        }
        end = scanner.finish(complete);
    }
    name_unscanned(path, end);
    return end;
}

}  // namespace tq
