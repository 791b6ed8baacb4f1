/*
 * Turns the bytes of a capture, fed in chunks of whatever size, into header roles, per-column sums
 * and maxima, a compact list of frame times and the few worst frames. Chunks are cut into lines;
 * the first non-empty line decides which columns matter, and the later ones are scanned just as
 * far as the last of those. Header and rows write into one capture object, which is complete after
 * the reader has been finished. Frame times arrive in row order, so the store has to be sorted
 * before it is counted or walked in ascending order.
 */
#include "profile/csv_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

#include "platform/outside_file.h"
#include "platform/platform.h"
#include "profile/csv_stats.h"
#include "src/text_utils.h"

namespace dravik_proxy {
namespace {

constexpr std::uint8_t csv_unread_column = 0;
constexpr std::uint8_t csv_sampled_column = 1;
constexpr std::uint8_t csv_frame_column = 2;

// Expects a lower-cased name. It turns away names such as "texturememory" or "poolmb"; whatever
// passes and has no role of its own is sampled as a stat.
bool csv_is_stat_name(std::string_view lower_name) {
    return lower_name.find("memory") == std::string_view::npos && !lower_name.ends_with("mb");
}

// Shortest data rows that carry a frame time: "1" and a line feed as digits, "-1" as a value.
constexpr std::uint64_t csv_shortest_digits_row = 2;
constexpr std::uint64_t csv_shortest_value_row = 3;

constexpr std::uint32_t csv_powers_of_ten[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// `digits` x 10^`shift` when it fits in 32 bits.
std::optional<std::uint32_t> csv_scaled_digits(std::uint64_t digits, int shift) {
    // Dividing the limit instead of multiplying the digits keeps the test itself from overflowing:
    // at shift 1 the largest digits accepted are 429496729. The range check on shift also guards
    // the table index.
    if (shift < 0 || shift > 9 || digits > UINT32_MAX / csv_powers_of_ten[shift]) return std::nullopt;
    return static_cast<std::uint32_t>(digits * csv_powers_of_ten[shift]);
}

// The frame listed first among hitches: the longer, then the earlier.
bool csv_worse_frame(const csv_worst_frame& a, const csv_worst_frame& b) {
    return a.ms != b.ms ? a.ms > b.ms : a.row < b.row;
}

}  // namespace

// Returns false when the cell cannot be held as 32-bit digits, and the caller then keeps it as a
// double. The first accepted cell sets the number of decimals. With 16.67 kept as 1667, a cell
// 16.675 turns that into 16670 and is stored as 16675; a following 17 is stored as 17000.
bool frame_time_store::add_digits(const plain_decimal& parts) {
    if (parts.negative || parts.digits > UINT32_MAX) return false;
    if (decimals_ < 0) decimals_ = parts.decimals;
    if (parts.decimals > decimals_) {
        // Every kept cell takes the new number of decimals, when the largest still fits.
        const int shift = parts.decimals - decimals_;
        // The largest kept digits stand for all of them, and they are tested before any cell
        // changes, so a refusal leaves the list on its old scale.
        if (!csv_scaled_digits(largest_digits_, shift)) return false;
        for (std::uint32_t& digits : digits_) digits *= csv_powers_of_ten[shift];
        largest_digits_ *= csv_powers_of_ten[shift];
        decimals_ = parts.decimals;
    }
    const std::optional<std::uint32_t> scaled = csv_scaled_digits(parts.digits, decimals_ - parts.decimals);
    if (!scaled) return false;
    digits_.push_back(*scaled);
    largest_digits_ = std::max(largest_digits_, *scaled);
    return true;
}

void frame_time_store::add(double value, const plain_decimal* parts) {
    if (parts && add_digits(*parts)) return;
    // The room is asked for at the first cell that needs a double, so a capture made of plain
    // decimals alone reserves nothing here.
    if (values_.empty() && values_room_ > 0) {
        values_.reserve(values_room_);
        platform::advise_huge_pages(values_.data(), values_.capacity() * sizeof(double));
    }
    values_.push_back(value);
}

void frame_time_store::reserve(std::size_t rows) {
    digits_.reserve(rows);
    platform::advise_huge_pages(digits_.data(), digits_.capacity() * sizeof(std::uint32_t));
}

void frame_time_store::sort(std::uint64_t spare_bytes) {
    sort_ascending(values_);
    // The faster sort needs a second list of equal size: a million digit cells call for 4000000
    // spare bytes.
    sort_ascending(digits_, spare_bytes >= digits_.size() * sizeof(std::uint32_t));
}

// Both lists must already be ascending, since each is searched by halving. A value equal to the
// threshold is not counted: of 10, 20 and 30, one is above 20.
std::size_t frame_time_store::count_above(double threshold) const {
    const auto first_digits = std::partition_point(digits_.begin(), digits_.end(), [&](std::uint32_t digits) {
        return plain_decimal_value(digits, decimals_) <= threshold;
    });
    const auto first_value = std::upper_bound(values_.begin(), values_.end(), threshold);
    return static_cast<std::size_t>(digits_.end() - first_digits) + static_cast<std::size_t>(values_.end() - first_value);
}

void frame_time_store::release() {
    digits_ = {};
    values_ = {};
}

std::uint64_t csv_capture::held_bytes() const {
    std::uint64_t held = frame_times.held_bytes();
    for (const csv_worst_frame& frame : worst_frames) held += sizeof frame + frame.events.capacity();
    for (const std::string& name : names) held += sizeof name + name.capacity();
    for (const std::string& name : lower_names) held += sizeof name + name.capacity();
    return held + samples.size() * sizeof(csv_column_samples) + stat_columns.size() * sizeof(int);
}

// Lines lying whole within the chunk are parsed in place; just the piece cut off at its end is
// copied. Feeding "a,b" with a line feed and then "1," parses the header and holds "1,"; a next
// chunk starting with "2" and a line feed completes the row "1,2".
void csv_capture_reader::feed(std::string_view bytes) {
    if (stopped()) return;
    capture_.bytes += bytes.size();
    if (!partial_line_.empty()) {
        const std::size_t feed_end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, feed_end);
        // The joined length is tested before appending, so the held piece cannot grow past the
        // limit however many chunks pass without a line feed.
        if (!line_fits(partial_line_.size() + piece.size())) return;
        partial_line_.append(piece);
        if (feed_end == std::string_view::npos) return;
        line(partial_line_);
        partial_line_.clear();
        bytes.remove_prefix(feed_end + 1);
    }
    for (;;) {
        const void* found = std::memchr(bytes.data(), '\n', bytes.size());
        if (found == nullptr) break;
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
        if (!line_fits(length)) return;
        line(bytes.substr(0, length));
        bytes.remove_prefix(length + 1);
    }
    // The unfinished tail is measured too, so an endless line is caught before its line feed is
    // seen. An empty tail leaves nothing held.
    if (!line_fits(bytes.size())) return;
    partial_line_.assign(bytes);
}

std::string csv_overlong_line_text(std::uint64_t line) {
    return "line " + std::to_string(line) + " is longer than " + std::to_string(csv_max_line_bytes >> 20) + " MiB";
}

bool csv_capture_reader::line_fits(std::size_t length) {
    if (length <= csv_max_line_bytes) return true;
    // The line has not been counted yet, hence the one added. Setting this field is also what
    // makes stopped() true, and dropping the held piece keeps finish() from parsing part of the
    // line.
    capture_.overlong_line = lines_seen_ + 1;
    partial_line_.clear();
    partial_line_.shrink_to_fit();
    return false;
}

csv_capture csv_capture_reader::finish() {
    if (!partial_line_.empty()) line(partial_line_);
    // The heap's order puts worse frames first, so sorting it gives the longest frame at the
    // front. The capture is then moved out, which ends the use of this reader.
    std::sort_heap(capture_.worst_frames.begin(), capture_.worst_frames.end(), csv_worse_frame);
    partial_line_.clear();
    partial_line_.shrink_to_fit();
    return std::move(capture_);
}

void csv_capture_reader::line(std::string_view text) {
    // Blank lines advance this counter alone, so a reported line number matches the position in
    // the stream, while blank lines ahead of the header are not taken for it.
    ++lines_seen_;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.empty()) return;
    ++capture_.lines;
    if (capture_.lines == 1) {
        header(text);
    } else {
        row(text);
    }
}

