// Reads a CSV profiler capture as a stream of bytes: the header's recognised columns, and per data
// row the samples the analysis needs. Memory grows with the rows (4 bytes each, 8 for frame cells
// that are not plain decimals: rows are at least 2 and 3 bytes long) and the header's columns,
// never with the width of the columns nobody reads; of the hitches only the few listed are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "profile/csv_stats.h"

namespace dravik_proxy {

// Sum in row order, count and largest value of one column's numeric cells.
struct csv_column_samples {
    double sum = 0;
    std::uint64_t count = 0;
    double max = 0;
};

// The frame times of the rows that have one. Plain decimal cells (as the engine writes them) are
// kept as their digits over one common number of decimals, 4 bytes a row: the value is exactly the
// reader's digits / 10^decimals, and a cell with fewer decimals is scaled up to the common number
// (or all kept digits to its number) while the digits still fit. Any other cell is kept as its
// value, 8 bytes, beside them; the two sorted lists are then read as one.
class frame_time_store {
public:
    void add(double value, const plain_decimal* parts);
    std::size_t size() const { return digits_.size() + values_.size(); }
    // Room for this many rows of digits, asked of the system as huge pages where it can; pages are
    // only taken as rows are added.
    void reserve(std::size_t rows);
    // Room for this many rows kept as values, when the first one comes.
    void reserve_values(std::size_t rows) { values_room_ = rows; }
    // Ascending, in place unless `spare_bytes` allows a second list of the digits, which is faster.
    void sort(std::uint64_t spare_bytes);
    // Calls `visit` with every value in ascending order, once sorted.
    template <class Visit>
    void for_each_ascending(Visit&& visit) const {
        std::size_t d = 0, v = 0;
        while (d < digits_.size() || v < values_.size()) {
            const bool take_value = d == digits_.size() || (v < values_.size() && values_[v] <= digit_value(d));
            visit(take_value ? values_[v++] : digit_value(d++));
        }
    }
    // How many values are above `threshold`, once sorted.
    std::size_t count_above(double threshold) const;
    std::uint64_t held_bytes() const { return digits_.size() * sizeof(std::uint32_t) + values_.size() * sizeof(double); }
    void release();

private:
    double digit_value(std::size_t i) const { return plain_decimal_value(digits_[i], decimals_); }
    bool add_digits(const plain_decimal& parts);

    std::vector<std::uint32_t> digits_;
    int decimals_ = -1;  // of digits_; -1 before the first cell
    std::uint32_t largest_digits_ = 0;
    std::vector<double> values_;
    std::size_t values_room_ = 0;
};

// One of the worst frames: the hitches listed are the worst of these above the threshold.
struct csv_worst_frame {
    std::uint64_t row = 0;
    double ms = 0;
    std::string events;  // the trimmed events cell
};

// Header columns past this many are dropped (a wider header is not a capture; it would only cost
// memory).
inline constexpr std::size_t csv_max_columns = std::size_t{1} << 16;
// A line longer than this (a header of csv_max_columns names of 256 bytes) is no line of a capture:
// reading stops before it rather than hold it whole.
inline constexpr std::size_t csv_max_line_bytes = csv_max_columns * 256;
// "line <n> is longer than 16 MiB".
std::string csv_overlong_line_text(std::uint64_t line);

// What the analysis uses of a capture, complete once finish() has run.
struct csv_capture {
    std::uint64_t lines = 0;  // non-empty lines, the header included
    std::uint64_t bytes = 0;  // bytes read
    std::vector<std::string> names;        // header cells, trimmed, as written
    std::vector<std::string> lower_names;  // the same with A-Z lower-cased
    int frame_column = -1;
    int game_thread_column = -1;
    int render_thread_column = -1;
    int rhi_thread_column = -1;
    int gpu_column = -1;
    int events_column = -1;
    std::vector<int> stat_columns;                  // header order
    std::vector<csv_column_samples> samples;        // by column index; filled for timing and stat columns
    std::uint64_t rows = 0;                         // counted data rows
    frame_time_store frame_times;                   // of the rows with a frame time
    std::size_t worst_kept = 0;                     // the most frames worst_frames may hold
    std::vector<csv_worst_frame> worst_frames;      // worst first: longest, then earliest
    std::uint64_t non_numeric_cells = 0;
    bool columns_cut = false;  // the header had more than csv_max_columns cells
    // The 1-based number of a line longer than csv_max_line_bytes; reading stopped before it. 0: none.
    std::uint64_t overlong_line = 0;

    // What the capture's lists hold: the frame times, the worst frames, the header and the columns.
    // Room reserved for frame times not yet read is left out: its pages are only taken as rows
    // fill them.
    std::uint64_t held_bytes() const;
};

class csv_capture_reader {
public:
    // Keeps the `worst_n` worst frames (none below 1) for the hitch list.
    explicit csv_capture_reader(std::int32_t worst_n = 10) {
        capture_.worst_kept = worst_n < 1 ? 0 : static_cast<std::size_t>(worst_n);
    }
    // The size of the whole capture when known: the frame times get their room at once.
    void expect_bytes(std::uint64_t total) { expected_bytes_ = total; }
    // The next bytes of the capture; lines may be cut anywhere between two calls.
    void feed(std::string_view bytes);
    // Ends the stream (a last line without a line feed counts) and hands over the capture.
    csv_capture finish();
    // A line past csv_max_line_bytes was met: the rest of the stream is not read.
    bool stopped() const { return capture_.overlong_line != 0; }

private:
    // False, and the reading stopped, when a line of this length is no capture's.
    bool line_fits(std::size_t length);
    void line(std::string_view text);
    void header(std::string_view text);
    void row(std::string_view text);
    void keep_if_worst(double frame_ms, std::string_view events);

    csv_capture capture_;
    std::string partial_line_;
    std::uint64_t lines_seen_ = 0;  // every line, the empty ones too
    // Per header column: 0 when unread, 1 for a sampled column, 2 for the frame-time column.
    std::vector<std::uint8_t> column_kind_;
    std::size_t columns_to_scan_ = 0;  // cells past the last column of interest are not looked at
    std::uint64_t expected_bytes_ = 0;
    bool reserved_ = false;
};

// Streams a capture file through the reader; nothing when it cannot be opened or read to its end.
std::optional<csv_capture> read_csv_capture_file(const std::filesystem::path& file, std::int32_t worst_n = 10);

}  // namespace dravik_proxy
