// The steady clock the proxy's windows and intervals are measured on; tests may replace it.
#pragma once

#include <functional>

namespace dravik_proxy {

// Seconds of the steady (monotonic) clock, or of the test clock while one is installed.
double steady_seconds();

// Installs a replacement clock (an empty function restores the real one).
void set_steady_clock_for_tests(std::function<double()> clock);

}  // namespace dravik_proxy