void csv_capture_reader::header(std::string_view text) {
    for (const std::string_view cell : split_csv_line(text)) {
        if (capture_.names.size() == csv_max_columns) {
            capture_.columns_cut = true;
            break;
        }
        const std::string_view name = trim_blanks_view(cell);
        capture_.names.emplace_back(name);
        capture_.lower_names.push_back(to_lower_ascii(name));
    }
    const auto& lower = capture_.lower_names;
    capture_.frame_column = find_csv_column(lower, {"frametime"});
    capture_.game_thread_column = find_csv_column(lower, {"gamethreadtime"});
    capture_.render_thread_column = find_csv_column(lower, {"renderthreadtime"});
    capture_.rhi_thread_column = find_csv_column(lower, {"rhithreadtime"});
    // Candidates are tried in order over the whole header, so a "gpuframetime" anywhere wins over
    // an earlier "gputime". A column not found stays at -1.
    capture_.gpu_column = find_csv_column(lower, {"gpuframetime", "gputime"});
    for (std::size_t i = 0; i < lower.size(); ++i) {
        if (lower[i] == "events") {
            capture_.events_column = static_cast<int>(i);
            break;
        }
    }

    column_kind_.assign(lower.size(), csv_unread_column);
    const int roles[] = {capture_.frame_column,      capture_.game_thread_column, capture_.render_thread_column,
                         capture_.rhi_thread_column, capture_.gpu_column,         capture_.events_column};
    // Columns with a role are kept out of the stats, so a thread time is not listed twice and the
    // events text is not parsed as numbers.
    std::vector<bool> is_role(lower.size(), false);
    for (const int role : roles) {
        if (role >= 0) is_role[static_cast<std::size_t>(role)] = true;
    }
    for (const int timing : {capture_.game_thread_column, capture_.render_thread_column, capture_.rhi_thread_column,
                             capture_.gpu_column}) {
        if (timing >= 0) column_kind_[static_cast<std::size_t>(timing)] = csv_sampled_column;
    }
    if (capture_.frame_column >= 0) column_kind_[static_cast<std::size_t>(capture_.frame_column)] = csv_frame_column;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        if (is_role[i] || !csv_is_stat_name(lower[i])) continue;
        capture_.stat_columns.push_back(static_cast<int>(i));
        column_kind_[i] = csv_sampled_column;
    }
    capture_.samples.assign(lower.size(), csv_column_samples{});

    // If the last sampled column is the fifth of nine, this ends at 5 and the other four are
    // skipped in each row. The events column is added separately because its kind stays unread.
    for (std::size_t i = 0; i < column_kind_.size(); ++i) {
        if (column_kind_[i] != csv_unread_column) columns_to_scan_ = i + 1;
    }
    if (capture_.events_column >= 0) {
        columns_to_scan_ = std::max(columns_to_scan_, static_cast<std::size_t>(capture_.events_column) + 1);
    }
}

