// tools/list: the editor's tools (split mode applied) merged with the proxy's own and, while the
// editor is down, the offline query tools.
#pragma once

#include <optional>
#include <string>

#include "src/json.h"

namespace dravik_proxy {

std::string handle_tools_list(const json& request);
// The reply line as the client gets it, reply metadata included; the editor's list is read once.
std::string handle_tools_list_with_meta(const json& request, bool stateless_request);
// The reply line written from the editor's reply text (its own entries as they came), checked as
// JSON on the way; nothing when the text is no reply with a result holding a list of tools, is laid
// out over lines, gives a member twice, or split mode is on (the parsed route serves those).
std::optional<std::string> tools_list_text(const std::string& body, bool stateless_request);
bool offline_namespaces_enabled();
json offline_tool_schemas();

inline constexpr const char* editor_read_query_description =
    "Read-only Unreal editor diagnostics and log access. Use for build status, build errors, build summary, "
    "compile output, crash context, and recent log queries. Never use this tool to trigger a build.";
inline constexpr const char* editor_build_query_description =
    "Mutating Unreal editor build actions only. Use only when the user explicitly asks to trigger a full build "
    "or a Live Coding compile.";

}  // namespace dravik_proxy
