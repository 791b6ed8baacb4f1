#include "src/editor_link.h"

#include <algorithm>

namespace dravik_proxy {

bool rejected_pid_set::contains(int pid) const {
    return std::find(pids_.begin(), pids_.end(), pid) != pids_.end();
}

bool rejected_pid_set::insert(int pid) {
    if (contains(pid)) return false;
    if (pids_.size() >= capacity) pids_.pop_front();
    pids_.push_back(pid);
    return true;
}

std::mutex& routing_mutex() {
    static std::mutex instance;
    return instance;
}

editor_link_state& link_state() {
    static editor_link_state instance;
    return instance;
}

endpoint_copy copy_endpoint() {
    std::lock_guard lock(routing_mutex());
    const editor_link_state& link = link_state();
    return endpoint_copy{link.host, link.port, link.mcp_path, link.health_path, link.routed_pid,
                         link.routed_uproject_path};
}

}  // namespace dravik_proxy
