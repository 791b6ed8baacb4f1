// What the build tools ask of the toolchain checks: the preflight behind the gate, the refusal
// reply, the diagnosis of a failed build and the note of a toolchain override.
#pragma once

#include <optional>
#include <string>

#include "src/json.h"

namespace dravik_proxy {

// The preflight state for a phase ("build", "package", "launch") on the platform; nothing for a
// platform other than "Win64", or when the preflight itself failed (no objection then).
std::optional<json> toolchain_preflight_for_platform(const std::string& phase, const std::string& engine_root,
                                                     const std::string& platform);
// The "toolchain_blocked" refusal of the tool `action` ("build.run", "build.package", "build.cook").
std::string toolchain_gate_reply(const json& id, const std::string& action, const json& preflight);
// What the toolchain explains about a failed build, or nothing.
std::optional<json> toolchain_build_diagnosis(const json& build_record);
// The diagnosis when an editor does not come up (the proxy core asks when no editor answers a tool
// call), or nothing; failures are logged and give nothing.
std::optional<json> toolchain_launch_diagnosis();
// The diagnosis as lines for the agent: the summary, dialogs, log findings, and per host issue what
// is being done about it. Empty for null.
std::string toolchain_diagnosis_text(const json& diagnosis);
// The note stored as a build record's "toolchain_override"; empty when there is none.
std::string toolchain_override_note(const std::optional<json>& preflight);

}  // namespace dravik_proxy
