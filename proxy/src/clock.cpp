#include "src/clock.h"

#include <chrono>
#include <mutex>

namespace dravik_proxy {
namespace {
std::mutex clock_mutex;
std::function<double()> test_clock;
std::function<double()> test_system_clock;
}  // namespace

double steady_seconds() {
    {
        std::lock_guard lock(clock_mutex);
        if (test_clock) return test_clock();
    }
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

void set_steady_clock_for_tests(std::function<double()> clock) {
    std::lock_guard lock(clock_mutex);
    test_clock = std::move(clock);
}

double system_seconds() {
    {
        std::lock_guard lock(clock_mutex);
        if (test_system_clock) return test_system_clock();
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

void set_system_clock_for_tests(std::function<double()> clock) {
    std::lock_guard lock(clock_mutex);
    test_system_clock = std::move(clock);
}

}  // namespace dravik_proxy
