// The proxy's one record of the routed editor, shared by routing, forwarding and the health poll
// under the routing mutex.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace dravik_proxy {

// One live editor as its instance file describes it.
struct editor_instance {
    int pid = 0;
    int port = 0;
    std::string host;
    std::string project_name;
    std::string uproject_path;
    std::string started;  // ISO-8601 UTC; byte order is time order
};

// Pids dropped after an identity mismatch. Dead pids are pruned and the oldest entries give way
// beyond the cap, so the set stays small for a proxy that runs for weeks.
class rejected_pid_set {
public:
    static constexpr std::size_t capacity = 64;
    bool contains(int pid) const;
    // True when the pid was not there before.
    bool insert(int pid);
    template <typename Predicate>
    void remove_if(Predicate predicate) {
        for (auto it = pids_.begin(); it != pids_.end();) {
            it = predicate(*it) ? pids_.erase(it) : it + 1;
        }
    }
    std::deque<int> snapshot() const { return pids_; }
    std::size_t size() const { return pids_.size(); }
    void clear() { pids_.clear(); }

private:
    std::deque<int> pids_;
};

struct editor_link_state {
    std::string url;
    std::string host;
    int port = 0;
    std::string mcp_path = "/mcp";
    std::string health_path = "/health";
    int routed_pid = 0;
    std::string routed_uproject_path;
    rejected_pid_set rejected_editor_pids;
    std::string learned_uproject_path;
    std::string learned_exe_path;
    int learned_exe_pid = 0;
};

std::mutex& routing_mutex();
// Read and write only while holding routing_mutex().
editor_link_state& link_state();

// A copy of the endpoint fields, taken under the routing mutex.
struct endpoint_copy {
    std::string host;
    int port = 0;
    std::string mcp_path;
    std::string health_path;
    int routed_pid = 0;
    std::string routed_uproject_path;
};
endpoint_copy copy_endpoint();

}  // namespace dravik_proxy
