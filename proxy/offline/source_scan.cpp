#include "offline/source_scan.h"

#include <algorithm>
#include <cstring>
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
                                     std::string needle, ScanVisitor visit, std::size_t max_held_bytes)
    : first_(first),
      last_(last),
      before_(before),
      after_(after),
      hold_from_(first - std::min(first, before)),
      hold_to_(last > first ? saturating_add(last, after) : first),
      needle_(std::move(needle)),
      visit_(std::move(visit)),
      max_held_(max_held_bytes) {
    stopped_ = first >= last;
    if (!stopped_ && hold_from_ == 0) start_holding();
}

void LineWindowScanner::stop(ScanEnd end) {
    end_ = end;
    stopped_ = true;
}

// Lines before any the scan needs are only counted.
std::string_view LineWindowScanner::skip_lines(std::string_view bytes) {
    while (index_ < hold_from_ && !bytes.empty()) {
        const void* feed = std::memchr(bytes.data(), '\n', bytes.size());
        if (!feed) return {};
        bytes.remove_prefix(static_cast<std::size_t>(static_cast<const char*>(feed) - bytes.data()) + 1);
        ++index_;
    }
    if (index_ >= hold_from_) start_holding();
    return bytes;
}

void LineWindowScanner::start_holding() {
    if (holding_) return;
    holding_ = true;
    starts_capacity_ = saturating_add(saturating_add(before_, after_), 4);
    starts_ = std::make_unique<std::size_t[]>(starts_capacity_);
    starts_line_ = index_;
    push_start(0);
}

void LineWindowScanner::push_start(std::size_t offset) {
    if (starts_count_ == starts_capacity_) {
        // Not reached while the window drops what it no longer needs; kept correct all the same.
        auto grown = std::make_unique<std::size_t[]>(starts_capacity_ * 2);
        for (std::size_t k = 0; k < starts_count_; ++k) grown[k] = starts_[(starts_head_ + k) % starts_capacity_];
        starts_ = std::move(grown);
        starts_capacity_ *= 2;
        starts_head_ = 0;
    }
    starts_[(starts_head_ + starts_count_) % starts_capacity_] = offset;
    ++starts_count_;
}

void LineWindowScanner::pop_start() {
    starts_head_ = (starts_head_ + 1) % starts_capacity_;
    --starts_count_;
    ++starts_line_;
}

// The first line a visit may still need: the margin before the oldest waiting line, or before the
// line being read.
std::size_t LineWindowScanner::keep_from_line() const {
    const std::size_t anchor = pending_.empty() ? index_ : pending_.front();
    return std::max(hold_from_, anchor - std::min(anchor, before_));
}

// Bytes before the first kept line go: in one move once they are many, or all when the bound needs
// the room.
void LineWindowScanner::drop_dead_bytes(bool need_room) {
    const std::size_t keep = keep_from_line();
    while (starts_line_ < keep && starts_count_ > 1) pop_start();
    const std::size_t dead = start_of(starts_line_);
    if (dead == 0 || (!need_room && dead < buf_.size() / 2 && dead < 64 * 1024)) return;
    buf_.erase(0, dead);
    for (std::size_t k = 0; k < starts_count_; ++k) starts_[(starts_head_ + k) % starts_capacity_] -= dead;
    scan_pos_ -= dead;
    line_checked_ -= std::min(line_checked_, dead);
}

bool LineWindowScanner::feed(std::string_view bytes) {
    while (!bytes.empty() && !stopped_) {
        if (!holding_) {
            bytes = skip_lines(bytes);
            continue;
        }
        if (passing_) {
            bytes = pass_long_line(bytes);
            continue;
        }
        if (buf_.size() >= max_held_) {
            drop_dead_bytes(true);
            if (buf_.size() >= max_held_ && !pending_.empty()) {
                // The lines after a waiting line are too long to hold: it was found, so it is visited with the
                // lines after it that were read, as at the file's end, rather than lost with the rest.
                if (!visit_ready(true)) break;
                if (index_ >= last_) {
                    stop(ScanEnd::scanned);
                    break;
                }
                drop_dead_bytes(true);
            }
            if (buf_.size() >= max_held_) {
                if (!start_passing_long_line()) {
                    stop(ScanEnd::line_too_long);
                    break;
                }
                continue;
            }
        }
        const std::size_t take = std::min(bytes.size(), max_held_ - buf_.size());
        buf_.append(bytes.data(), take);
        bytes.remove_prefix(take);
        peak_held_ = std::max(peak_held_, buf_.size());
        if (!complete_lines()) break;
        drop_dead_bytes(false);
    }
    return !stopped_;
}

