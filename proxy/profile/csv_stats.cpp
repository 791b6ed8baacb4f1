#include "profile/csv_stats.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace dravik_proxy {

std::vector<std::string_view> split_csv_line(std::string_view line) {
    std::vector<std::string_view> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) break;
        cells.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    cells.push_back(line.substr(start));
    return cells;
}

int find_csv_column(const std::vector<std::string>& lower_names, const std::vector<std::string_view>& candidates) {
    for (const std::string_view candidate : candidates) {
        for (std::size_t i = 0; i < lower_names.size(); ++i) {
            const std::string_view name = lower_names[i];
            if (name == candidate) return static_cast<int>(i);
            if (name.size() > candidate.size() && name.ends_with(candidate) &&
                name[name.size() - candidate.size() - 1] == '/') {
                return static_cast<int>(i);
            }
        }
    }
    return -1;
}

namespace {

// strtod over a terminated copy: it accepts what from_chars does not (a "+" sign, hexadecimal
// forms, leading white space such as a vertical tab) and stops at an embedded NUL.
std::optional<double> parse_cell_with_strtod(std::string_view cell) {
    char small[64];
    std::string large;
    char* text = small;
    if (cell.size() < sizeof small) {
        std::memcpy(small, cell.data(), cell.size());
        small[cell.size()] = '\0';
    } else {
        large.assign(cell);
        text = large.data();
    }
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end != text + cell.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> parse_cell_number(std::string_view cell) {
    if (cell.empty()) return std::nullopt;
    const char* const end = cell.data() + cell.size();
    if (double plain = 0; scan_plain_decimal(cell.data(), end, plain) == end) return plain;
    // from_chars rounds exactly as strtod does and is faster than strtod on the cells the plain
    // reading leaves; anything it does not read whole goes to strtod.
    double value = 0;
    const auto [stop, error] = std::from_chars(cell.data(), end, value);
    if (error == std::errc() && stop == end) {
        if (!std::isfinite(value)) return std::nullopt;
        return value;
    }
    return parse_cell_with_strtod(cell);
}

double median_of_sorted(const std::vector<double>& values) {
    const std::size_t half = values.size() / 2;
    if (values.size() % 2 == 1) return values[half];
    return (values[half - 1] + values[half]) / 2.0;
}

double percentile_nearest_rank(const std::vector<double>& values, double p) {
    const double rank = std::ceil(static_cast<double>(values.size()) * (p / 100.0));
    const auto last = static_cast<std::int64_t>(values.size()) - 1;
    std::int64_t index = static_cast<std::int64_t>(rank) - 1;
    if (index < 0) index = 0;
    if (index > last) index = last;
    return values[static_cast<std::size_t>(index)];
}

double three_decimals(double x) { return std::floor(x * 1000.0 + 0.5) / 1000.0; }

const char* thread_bound_verdict(std::optional<double> game_ms, std::optional<double> render_ms) {
    if (game_ms && (!render_ms || *game_ms >= *render_ms)) return "game_thread_bound";
    return "render_thread_bound";
}

}  // namespace dravik_proxy