void csv_capture_reader::keep_if_worst(double frame_ms, std::string_view events) {
    // A heap whose top is the least bad frame kept: only the listed few are ever held, whatever
    // the threshold turns out to be, since the hitches listed are the worst frames above it.
    std::vector<csv_worst_frame>& worst = capture_.worst_frames;
    // The events text is left out until the frame is known to be kept, which spares a string copy
    // for the frames turned away.
    const csv_worst_frame frame{capture_.rows, frame_ms, {}};
    if (worst.size() < capture_.worst_kept) {
        worst.push_back(frame);
    } else if (!worst.empty() && csv_worse_frame(frame, worst.front())) {
        // With two places holding 40 and 50 ms, the top is 40, so a frame of 45 replaces it. A
        // later frame of equal length does not, since the earlier one ranks as worse.
        std::pop_heap(worst.begin(), worst.end(), csv_worse_frame);
        worst.back() = frame;
    } else {
        return;
    }
    worst.back().events.assign(events);
    std::push_heap(worst.begin(), worst.end(), csv_worse_frame);
}

void csv_capture_reader::row(std::string_view text) {
    if (!reserved_ && expected_bytes_ > 0) {
        // Room for as many frames as the capture could hold, so that the lists never grow by copying
        // (which would hold the old and the new list at once); pages are only taken as rows come.
        reserved_ = true;
        const auto rows_at_most = [this](std::uint64_t shortest_row) {
            // The added one covers a last row without a line feed: "1", a line feed and "1" are 3
            // bytes but two rows.
            return static_cast<std::size_t>(std::min<std::uint64_t>(expected_bytes_ / shortest_row + 1, std::uint64_t{1} << 32));
        };
        capture_.frame_times.reserve(rows_at_most(csv_shortest_digits_row));
        capture_.frame_times.reserve_values(rows_at_most(csv_shortest_value_row));
    }
    double frame_ms = std::numeric_limits<double>::quiet_NaN();
    plain_decimal frame_parts;
    bool frame_plain = false;
    std::string_view events;
    const char* cell = text.data();
    const char* const end = cell + text.size();
    for (std::size_t index = 0;; ++index) {
        // The bound protects both the kind lookup and the samples indexed below, even when a row
        // has more cells than the header.
        const std::uint8_t kind = index < columns_to_scan_ ? column_kind_[index] : csv_unread_column;
        const char* cell_end = nullptr;
        std::optional<double> value;
        bool plain_cell = false;
        if (kind != csv_unread_column) {
            // Most cells are plain decimals read in the same pass that finds their end.
            double plain = 0;
            plain_decimal parts;
            const char* stop = scan_plain_decimal(cell, end, parts, plain);
            // A number counts as plain only if it fills the cell. For one followed by a blank or
            // an exponent, the comma is searched for and the slower parse decides.
            if (stop != nullptr && (stop == end || *stop == ',')) {
                cell_end = stop;
                value = plain;
                plain_cell = true;
                if (kind == csv_frame_column) frame_parts = parts;
            }
        }
        if (cell_end == nullptr) {
            const void* found = std::memchr(cell, ',', static_cast<std::size_t>(end - cell));
            cell_end = found ? static_cast<const char*>(found) : end;
        }
        const std::string_view raw(cell, static_cast<std::size_t>(cell_end - cell));
        if (index == 0) {
            // Metadata rows such as the trailing "[HasHeaderRowAtEnd]" are not frames.
            const std::string_view first = trim_blanks_view(raw);
            // Leaving here, before any sample is added, keeps such a row out of the sums and the
            // row count.
            if (!first.empty() && first.front() == '[') return;
        }
        if (kind != csv_unread_column) {
            const std::string_view trimmed = value ? raw : trim_blanks_view(raw);
            if (!value && !trimmed.empty()) {
                value = parse_cell_number(trimmed);
                // Blank cells are passed over silently; text and non-finite numbers are what this
                // counts.
                if (!value) ++capture_.non_numeric_cells;
            }
            if (value) {
                csv_column_samples& samples = capture_.samples[index];
                samples.sum += *value;
                // The first value is taken as it is, because the initial 0 would otherwise hide
                // the maximum of a column of negative numbers.
                if (samples.count == 0 || *value > samples.max) samples.max = *value;
                ++samples.count;
                if (kind == csv_frame_column) {
                    frame_ms = *value;
                    frame_plain = plain_cell;
                }
            }
        }
        if (static_cast<int>(index) == capture_.events_column) events = trim_blanks_view(raw);
        if (cell_end == end || index + 1 >= columns_to_scan_) break;
        cell = cell_end + 1;
    }
    // This waits for the end of the scan because the events cell may come after the frame time. A
    // row without a usable frame time still counts as a row.
    if (!std::isnan(frame_ms)) {
        capture_.frame_times.add(frame_ms, frame_plain ? &frame_parts : nullptr);
        keep_if_worst(frame_ms, events);
    }
    ++capture_.rows;
}

std::optional<csv_capture> read_csv_capture_file(const std::filesystem::path& file, std::int32_t worst_n) {
    platform::outside_file_stream in(file);
    if (!in) return std::nullopt;
    csv_capture_reader reader(worst_n);
    reader.expect_bytes(in.size());
    std::vector<char> buffer(std::size_t{1} << 20);
    while (in && !reader.stopped()) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
    }
    // The last read normally ends short and sets the end and fail flags, so bad() alone tells a
    // read error. An overlong line still yields a capture, with its line number set.
    if (in.bad()) return std::nullopt;
    return reader.finish();
}

}  // namespace dravik_proxy