// The line being read fills the bound and no line waits for it. A line of the range that holds the
// needle cannot be shown: false. Any other line is no margin of the lines after it, so its bytes go
// and the rest of it is searched as it passes.
bool LineWindowScanner::start_passing_long_line() {
    if (!pending_.empty()) return false;
    const bool in_range = index_ >= first_ && index_ < last_;
    const std::string_view read(buf_.data() + scan_pos_, buf_.size() - scan_pos_);
    if (in_range && (needle_.empty() || read.find(needle_) != std::string_view::npos)) return false;
    passing_ = true;
    // Only a line of the range is searched, and its needle is not empty.
    passed_tail_.clear();
    if (in_range) passed_tail_.assign(read.substr(read.size() - std::min(read.size(), needle_.size() - 1)));
    buf_.clear();
    scan_pos_ = 0;
    line_checked_ = 0;
    return true;
}

std::string_view LineWindowScanner::pass_long_line(std::string_view bytes) {
    const void* feed = std::memchr(bytes.data(), '\n', bytes.size());
    const std::size_t part = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - bytes.data()) : bytes.size();
    if (index_ >= first_ && index_ < last_) {
        const std::string_view piece = bytes.substr(0, part);
        // The needle may begin in the bytes already passed.
        const std::string joint = passed_tail_ + std::string(piece.substr(0, std::min(piece.size(), needle_.size() - 1)));
        if (joint.find(needle_) != std::string::npos || piece.find(needle_) != std::string_view::npos) {
            stop(ScanEnd::line_too_long);
            return {};
        }
        const std::size_t overlap = needle_.size() - 1;
        const std::string kept = passed_tail_ + std::string(piece.substr(piece.size() - std::min(piece.size(), overlap)));
        passed_tail_ = kept.substr(kept.size() - std::min(kept.size(), overlap));
    }
    if (!feed) return {};
    // The lines after it start afresh, without it as their margin.
    passing_ = false;
    passed_tail_.clear();
    ++index_;
    starts_head_ = 0;
    starts_count_ = 0;
    starts_line_ = index_;
    push_start(0);
    if (index_ >= last_) stop(ScanEnd::scanned);
    return bytes.substr(part + 1);
}

bool LineWindowScanner::complete_lines() {
    while (!stopped_) {
        // The line being read has no line feed before line_checked_: a long line is searched once.
        const std::size_t from = std::max(scan_pos_, line_checked_);
        const void* feed = std::memchr(buf_.data() + from, '\n', buf_.size() - from);
        if (!feed) {
            line_checked_ = buf_.size();
            return true;
        }
        if (!needle_.empty() && pending_.empty()) {
            if (!skip_to_needle()) return !stopped_;
            feed = std::memchr(buf_.data() + scan_pos_, '\n', buf_.size() - scan_pos_);
            if (!feed) {
                line_checked_ = buf_.size();
                return true;
            }
        }
        if (!complete_line(static_cast<std::size_t>(static_cast<const char*>(feed) - buf_.data()))) return false;
    }
    return false;
}

