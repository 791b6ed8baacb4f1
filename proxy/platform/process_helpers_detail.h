// The host-independent parts of the process helpers that both hosts' implementations share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process_helpers.h"

namespace platform::detail {

struct process_entry {
    int pid = 0;
    int parent_pid = 0;
    std::uint64_t start = 0;  // process_start_time; 0 when unknown
    int group_id = 0;         // POSIX process group; 0 where there is none
};

// The root and its descendants, breadth first, root first. A process belongs when its parent does,
// or (POSIX) when it is in the root's own process group, and it did not start before that parent or
// root: an earlier process merely carries a reused pid as its parent id.
std::vector<process_entry> process_tree(int root_pid, std::uint64_t root_start,
                                        const std::vector<process_entry>& snapshot);

// The result of a run_capture whose program could not be started.
CaptureResult capture_not_started(const std::string& program);

}  // namespace platform::detail
