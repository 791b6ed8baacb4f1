// The steady clock the proxy's windows and intervals are measured on; tests may replace it.
#pragma once

#include <functional>

namespace dravik_proxy {

// Seconds of the steady (monotonic) clock, or of the test clock while one is installed.
double steady_seconds();

// Installs a replacement clock (an empty function restores the real one).
void set_steady_clock_for_tests(std::function<double()> clock);

// Waits the given seconds of the steady clock; a test's sleeper (which may move its test clock)
// replaces the real wait while one is installed.
void steady_sleep(double seconds);
void set_steady_sleep_for_tests(std::function<void(double)> sleeper);

}  // namespace dravik_proxy
