#include "src/editor_link.h"

namespace dravik_proxy {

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
    return endpoint_copy{link.host,
                         link.port,
                         link.mcp_path,
                         link.health_path,
                         link.routed_pid,
                         link.routed_uproject_path,
                         link.route_generation,
                         link.routed_identity_shown};
}

}  // namespace dravik_proxy
