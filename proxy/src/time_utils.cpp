#include "src/time_utils.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "platform/platform.h"

namespace dravik_proxy {

std::optional<double> parse_iso8601(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6) {
        return std::nullopt;
    }
    platform::calendar_time fields{year, month, day, hour, minute, second};
    const auto seconds = platform::utc_seconds_from_calendar(fields);
    if (!seconds) return std::nullopt;
    return static_cast<double>(*seconds);
}

std::string format_iso8601_utc(std::int64_t seconds) {
    const auto fields = platform::utc_calendar_from_seconds(seconds);
    if (!fields) return {};
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02dT%02d:%02d:%02d.000Z", fields->year, fields->month,
                  fields->day, fields->hour, fields->minute, fields->second);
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

}  // namespace dravik_proxy
