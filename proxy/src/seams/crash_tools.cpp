// Stand-in for the crash, profiling and pak tools until they are built: their tools are listed
// and answer that they are not available yet.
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

json profile_analyze_schema() {
    return json::array({tool_entry("profile.analyze", "Analyse a CSV profiler capture.")});
}

json pak_inspect_schema() {
    return json::array({tool_entry("pak.inspect", "Audit the .pak and .utoc containers of a packaged build.")});
}

std::string handle_profile_analyze(const json& request) { return not_available(request, "profile.analyze"); }
std::string handle_pak_inspect(const json& request) { return not_available(request, "pak.inspect"); }

}  // namespace dravik_proxy
