// Process-wide view of the editor shared between the message loop and the health thread.
#pragma once

#include <atomic>

namespace dravik_proxy {

// -1 undecided, 0 offline, 1 online.
std::atomic<int>& editor_online();
// The last health probe got an HTTP reply or ran out of its time limit.
std::atomic<bool>& editor_reachable();
// A message of the per-request protocol style has passed validation; never cleared.
std::atomic<bool>& per_request_client_seen();

}  // namespace dravik_proxy
