// The proxy's one record of the routed editor, shared by routing, forwarding and the health poll
// under the routing mutex.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// A small set whose oldest entries give way beyond the cap, so that it stays small for a proxy
// that runs for weeks; dead pids are pruned from it as well.
template <typename Key>
class bounded_set {
public:
    static constexpr std::size_t capacity = 64;
    bool contains(const Key& key) const { return std::find(keys_.begin(), keys_.end(), key) != keys_.end(); }
    // True when the key was not there before.
    bool insert(const Key& key) {
        if (contains(key)) return false;
        if (keys_.size() >= capacity) keys_.pop_front();
        keys_.push_back(key);
        return true;
    }
    template <typename Predicate>
    void remove_if(Predicate predicate) {
        for (auto it = keys_.begin(); it != keys_.end();) {
            it = predicate(*it) ? keys_.erase(it) : it + 1;
        }
    }
    std::deque<Key> snapshot() const { return keys_; }
    std::size_t size() const { return keys_.size(); }
    void clear() { keys_.clear(); }

private:
    std::deque<Key> keys_;
};

// Pids dropped after an identity mismatch.
using rejected_pid_set = bounded_set<int>;

// An instance file by the process that wrote it: its pid and its "started".
struct instance_file_key {
    int pid = 0;
    std::string started;
    bool operator==(const instance_file_key&) const = default;
};

// An editor's pid and the port of its instance file.
struct editor_endpoint_key {
    int pid = 0;
    int port = 0;
    bool operator==(const editor_endpoint_key&) const = default;
};

struct editor_link_state {
    std::string url;
    std::string host;
    int port = 0;
    std::string mcp_path = "/mcp";
    std::string health_path = "/health";
    int routed_pid = 0;
    // When the routed editor's process began, as the host counts it (0: unknown): a process found
    // later under its pid with another start is not the editor.
    std::uint64_t routed_start = 0;
    std::string routed_started;  // the "started" of the routed editor's instance file
    std::string routed_uproject_path;
    // The routed editor was chosen by the working folder's project name alone.
    bool routed_by_name = false;
    // Counts the routes to another editor (or to none), so that what one editor showed is never
    // taken for the next.
    std::uint64_t route_generation = 0;
    // The routed editor's own /health has named its instance file's pid (and project file) since
    // routing chose it. Until then nothing is sent to it: the file may have been left behind by an
    // editor that crashed, its pid now another process's, and any editor may have opened on its port.
    bool routed_identity_shown = false;
    rejected_pid_set rejected_editor_pids;
    // Instance files of routed editors that ended while their pid went on as another process: they
    // route nowhere, while an editor that later starts under the same pid writes its own.
    bounded_set<instance_file_key> left_behind_instances;
    // Editors that did not answer as an editor since they were last heard (their port refused, or
    // another program answered there, or nothing ever came back): a stale instance file (a recycled
    // pid, a port reused by another program) must not keep winning over an editor that answers.
    bounded_set<editor_endpoint_key> unanswering_editors;
    // Editors that have answered as an editor: one of these that stops answering is busy, not stale.
    bounded_set<editor_endpoint_key> heard_editors;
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
    std::uint64_t route_generation = 0;
    bool identity_shown = false;
};
endpoint_copy copy_endpoint();

}  // namespace dravik_proxy
