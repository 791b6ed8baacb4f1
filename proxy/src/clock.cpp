#include "src/clock.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace dravik_proxy {
namespace {
std::mutex clock_mutex;
std::function<double()> test_clock;
std::function<void(double)> test_sleeper;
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

void steady_sleep(double seconds) {
    std::function<void(double)> sleeper;
    {
        std::lock_guard lock(clock_mutex);
        sleeper = test_sleeper;
    }
    if (sleeper) {
        sleeper(seconds);
    } else if (seconds > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

void set_steady_sleep_for_tests(std::function<void(double)> sleeper) {
    std::lock_guard lock(clock_mutex);
    test_sleeper = std::move(sleeper);
}

}  // namespace dravik_proxy
