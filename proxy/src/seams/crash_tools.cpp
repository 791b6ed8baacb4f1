// Stand-in for the crash, profiling and pak tools until they are built: their tools are listed
// and answer that they are not available yet; no crash hint is ever found.
#include "src/seams/crash_tools.h"

#include "src/replies.h"

namespace dravik_proxy {
namespace {

json tool_entry(const std::string& name, const std::string& description) {
    return json{{"name", name},
                {"description", description + " (not available in this build yet)"},
                {"inputSchema", {{"type", "object"}, {"properties", json::object()}}}};
}

std::string not_available(const json& request, const std::string& tool) {
    return tool_error_text(message_id(request), tool + " is not available in this build yet.");
}

}  // namespace

void seed_crash_watermark() {}

json crash_tool_schemas() {
    return json::array({
        tool_entry("crash.get_dump", "Read the editor's latest crash dump with its stack."),
        tool_entry("crash.restart_editor", "Restart the Unreal Editor after a crash."),
    });
}

json profile_analyze_schema() {
    return json::array({tool_entry("profile.analyze", "Analyse a CSV profiler capture.")});
}

std::string handle_crash_get_dump(const json& request) { return not_available(request, "crash.get_dump"); }
std::string handle_crash_restart_editor(const json& request) {
    return not_available(request, "crash.restart_editor");
}
std::string handle_profile_analyze(const json& request) { return not_available(request, "profile.analyze"); }

std::optional<json> fresh_crash_hint() { return std::nullopt; }
std::string attach_crash_hint(const std::string& reply_text) { return reply_text; }

}  // namespace dravik_proxy
