#include "src/editor_start_time.h"

namespace dravik_proxy {

std::mutex& crash_triage_mutex() {
    static std::mutex instance;
    return instance;
}

std::optional<double>& editor_started_at() {
    static std::optional<double> value;
    return value;
}

}  // namespace dravik_proxy
