// The analysis of one CSV profiler capture: frame-time statistics, the capture's length and frame
// rate, a CPU/GPU bound verdict, hitch frames and the hottest timers, as the tool's JSON result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "profile/csv_capture.h"
#include "src/json.h"

namespace dravik_proxy {

struct profile_options {
    std::optional<double> hitch_ms;  // absent: from the median
    std::int32_t top_n = 10;
    std::int32_t worst_n = 10;
    std::string csv_path;  // only echoed
};

// Never fails: a capture with nothing usable is told by "status" and "warnings".
json analyze_profile_csv(std::string_view text, std::optional<double> hitch_ms, std::int32_t top_n,
                         std::int32_t worst_n, const std::string& csv_path);
// The same over a capture read as a stream (csv_capture_reader), which must have been given at
// least options.worst_n; throws std::invalid_argument otherwise.
json analyze_profile_capture(csv_capture capture, const profile_options& options);

}  // namespace dravik_proxy
