// The toolchain issue record (an issue of the host with its fix) and the Windows host checks: the
// Visual C++ runtime, Visual Studio with the MSVC x64 tools and a Windows SDK in the engine's range.
#pragma once

#include <optional>
#include <string>

#include "src/json.h"

namespace dravik_proxy {

struct host_check_result {
    json issues = json::array();
    json env = json::object();
};

// {"id", "severity", "phase", "message"} plus the trimmed evidence (first 600 bytes, left out when
// empty) and the fix when it is not null.
json make_toolchain_issue(const std::string& id, const std::string& severity, const std::string& phase,
                          const std::string& message, const std::string& evidence, const json& fix);
// Phases "build" and "package" run every check; any other phase only the runtime check.
host_check_result windows_host_checks(const std::string& phase, const std::string& engine_root);
// False as soon as one issue's "severity" is "blocking".
bool no_blocking_issues(const json& issues);
// The file's JSON object; nothing when it cannot be opened, does not parse or is not an object.
std::optional<json> read_json_object_file(const std::string& path);

}  // namespace dravik_proxy
