// The small statistics and cell operations of the CSV capture analysis.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik_proxy {

// The cells of one capture line: split at every comma, no quoting; an empty line gives one empty cell.
std::vector<std::string_view> split_csv_line(std::string_view line);
// The cell without leading and trailing blanks, tabs, CRs and LFs.
std::string_view trim_csv_cell(std::string_view cell);
// Index of the first column whose lower-cased name is a candidate or ends with "/" + candidate,
// trying the candidates in order; -1 when none matches.
int find_csv_column(const std::vector<std::string>& lower_names, const std::vector<std::string_view>& candidates);
// A whole trimmed cell read as the C library's strtod reads it (hexadecimal forms included), when
// the result is finite; empty cells, trailing text, infinities and NaN give nothing.
std::optional<double> parse_cell_number(std::string_view cell);

// On an ascending, non-empty list.
double median_of_sorted(const std::vector<double>& values);
double percentile_nearest_rank(const std::vector<double>& values, double p);
double three_decimals(double x);
// "game_thread_bound" when the game-thread mean is present and at least the render-thread mean (or
// that is absent), else "render_thread_bound".
const char* thread_bound_verdict(std::optional<double> game_ms, std::optional<double> render_ms);

}  // namespace dravik_proxy
