// profile.analyze: the proxy-local tool that picks a CSV profiler capture and returns its analysis.
#pragma once

#include <string>

#include "src/json.h"

namespace dravik_proxy {

// The tool's entry in tools/list.
json profile_analyze_schema();
// The whole tools/call request in, the complete JSON-RPC reply out.
std::string handle_profile_analyze(const json& request);

}  // namespace dravik_proxy
