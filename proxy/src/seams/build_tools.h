// What the proxy core calls of the toolchain checks (the build tools are in builds/build_tools.h).
#pragma once

#include <optional>
#include <string>

#include "src/json.h"

namespace dravik_proxy {

// Body of the detached start-up thread: probe the editor, check the toolchain when it is down.
void startup_toolchain_preflight();
// The toolchain diagnosis for an editor launch, or nothing to report.
std::optional<json> toolchain_launch_diagnosis();
std::string toolchain_diagnosis_text(const json& diagnosis);

}  // namespace dravik_proxy
