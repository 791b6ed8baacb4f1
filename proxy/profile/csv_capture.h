// Reads a CSV profiler capture as a stream of bytes: the header's recognised columns, and per data
// row the samples the analysis needs. Memory grows with the rows (8 bytes each, plus the non-empty
// events cells) and the header's columns, never with the width of the columns nobody reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dravik_proxy {

// Sum in row order, count and largest value of one column's numeric cells.
struct csv_column_samples {
    double sum = 0;
    std::uint64_t count = 0;
    double max = 0;
};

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
    std::vector<double> row_frame_ms;               // by row; NaN when the row has no frame time
    std::vector<std::pair<std::uint64_t, std::string>> row_events;  // (row, trimmed cell) when not empty
    std::uint64_t non_numeric_cells = 0;
    bool columns_cut = false;  // the header had more than csv_max_columns cells
};

class csv_capture_reader {
public:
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
};

// Streams a capture file through the reader; nothing when it cannot be opened or read to its end.
std::optional<csv_capture> read_csv_capture_file(const std::filesystem::path& file);

}  // namespace dravik_proxy
