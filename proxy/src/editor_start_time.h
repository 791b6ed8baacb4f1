// The routed editor's start time, written by routing and read by crash triage, under the
// crash-triage mutex.
#pragma once

#include <mutex>
#include <optional>

namespace dravik_proxy {

std::mutex& crash_triage_mutex();
// Seconds since 1970 (UTC); read and write only while holding crash_triage_mutex().
std::optional<double>& editor_started_at();

}  // namespace dravik_proxy