// With no line waiting, the complete lines before the next occurrence of the needle hold none of it:
// they are passed in one go, keeping only where the last `before` of them start. False when the scan
// ended there (the range is over). The needle holds no line feed.
bool LineWindowScanner::skip_to_needle() {
    const std::size_t complete_end = std::string_view(buf_).rfind('\n') + 1;  // some line is complete
    const std::string_view lines(buf_.data() + scan_pos_, complete_end - scan_pos_);
    const std::size_t hit = lines.find(needle_);
    const std::size_t last_feed = hit == std::string_view::npos ? lines.size() - 1 : lines.substr(0, hit).rfind('\n');
    if (last_feed == std::string_view::npos) return true;
    const std::size_t limit = scan_pos_ + last_feed + 1;  // where the first line not passed starts
    std::size_t passed = 0;
    for (std::size_t at = scan_pos_; at < limit; ++passed) {
        at = static_cast<std::size_t>(static_cast<const char*>(std::memchr(buf_.data() + at, '\n', limit - at)) - buf_.data()) + 1;
    }
    if (index_ < last_ && last_ - index_ <= passed) {
        // The rest of the range holds no occurrence.
        stop(ScanEnd::scanned);
        return false;
    }
    const std::size_t new_index = index_ + passed;
    const std::size_t need_from = std::max(index_ + 1, new_index - std::min(new_index, before_));
    // The starts of lines need_from .. new_index, found backwards from `limit`.
    std::vector<std::size_t> tail(new_index - need_from + 1);
    tail.back() = limit;
    for (std::size_t k = tail.size() - 1; k > 0; --k) {
        const std::size_t feed = std::string_view(buf_.data() + scan_pos_, tail[k] - 1 - scan_pos_).rfind('\n');
        tail[k - 1] = feed == std::string_view::npos ? scan_pos_ : scan_pos_ + feed + 1;
    }
    if (need_from > index_ + 1) {
        // The lines kept so far are no margin of anything any more: the kept lines start again.
        starts_head_ = 0;
        starts_count_ = 0;
        starts_line_ = need_from;
    }
    for (const std::size_t start : tail) push_start(start);
    index_ = new_index;
    scan_pos_ = limit;
    line_checked_ = limit;
    return true;
}

// The line index_ ends at `end` (its line feed, or the end of the input): it waits for a visit when
// it holds the needle, and the lines waiting that now have their lines after them are visited.
bool LineWindowScanner::complete_line(std::size_t end) {
    if (index_ >= first_ && index_ < last_) {
        const bool holds = needle_.empty() ||
                           std::string_view(buf_.data() + scan_pos_, end - scan_pos_).find(needle_) != std::string_view::npos;
        if (holds) pending_.push_back(index_);
    }
    scan_pos_ = end + 1;
    line_checked_ = scan_pos_;
    push_start(scan_pos_);
    ++index_;
    if (!visit_ready(false)) return false;
    // Every line a visit may look at has been read, or the range is over and no line waits.
    if (index_ >= hold_to_ || (index_ >= last_ && pending_.empty())) stop(ScanEnd::scanned);
    return !stopped_;
}

// Visits each waiting line whose lines after it are all read (or, at the end, that the file has).
bool LineWindowScanner::visit_ready(bool at_end) {
    while (!pending_.empty() && !stopped_) {
        const std::size_t line = pending_.front();
        if (!at_end && index_ - 1 - line < after_) return true;
        pending_.pop_front();
        if (!visit(line)) return false;
    }
    return !stopped_;
}

bool LineWindowScanner::visit(std::size_t line) {
    const std::size_t from = std::max(starts_line_, line - std::min(line, before_));
    const std::size_t to = std::min(saturating_add(line, after_), index_ - 1);
    std::vector<std::string> lines;
    lines.reserve(to - from + 1);
    for (std::size_t k = from; k <= to; ++k) {
        const std::size_t begin = start_of(k);
        std::size_t end = start_of(k + 1) - 1;
        if (end > begin && buf_[end - 1] == '\r') --end;
        lines.emplace_back(buf_.data() + begin, end - begin);
    }
    if (!visit_(ScanLine{lines, line - from, line})) stop(ScanEnd::scanned);
    return !stopped_;
}

ScanEnd LineWindowScanner::finish(bool input_complete) {
    if (!stopped_) {
        if (!input_complete) {
            stop(ScanEnd::read_failed);
        } else if (holding_) {
            // A last line without a line feed ends where the input does.
            if (scan_pos_ < buf_.size()) complete_line(buf_.size());
            if (!stopped_) visit_ready(true);
        }
    }
    stopped_ = true;
    return end_;
}

ScanEnd scan_source_lines(const std::string& path, std::size_t first, std::size_t last, std::size_t before,
                          std::size_t after, const std::string& needle, const ScanVisitor& visit) {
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
        LineWindowScanner scanner(first, last, before, after, needle, visit);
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
