// Stand-in for the toolchain checks until they are built: the optional services report nothing
// and no gate objects.
#include "src/seams/build_tools.h"

#include "builds/toolchain_gates.h"
#include "src/replies.h"

namespace dravik_proxy {

void startup_toolchain_preflight() {}

std::optional<json> toolchain_launch_diagnosis() { return std::nullopt; }
std::string toolchain_diagnosis_text(const json&) { return {}; }
// The gates of the build tools: no preflight state means no objection.
std::optional<json> toolchain_preflight_for_platform(const std::string&, const std::string&, const std::string&) {
    return std::nullopt;
}
std::string toolchain_gate_reply(const json& id, const std::string& action, const json&) {
    return tool_error_text(id, action + ": the toolchain check is not available in this build yet.");
}
std::optional<json> toolchain_build_diagnosis(const json&) { return std::nullopt; }
std::string toolchain_override_note(const std::optional<json>&) { return {}; }

}  // namespace dravik_proxy
