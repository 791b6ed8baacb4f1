// Process queries used by routing and by the proxy's build and crash tools.
#pragma once

#include <string>

#include "platform/platform.h"

namespace dravik_proxy {

// True only when the pid is above 0 and the process is still running.
inline bool process_alive(int pid) { return platform::process_alive(pid); }
// The process's image path as UTF-8; empty when it cannot be read.
inline std::string process_image_path(int pid) { return platform::process_image_path(pid); }

}  // namespace dravik_proxy
