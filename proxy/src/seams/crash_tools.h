// What the proxy core calls of the crash triage, CSV profiling and pak audit tools.
#pragma once

#include <optional>
#include <string>

#include "src/json.h"

namespace dravik_proxy {

// Seeds the crash-hint watermark from an existing dump, once.
void seed_crash_watermark();
json crash_tool_schemas();      // crash.get_dump, crash.restart_editor
json profile_analyze_schema();  // profile.analyze
std::string handle_crash_get_dump(const json& request);
std::string handle_crash_restart_editor(const json& request);
std::string handle_profile_analyze(const json& request);
// The crash hint when the editor's crash dump is newer than the watermark, else nothing.
std::optional<json> fresh_crash_hint();
// The reply text to send for an editor reply to a forwarded tools/call.
std::string attach_crash_hint(const std::string& reply_text);

}  // namespace dravik_proxy
