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

bool csv_is_stat_name(std::string_view lower_name) {
    return lower_name.find("memory") == std::string_view::npos && !lower_name.ends_with("mb");
}

// Rows read before the room for all frame times is estimated from their size.
constexpr std::uint64_t csv_estimate_after_bytes = 1 << 20;

}  // namespace

void frame_time_store::add_value(double value) {
    if (!as_values_) {
        // Another form: every kept frame time becomes its value, exactly as read.
        values_.reserve(std::max(digits_.capacity(), digits_.size() + 1));
        platform::advise_huge_pages(values_.data(), values_.capacity() * sizeof(double));
        for (const std::uint32_t digits : digits_) values_.push_back(plain_decimal_value(digits, decimals_));
        digits_ = {};
        as_values_ = true;
    }
    values_.push_back(value);
}

void frame_time_store::reserve(std::size_t rows) {
    if (as_values_) {
        values_.reserve(rows);
        platform::advise_huge_pages(values_.data(), values_.capacity() * sizeof(double));
    } else {
        digits_.reserve(rows);
        platform::advise_huge_pages(digits_.data(), digits_.capacity() * sizeof(std::uint32_t));
    }
}

void frame_time_store::sort() {
    if (as_values_) {
        sort_ascending(values_);
    } else {
        sort_ascending(digits_);
    }
}

double frame_time_store::value(std::size_t i) const {
    return as_values_ ? values_[i] : plain_decimal_value(digits_[i], decimals_);
}

void frame_time_store::release() {
    digits_ = {};
    values_ = {};
}

void csv_capture_reader::feed(std::string_view bytes) {
    if (!partial_line_.empty()) {
        const std::size_t feed_end = bytes.find('\n');
        if (feed_end == std::string_view::npos) {
            partial_line_.append(bytes);
            return;
        }
        partial_line_.append(bytes.substr(0, feed_end));
        line(partial_line_);
        partial_line_.clear();
        bytes.remove_prefix(feed_end + 1);
    }
    for (;;) {
        const void* found = std::memchr(bytes.data(), '\n', bytes.size());
        if (found == nullptr) break;
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
        line(bytes.substr(0, length));
        bytes.remove_prefix(length + 1);
    }
    partial_line_.assign(bytes);
}

csv_capture csv_capture_reader::finish() {
    if (!partial_line_.empty()) line(partial_line_);
    partial_line_.clear();
    partial_line_.shrink_to_fit();
    return std::move(capture_);
}

void csv_capture_reader::line(std::string_view text) {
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

    for (std::size_t i = 0; i < column_kind_.size(); ++i) {
        if (column_kind_[i] != csv_unread_column) columns_to_scan_ = i + 1;
    }
    if (capture_.events_column >= 0) {
        columns_to_scan_ = std::max(columns_to_scan_, static_cast<std::size_t>(capture_.events_column) + 1);
    }
}

void csv_capture_reader::row(std::string_view text) {
    row_bytes_ += text.size() + 1;
    if (!reserved_ && expected_bytes_ > 0 && row_bytes_ >= csv_estimate_after_bytes) {
        // The rows so far tell how many the whole capture holds, with a tenth to spare.
        reserved_ = true;
        const std::uint64_t rows_so_far = capture_.rows + 1;
        const std::uint64_t estimate = expected_bytes_ / std::max<std::uint64_t>(row_bytes_ / rows_so_far, 1) * 11 / 10;
        capture_.frame_times.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(estimate, std::uint64_t{1} << 32)));
    }
    double frame_ms = std::numeric_limits<double>::quiet_NaN();
    plain_decimal frame_parts;
    bool frame_plain = false;
    std::string_view events;
    const char* cell = text.data();
    const char* const end = cell + text.size();
    for (std::size_t index = 0;; ++index) {
        const std::uint8_t kind = index < columns_to_scan_ ? column_kind_[index] : csv_unread_column;
        const char* cell_end = nullptr;
        std::optional<double> value;
        bool plain_cell = false;
        if (kind != csv_unread_column) {
            // Most cells are plain decimals read in the same pass that finds their end.
            double plain = 0;
            plain_decimal parts;
            const char* stop = scan_plain_decimal(cell, end, parts, plain);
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
            if (!first.empty() && first.front() == '[') return;
        }
        if (kind != csv_unread_column) {
            const std::string_view trimmed = value ? raw : trim_blanks_view(raw);
            if (!value && !trimmed.empty()) {
                value = parse_cell_number(trimmed);
                if (!value) ++capture_.non_numeric_cells;
            }
            if (value) {
                csv_column_samples& samples = capture_.samples[index];
                samples.sum += *value;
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
    if (!std::isnan(frame_ms)) {
        capture_.frame_times.add(frame_ms, frame_plain ? &frame_parts : nullptr);
        if (frame_ms > capture_.hitch_floor) capture_.hitch_candidates.emplace_back(capture_.rows, frame_ms);
    }
    if (!events.empty()) capture_.row_events.emplace_back(capture_.rows, std::string(events));
    ++capture_.rows;
}

std::optional<csv_capture> read_csv_capture_file(const std::filesystem::path& file, double hitch_floor) {
    platform::outside_file_stream in(file);
    if (!in) return std::nullopt;
    csv_capture_reader reader(hitch_floor);
    reader.expect_bytes(in.size());
    std::vector<char> buffer(std::size_t{1} << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
    }
    if (in.bad()) return std::nullopt;
    return reader.finish();
}

}  // namespace dravik_proxy
