// What the proxy core calls of the crash triage, CSV profiling and pak audit tools.
#pragma once

#include <optional>
#include <string>

#include "src/json.h"

namespace dravik_proxy {

json profile_analyze_schema();  // profile.analyze
json pak_inspect_schema();      // pak.inspect
std::string handle_profile_analyze(const json& request);
std::string handle_pak_inspect(const json& request);

}  // namespace dravik_proxy
