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
// The parts of a plain decimal cell: its digits read as one integer, how many of them follow the
// point, and its sign. The cell's value is the quotient of the integer and 10^decimals.
struct plain_decimal {
    std::uint64_t digits = 0;
    int decimals = 0;
    bool negative = false;
};

// The value of plain decimal digits: the quotient of two exact doubles, rounded once, which is what
// strtod gives for the cell.
inline double plain_decimal_value(std::uint64_t digits, int decimals) {
    static constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    return static_cast<double>(digits) / exact_powers_of_ten[decimals];
}

// Reads the common cell "[-]digits[.digits]" from `at` to the first byte that is no part of one,
// and returns where it stopped; nullptr when what it read has no digit, more than 19 digits, an
// integer value above 2^53 or more than 22 decimals.
inline const char* scan_plain_decimal(const char* at, const char* end, plain_decimal& parts, double& value) {
    parts.negative = at != end && *at == '-';
    if (parts.negative) ++at;
    // The whole part, then the fraction: two tight loops, one test per byte.
    std::uint64_t mantissa = 0;
    const char* const whole = at;
    for (unsigned digit; at != end && (digit = static_cast<unsigned>(*at - '0')) < 10; ++at) mantissa = mantissa * 10 + digit;
    const auto whole_digits = static_cast<int>(at - whole);
    int decimals = 0;
    if (at != end && *at == '.') {
        const char* const fraction = ++at;
        for (unsigned digit; at != end && (digit = static_cast<unsigned>(*at - '0')) < 10; ++at) mantissa = mantissa * 10 + digit;
        decimals = static_cast<int>(at - fraction);
    }
    // Past 19 digits the integer may have wrapped: such cells are left to the slower readings.
    const int digits = whole_digits + decimals;
    if (digits == 0 || digits > 19 || mantissa > (std::uint64_t{1} << 53) || decimals > 22) return nullptr;
    parts.digits = mantissa;
    parts.decimals = decimals;
    const double magnitude = plain_decimal_value(mantissa, decimals);
    value = parts.negative ? -magnitude : magnitude;
    return at;
}
inline const char* scan_plain_decimal(const char* at, const char* end, double& value) {
    plain_decimal parts;
    return scan_plain_decimal(at, end, parts, value);
}

// Sorts values that hold no NaN ascending, as std::sort does (the same values in the same order; a
// -0.0 comes before a 0.0). Large lists are sorted by the bits of their values, most significant
// byte first, in place: a capture of tens of millions of frames would spend most of its analysis in
// a comparison sort.
void sort_ascending(std::vector<double>& values);
// With `spare_list`, through a second list as long as the first, which is faster than in place.
void sort_ascending(std::vector<std::uint32_t>& values, bool spare_list = true);

// The index percentile_nearest_rank reads in an ascending list of n values (n >= 1).
std::size_t nearest_rank_index(std::size_t n, double p);

// On an ascending, non-empty list.
double median_of_sorted(const std::vector<double>& values);
double percentile_nearest_rank(const std::vector<double>& values, double p);
double three_decimals(double x);
// "game_thread_bound" when the game-thread mean is present and at least the render-thread mean (or
// that is absent), else "render_thread_bound".
const char* thread_bound_verdict(std::optional<double> game_ms, std::optional<double> render_ms);

}  // namespace dravik_proxy
