// Stand-in for the toolchain checks until they are built: the optional services report nothing
// and no gate objects.
#include "src/seams/build_tools.h"

#include "builds/toolchain_gates.h"
#include "src/replies.h"

namespace dravik_proxy {

void startup_toolchain_preflight() {}

std::optional<json> toolchain_launch_diagnosis() { return std::nullopt; }
std::string toolchain_diagnosis_text(const json&) { return {}; }
// The gates of the build tools (the preflight is toolchain_preflight.cpp's, the override note
// toolchain_findings.cpp's).
std::string toolchain_gate_reply(const json& id, const std::string& action, const json&) {
    return tool_error_text(id, action + ": the toolchain check is not available in this build yet.");
}
std::optional<json> toolchain_build_diagnosis(const json&) { return std::nullopt; }

}  // namespace dravik_proxy
