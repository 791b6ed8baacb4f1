// The steady clock the proxy's windows and intervals are measured on, and the system clock that
// file times and ages are compared with; tests may replace either.
#pragma once

#include <functional>

namespace dravik_proxy {

// Seconds of the steady (monotonic) clock, or of the test clock while one is installed.
double steady_seconds();

// Installs a replacement clock (an empty function restores the real one).
void set_steady_clock_for_tests(std::function<double()> clock);

// Seconds since 1970-01-01 UTC with fraction, of the system clock or of the test clock while one is
// installed.
// unix_time_now (time_utils.h) reads it in whole seconds.
double system_seconds();
// Installs a replacement system clock (an empty function restores the real one).
void set_system_clock_for_tests(std::function<double()> clock);

}  // namespace dravik_proxy
