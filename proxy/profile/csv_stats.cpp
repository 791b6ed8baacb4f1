#include "profile/csv_stats.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <memory>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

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

namespace {

constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;
// Below this, a comparison sort is as fast and the byte counts would cost more than they save.
constexpr std::size_t radix_threshold = 4096;
constexpr std::size_t bucket_threshold = 64;

// A double's bits turned so that unsigned order is numeric order, kept in the double's place.
double to_key(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return std::bit_cast<double>(bits & sign_bit ? ~bits : bits | sign_bit);
}
double from_key(double key) {
    const auto bits = std::bit_cast<std::uint64_t>(key);
    return std::bit_cast<double>(bits & sign_bit ? bits & ~sign_bit : ~bits);
}
std::uint64_t key_bits(double key) { return std::bit_cast<std::uint64_t>(key); }
std::uint64_t key_bits(std::uint32_t key) { return key; }

template <class Key>
unsigned digit_of(Key key, int byte) {
    return static_cast<unsigned>(key_bits(key) >> (8 * byte)) & 0xFF;
}

// In-place most-significant-byte radix sort of keys (an American flag sort): each pass counts one
// byte, moves every key into its bucket by swaps, and sorts the buckets by the next byte.
template <class Key>
void radix_sort_keys(Key* first, Key* last, int byte) {
    const auto size = static_cast<std::size_t>(last - first);
    if (size < bucket_threshold || byte < 0) {
        std::sort(first, last, [](Key a, Key b) { return key_bits(a) < key_bits(b); });
        return;
    }
    std::array<std::size_t, 256> count{};
    for (const Key* p = first; p != last; ++p) ++count[digit_of(*p, byte)];
    // Most captures share their high bytes (one exponent, or small numbers): such a byte sorts nothing.
    if (count[digit_of(*first, byte)] == size) {
        radix_sort_keys(first, last, byte - 1);
        return;
    }
    std::array<std::size_t, 257> start{};
    for (std::size_t d = 0; d < 256; ++d) start[d + 1] = start[d] + count[d];
    std::array<std::size_t, 256> next{};
    std::copy(start.begin(), start.end() - 1, next.begin());
    for (std::size_t d = 0; d < 256; ++d) {
        while (next[d] < start[d + 1]) {
            Key key = first[next[d]];
            for (unsigned home = digit_of(key, byte); home != d; home = digit_of(key, byte)) std::swap(key, first[next[home]++]);
            first[next[d]++] = key;
        }
    }
    for (std::size_t d = 0; d < 256; ++d) {
        if (count[d] > 1) radix_sort_keys(first + start[d], first + start[d + 1], byte - 1);
    }
}

}  // namespace

void sort_ascending(std::vector<double>& values) {
    if (values.size() < radix_threshold) {
        std::sort(values.begin(), values.end());
        return;
    }
    for (double& value : values) value = to_key(value);
    radix_sort_keys(values.data(), values.data() + values.size(), 7);
    for (double& value : values) value = from_key(value);
}

void sort_ascending(std::vector<std::uint32_t>& values, bool spare_list) {
    const std::size_t n = values.size();
    if (n < radix_threshold) {
        std::sort(values.begin(), values.end());
        return;
    }
    if (!spare_list) {
        radix_sort_keys(values.data(), values.data() + n, 3);
        return;
    }
    // Least significant digit first, over the values less the smallest, in as few passes as digits
    // of at most 14 bits allow (two for frame times of six decimals): each pass streams the list into
    // a second one, which is faster here than sorting in place.
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const std::uint32_t base = *low;
    const std::uint32_t range = *high - base;
    const int bits = range == 0 ? 0 : std::bit_width(range);
    const int passes = (bits + 13) / 14;
    if (passes == 0) return;
    const int digit_bits = (bits + passes - 1) / passes;
    const std::uint32_t mask = (std::uint32_t{1} << digit_bits) - 1;
    std::vector<std::vector<std::size_t>> offsets(static_cast<std::size_t>(passes), std::vector<std::size_t>(mask + 2, 0));
    for (const std::uint32_t value : values) {
        const std::uint32_t key = value - base;
        for (int pass = 0; pass < passes; ++pass) ++offsets[static_cast<std::size_t>(pass)][((key >> (digit_bits * pass)) & mask) + 1];
    }
    std::unique_ptr<std::uint32_t[]> spare(new std::uint32_t[n]);
    platform::advise_huge_pages(spare.get(), n * sizeof(std::uint32_t));
    std::uint32_t* from = values.data();
    std::uint32_t* to = spare.get();
    for (int pass = 0; pass < passes; ++pass) {
        std::vector<std::size_t>& next = offsets[static_cast<std::size_t>(pass)];
        for (std::size_t d = 0; d <= mask; ++d) next[d + 1] += next[d];
        const int shift = digit_bits * pass;
        for (std::size_t i = 0; i < n; ++i) to[next[((from[i] - base) >> shift) & mask]++] = from[i];
        std::swap(from, to);
    }
    if (from != values.data()) std::copy(from, from + n, values.data());
}

std::size_t nearest_rank_index(std::size_t n, double p) {
    const double rank = std::ceil(static_cast<double>(n) * (p / 100.0));
    const auto last = static_cast<std::int64_t>(n) - 1;
    std::int64_t index = static_cast<std::int64_t>(rank) - 1;
    if (index < 0) index = 0;
    if (index > last) index = last;
    return static_cast<std::size_t>(index);
}

double median_of_sorted(const std::vector<double>& values) {
    const std::size_t half = values.size() / 2;
    if (values.size() % 2 == 1) return values[half];
    return (values[half - 1] + values[half]) / 2.0;
}

double percentile_nearest_rank(const std::vector<double>& values, double p) {
    return values[nearest_rank_index(values.size(), p)];
}

double three_decimals(double x) { return std::floor(x * 1000.0 + 0.5) / 1000.0; }

const char* thread_bound_verdict(std::optional<double> game_ms, std::optional<double> render_ms) {
    if (game_ms && (!render_ms || *game_ms >= *render_ms)) return "game_thread_bound";
    return "render_thread_bound";
}

}  // namespace dravik_proxy
