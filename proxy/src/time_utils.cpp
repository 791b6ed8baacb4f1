#include "src/time_utils.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <sstream>
#include <string_view>

namespace dravik_proxy {
namespace {

// Times are kept to the years a four-digit ISO-8601 year holds. Instance files and build records
// are written by other programs; a year outside this range is no time this program can use, and
// calendar arithmetic with it would overflow.
constexpr std::int64_t first_year = 1;
constexpr std::int64_t last_year = 9999;
constexpr std::int64_t first_second = -62135596800;  // 0001-01-01T00:00:00Z
constexpr std::int64_t last_second = 253402300799;   // 9999-12-31T23:59:59Z
constexpr std::int64_t seconds_per_day = 86400;

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (month 1..12).
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = floor_div(year, 400);
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

struct civil_date {
    std::int64_t year;
    int month;
    int day;
};

civil_date civil_from_days(std::int64_t days) {
    days += 719468;
    const std::int64_t era = floor_div(days, 146097);
    const std::int64_t day_of_era = days - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    return civil_date{year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// One "%d" of scanf: white space, an optional sign and digits. A number beyond 32 bits, which scanf
// could not hold, fails instead.
bool scan_int(std::string_view& rest, std::int64_t& out) {
    std::size_t at = 0;
    while (at < rest.size() && std::isspace(static_cast<unsigned char>(rest[at])) != 0) ++at;
    bool negative = false;
    if (at < rest.size() && (rest[at] == '+' || rest[at] == '-')) negative = rest[at++] == '-';
    const std::size_t digits_start = at;
    std::int64_t value = 0;
    for (; at < rest.size() && rest[at] >= '0' && rest[at] <= '9'; ++at) {
        if (value > std::numeric_limits<int>::max()) continue;  // already out of range; read the digits
        value = value * 10 + (rest[at] - '0');
    }
    if (at == digits_start) return false;
    out = negative ? -value : value;
    if (out < std::numeric_limits<int>::min() || out > std::numeric_limits<int>::max()) return false;
    rest.remove_prefix(at);
    return true;
}

}  // namespace

std::optional<double> parse_iso8601(const std::string& text) {
    std::int64_t fields[6];
    std::string_view rest(text);
    constexpr char separators[] = {'-', '-', 'T', ':', ':'};
    for (int index = 0; index < 6; ++index) {
        if (index > 0) {
            if (rest.empty() || rest.front() != separators[index - 1]) return std::nullopt;
            rest.remove_prefix(1);
        }
        if (!scan_int(rest, fields[index])) return std::nullopt;
    }
    const auto [year, month, day, hour, minute, second] = fields;
    if (year < first_year || year > last_year) return std::nullopt;
    // Fields beyond their range carry over, as the C library's calendar conversion does.
    const std::int64_t months = year * 12 + (month - 1);
    const std::int64_t days = days_from_civil(floor_div(months, 12), months - floor_div(months, 12) * 12 + 1, 1) +
                              (day - 1);
    const std::int64_t seconds = days * seconds_per_day + hour * 3600 + minute * 60 + second;
    if (seconds < first_second || seconds > last_second) return std::nullopt;
    return static_cast<double>(seconds);
}

std::string format_iso8601_utc(std::int64_t seconds) {
    if (seconds < first_second || seconds > last_second) return {};
    const std::int64_t days = floor_div(seconds, seconds_per_day);
    const std::int64_t of_day = seconds - days * seconds_per_day;
    const civil_date date = civil_from_days(days);
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02dT%02d:%02d:%02d.000Z", static_cast<int>(date.year),
                  date.month, date.day, static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60),
                  static_cast<int>(of_day % 60));
    return buffer;
}

std::int64_t json_int_or(const json& value, const std::string& key, std::int64_t fallback) {
    if (!value.is_object()) return fallback;
    const auto member = value.find(key);
    if (member == value.end()) return fallback;
    if (member->is_number_integer() && !member->is_number_unsigned()) return member->get<std::int64_t>();
    if (member->is_number_unsigned()) {
        const auto raw = member->get<std::uint64_t>();
        const auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return raw > max ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(raw);
    }
    if (member->is_number_float()) {
        const double raw = member->get<double>();
        if (!std::isfinite(raw)) return fallback;
        if (raw >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
        if (raw <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(std::trunc(raw));
    }
    return fallback;
}

std::string number_text(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

namespace {
std::mutex unix_clock_mutex;
std::function<std::int64_t()> test_unix_clock;
}  // namespace

std::int64_t unix_time_now() {
    {
        std::lock_guard lock(unix_clock_mutex);
        if (test_unix_clock) return test_unix_clock();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void set_unix_clock_for_tests(std::function<std::int64_t()> clock) {
    std::lock_guard lock(unix_clock_mutex);
    test_unix_clock = std::move(clock);
}

}  // namespace dravik_proxy
