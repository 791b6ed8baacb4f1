// Stand-in for the proxy-run build tools until they are built: their tools are listed and answer
// that they are not available yet; the optional services report nothing.
#include "src/seams/build_tools.h"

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

json build_tool_schemas() {
    return json::array({
        tool_entry("build.run", "Compile the project through UnrealBuildTool as a background task."),
        tool_entry("build.status", "Status, log tail and errors of a build task."),
        tool_entry("build.cancel", "Cancel a running build task."),
        tool_entry("build.package", "Package the project through the Automation Tool as a background task."),
        tool_entry("build.cook", "Cook the project's content through the Automation Tool as a background task."),
    });
}

std::string handle_build_run(const json& request) { return not_available(request, "build.run"); }
std::string handle_build_status(const json& request) { return not_available(request, "build.status"); }
std::string handle_build_cancel(const json& request) { return not_available(request, "build.cancel"); }
std::string handle_build_package(const json& request, const std::string& kind) {
    return not_available(request, "build." + kind);
}

std::optional<json> build_task_object(const std::string&, bool) { return std::nullopt; }

}  // namespace dravik_proxy
