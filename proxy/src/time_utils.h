// ISO-8601 time texts, integer members with a default, and number texts for messages.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/json.h"

namespace dravik_proxy {

// "%d-%d-%dT%d:%d:%d" read as UTC (anything after the seconds, a fraction or a zone, is ignored;
// fields beyond their range carry over); seconds since 1970. Nothing when fewer than six numbers are
// found, or the year or the time falls outside the years 1 to 9999.
std::optional<double> parse_iso8601(const std::string& text);
// "%Y-%m-%dT%H:%M:%S" in UTC followed by ".000Z"; empty outside the years 1 to 9999.
std::string format_iso8601_utc(std::int64_t seconds);
// The system time in whole seconds since 1970-01-01 UTC, or the test clock's while one is installed.
std::int64_t unix_time_now();
// Installs a replacement for unix_time_now (an empty function restores the system clock).
void set_unix_clock_for_tests(std::function<std::int64_t()> clock);
// A number member as a 64-bit integer (floating values truncated toward zero), else the default.
std::int64_t json_int_or(const json& value, const std::string& key, std::int64_t fallback);
// The number as a default-formatted stream writes it ("%g", six significant digits).
std::string number_text(double value);

}  // namespace dravik_proxy
