#include "src/editor_state.h"

namespace dravik_proxy {

std::atomic<int>& editor_online() {
    static std::atomic<int> value{-1};
    return value;
}

std::atomic<bool>& editor_reachable() {
    static std::atomic<bool> value{false};
    return value;
}

std::atomic<bool>& per_request_client_seen() {
    static std::atomic<bool> value{false};
    return value;
}

}  // namespace dravik_proxy
