// The members of /proc/<pid>/stat that the process queries read (Linux).
#pragma once

#include <cstdint>
#include <optional>

namespace platform::detail {

struct proc_stat {
    char state = '?';  // 'Z' or 'X': ended, not yet reaped or being reaped
    int parent_pid = 0;
    int group_id = 0;
    std::uint64_t start_ticks = 0;  // clock ticks after boot
};

// Nothing when the process does not exist (or its stat cannot be read).
std::optional<proc_stat> read_proc_stat(int pid);

}  // namespace platform::detail
