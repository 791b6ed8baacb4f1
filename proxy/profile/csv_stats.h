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
// Index of the first column whose lower-cased name is a candidate or ends with "/" + candidate,
// trying the candidates in order; -1 when none matches.
int find_csv_column(const std::vector<std::string>& lower_names, const std::vector<std::string_view>& candidates);
// A whole trimmed cell read as the C library's strtod reads it (hexadecimal forms included), when
// the result is finite; empty cells, trailing text, infinities and NaN give nothing.
std::optional<double> parse_cell_number(std::string_view cell);
// Reads the common cell "[-]digits[.digits]" from `at` to the first byte that is no part of one,
// and returns where it stopped; nullptr when what it read has no digit, more than 19 digits, an
// integer value above 2^53 or more than 22 decimals. The value is the quotient of two exact
// doubles, rounded once, which is what strtod gives.
inline const char* scan_plain_decimal(const char* at, const char* end, double& value) {
    static constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const bool negative = at != end && *at == '-';
    if (negative) ++at;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int decimals = 0;
    bool point = false;
    for (; at != end; ++at) {
        const auto digit = static_cast<unsigned>(*at - '0');
        if (digit < 10) {
            if (++digits > 19) return nullptr;
            mantissa = mantissa * 10 + digit;
            decimals += point ? 1 : 0;
        } else if (*at == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0 || mantissa > (std::uint64_t{1} << 53) || decimals > 22) return nullptr;
    const double magnitude = static_cast<double>(mantissa) / exact_powers_of_ten[decimals];
    value = negative ? -magnitude : magnitude;
    return at;
}

// On an ascending, non-empty list.
double median_of_sorted(const std::vector<double>& values);
double percentile_nearest_rank(const std::vector<double>& values, double p);
double three_decimals(double x);
// "game_thread_bound" when the game-thread mean is present and at least the render-thread mean (or
// that is absent), else "render_thread_bound".
const char* thread_bound_verdict(std::optional<double> game_ms, std::optional<double> render_ms);

}  // namespace dravik_proxy
