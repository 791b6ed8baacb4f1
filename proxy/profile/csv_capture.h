// Reads a CSV profiler capture as a stream of bytes: the header's recognised columns, and per data
// row the samples the analysis needs. Memory grows with the rows (4 or 8 bytes each, plus the
// non-empty events cells and the frames slow enough to be hitches) and the header's columns, never
// with the width of the columns nobody reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <climits>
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

// The frame times of the rows that have one, in row order until the analysis sorts them in place.
// Cells written as plain decimals with one common number of decimals (as the engine writes them)
// are kept as their digits, 4 bytes a row instead of 8: the value is exactly the reader's digits /
// 10^decimals. The first cell of any other form turns the whole store into values.
class frame_time_store {
public:
    void add(double value, const plain_decimal* parts) {
        if (!as_values_ && parts && !parts->negative && parts->digits <= UINT32_MAX &&
            (decimals_ == parts->decimals || decimals_ < 0)) {
            decimals_ = parts->decimals;
            digits_.push_back(static_cast<std::uint32_t>(parts->digits));
            return;
        }
        add_value(value);
    }
    std::size_t size() const { return as_values_ ? values_.size() : digits_.size(); }
    // Room for this many rows, asked of the system as huge pages where it can.
    void reserve(std::size_t rows);
    // Ascending, in place; value(i) is then the i-th smallest.
    void sort();
    double value(std::size_t i) const;
    void release();

private:
    void add_value(double value);

    std::vector<std::uint32_t> digits_;
    int decimals_ = -1;  // of digits_; -1 before the first cell
    std::vector<double> values_;
    bool as_values_ = false;
};

// Frames above this are kept, with their row, as possible hitches: the threshold of the analysis is
// never below it unless the caller gives a lower one, which the reader must be given too.
inline constexpr double default_hitch_floor = 50.0;

// Header columns past this many are dropped (a wider header is not a capture; it would only cost
// memory).
inline constexpr std::size_t csv_max_columns = std::size_t{1} << 16;

// What the analysis uses of a capture, complete once finish() has run.
struct csv_capture {
    std::uint64_t lines = 0;  // non-empty lines, the header included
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
    double hitch_floor = default_hitch_floor;
    std::vector<std::pair<std::uint64_t, double>> hitch_candidates;  // (row, frame time) above hitch_floor
    std::vector<std::pair<std::uint64_t, std::string>> row_events;  // (row, trimmed cell) when not empty
    std::uint64_t non_numeric_cells = 0;
    bool columns_cut = false;  // the header had more than csv_max_columns cells
};

class csv_capture_reader {
public:
    explicit csv_capture_reader(double hitch_floor = default_hitch_floor) { capture_.hitch_floor = hitch_floor; }
    // The size of the whole capture when known: the frame times get their room at once.
    void expect_bytes(std::uint64_t total) { expected_bytes_ = total; }
    // The next bytes of the capture; lines may be cut anywhere between two calls.
    void feed(std::string_view bytes);
    // Ends the stream (a last line without a line feed counts) and hands over the capture.
    csv_capture finish();

private:
    void line(std::string_view text);
    void header(std::string_view text);
    void row(std::string_view text);

    csv_capture capture_;
    std::string partial_line_;
    // Per header column: 0 when unread, 1 for a sampled column, 2 for the frame-time column.
    std::vector<std::uint8_t> column_kind_;
    std::size_t columns_to_scan_ = 0;  // cells past the last column of interest are not looked at
    std::uint64_t expected_bytes_ = 0;
    std::uint64_t row_bytes_ = 0;  // bytes of the data rows read so far
    bool reserved_ = false;
};

// Streams a capture file through the reader; nothing when it cannot be opened or read to its end.
std::optional<csv_capture> read_csv_capture_file(const std::filesystem::path& file,
                                                 double hitch_floor = default_hitch_floor);

}  // namespace dravik_proxy
