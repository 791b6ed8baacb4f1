/*
 * Checks a Windows host for what the engine needs and records each gap as an issue with a fix.
 * windows_host_checks runs the runtime check first and, for builds and packages, the Visual Studio
 * and SDK check, both appending to one issues array. A fix has mode "auto" and an argv only when
 * the matching installer is on disk; otherwise it is an instruction for the user. The only program
 * run here is vswhere, as a query; the argv lists are left for launch_auto_fixes to start.
 */
#include "builds/toolchain_issues.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "builds/toolchain_utils.h"
#include "src/json_members.h"
#include "src/text_utils.h"

namespace dravik_proxy {
namespace toolchain_issues {

namespace fs = std::filesystem;

// Counted in bytes. utf8_prefix may cut a little earlier to keep the last character whole.
constexpr std::size_t evidence_limit = 600;
// Applies to one vswhere query; a full check makes two.
constexpr int vswhere_timeout_s = 30;
const char* const msvc_component = "Microsoft.VisualStudio.Component.VC.Tools.x86.x64";
// Serves twice: in the default component list, and when the engine's suggestions name no SDK at
// all.
const char* const fallback_sdk_component = "Microsoft.VisualStudio.Component.Windows11SDK.22621";
const char* const vc_redist_download = "https://aka.ms/vs/17/release/vc_redist.x64.exe";

// The error_code overload does not throw for file system errors; a path that cannot be examined
// counts as missing.
bool is_regular_file(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path_from_utf8(path), ec);
}

// A variable that is set but empty gets the fallback too.
std::string env_or(const char* name, const char* fallback) {
    std::string value = env_or_empty(name);
    return value.empty() ? std::string(fallback) : value;
}

// What one run of the checks knows about Visual Studio, for the installer fixes it builds.
struct vs_context {
    // Stays empty when vswhere is absent, which sends vs_installer_fix to the manual instruction.
    json installations = json::array();
    // Only the expected path; vs_installer_fix tests whether the file exists.
    std::string installer;
    std::vector<std::string> suggested;
};

// Modifies the first installation vswhere listed, with one "--add" pair per component. Without an
// installation path or the installer program there is nothing to modify, so the user is told to
// install Visual Studio with the full suggested set, not just the given components.
json vs_installer_fix(const vs_context& vs, const std::vector<std::string>& components) {
    const std::string install_path =
        vs.installations.empty() ? std::string() : vs.installations.at(0).value("installationPath", std::string());
    if (!install_path.empty() && is_regular_file(vs.installer)) {
        std::vector<std::string> argv{vs.installer, "modify", "--installPath", install_path, "--passive", "--norestart"};
        for (const auto& component : components) {
            argv.emplace_back("--add");
            argv.push_back(component);
        }
        std::vector<std::string> shown;
        // Quotes are for the displayed command only: a path under "Program Files (x86)" gets them,
        // "--passive" does not. The argv itself stays unquoted, because its arguments are passed
        // separately.
        for (const auto& arg : argv) shown.push_back(arg.find(' ') == std::string::npos ? arg : "\"" + arg + "\"");
        return json{{"mode", "auto"},
                    {"kind", "gui"},
                    {"argv", argv},
                    {"command", join_strings(shown, " ")},
                    {"elevate", true},
                    {"user_action", "Approve the Visual Studio Installer UAC prompt; it installs the missing components "
                                    "(several GB), then retry the build."}};
    }
    return json{{"mode", "user"},
                {"command", "install Visual Studio 2022 (Community is fine) with: " + join_strings(vs.suggested, ", ")}};
}

void check_runtime(const std::string& engine_root, json& issues) {
    const std::string root = env_or("SystemRoot", "C:\\Windows");
    std::vector<std::string> missing;
    // One absent file is enough for the issue. The missing names are gathered into a single record
    // as its evidence.
    for (const char* file : {"vcruntime140.dll", "vcruntime140_1.dll", "msvcp140.dll"}) {
        if (!is_regular_file(joined_path(root, {"System32", file}))) missing.emplace_back(file);
    }
    if (missing.empty()) return;
    json fix;
    // Without an engine root the joined path would be relative and be looked up in the current
    // directory, so the installer is left empty.
    const std::string installer =
        engine_root.empty() ? std::string()
                            : joined_path(engine_root, {"Engine", "Extras", "Redist", "en-us", "UEPrereqSetup_x64.exe"});
    if (!installer.empty() && is_regular_file(installer)) {
        fix = json{{"mode", "auto"},
                   {"kind", "gui"},
                   {"command", "\"" + installer + "\""},
                   {"argv", json::array({installer})},
                   {"elevate", true},
                   {"user_action", "Approve the Windows UAC prompt of the UE prerequisites installer, then start the "
                                   "editor again."}};
    } else {
        fix = json{{"mode", "user"},
                   {"command", std::string("install ") + vc_redist_download +
                                   " (or <Engine>/Engine/Extras/Redist/en-us/UEPrereqSetup_x64.exe)"}};
    }
    issues.push_back(make_toolchain_issue(
        "vc_redist_missing", "blocking", "launch",
        "Visual C++ runtime missing \u2014 UnrealEditor.exe fails to start with a system 'DLL was not found' dialog.",
        join_strings(missing, ", "), fix));
}

// vswhere's JSON array, or an empty array for anything else (not started, failed, timed out).
json vswhere_list(const std::string& vswhere, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), vswhere);
    // Exit code and error text are not consulted; whether the output parses as an array decides.
    const argv_run run = run_argv(arguments, vswhere_timeout_s);
    json parsed = parse_json_or_discarded(run.output);
    return parsed.is_array() ? parsed : json::array();
}

void check_visual_studio(const std::string& engine_root, json& issues) {
    const std::string program_files = env_or("ProgramFiles(x86)", "C:\\Program Files (x86)");
    const std::string vswhere = joined_path(program_files, {"Microsoft Visual Studio", "Installer", "vswhere.exe"});
    vs_context vs;
    vs.installer = joined_path(program_files, {"Microsoft Visual Studio", "Installer", "vs_installer.exe"});

    std::optional<json> sdk;
    if (!engine_root.empty()) {
        // With no engine root, or no readable file there, the component list and version range
        // below fall back to built-in defaults.
        sdk = read_json_object_file(joined_path(engine_root, {"Engine", "Config", "Windows", "Windows_SDK.json"}));
    }
    if (sdk && sdk->contains("VisualStudioSuggestedComponents") && (*sdk)["VisualStudioSuggestedComponents"].is_array()) {
        for (const auto& component : (*sdk)["VisualStudioSuggestedComponents"]) {
            if (component.is_string()) vs.suggested.push_back(component.get<std::string>());
        }
    }
    if (vs.suggested.empty()) {
        vs.suggested = {"Microsoft.VisualStudio.Workload.NativeGame", msvc_component, fallback_sdk_component};
    }

    json with_tools = json::array();
    if (is_regular_file(vswhere)) {
        // Asking for every product includes the standalone Build Tools, which vswhere leaves out
        // by default.
        vs.installations = vswhere_list(vswhere, {"-products", "*", "-format", "json", "-utf8"});
        // The second query keeps only installations with the MSVC tools. The first list is still
        // needed: an installation without them is the one the installer can extend.
        with_tools = vswhere_list(vswhere, {"-products", "*", "-requires", msvc_component, "-format", "json", "-utf8"});
    }
    // Also true when vswhere itself is missing; the evidence then reports 0 installs.
    if (with_tools.empty()) {
        issues.push_back(make_toolchain_issue(
            "msvc_missing", "blocking", "build",
            "No Visual Studio with the MSVC x64 toolchain found \u2014 UBT reports 'Platform Win64 is not a valid "
            "platform' / 'No valid Visual C++ toolchain'.",
            "vswhere found " + std::to_string(vs.installations.size()) + " VS install(s), none with VC.Tools.x86.x64",
            vs_installer_fix(vs, vs.suggested)));
    }

    // Defaults that the engine's file may replace, each bound on its own.
    std::string minimum = "10.0.19041.0";
    std::string maximum = "10.9.99999.0";
    if (sdk) {
        if (auto it = sdk->find("MinVersion"); it != sdk->end() && it->is_string()) minimum = it->get<std::string>();
        if (auto it = sdk->find("MaxVersion"); it != sdk->end() && it->is_string()) maximum = it->get<std::string>();
    }
    const std::string include_dir = joined_path(program_files, {"Windows Kits", "10", "Include"});
    std::vector<std::string> found;
    bool in_range = false;
    std::error_code ec;
    // A missing folder sets ec, so the loop ends with nothing found. increment(ec) is used because
    // ++ would throw on a read error.
    for (fs::directory_iterator it(path_from_utf8(include_dir), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_to_utf8(it->path().filename());
        // Only version folders such as "10.0.22621.0" count; other names in Include are skipped.
        if (name.size() < 3 || name.compare(0, 3, "10.") != 0) continue;
        found.push_back(name);
        // With the default bounds 10.0.22621.0 fits, since 22621 exceeds 19041 and its second part
        // 0 is below 9. 10.0.18362.0 falls short of the minimum.
        if (!in_range) in_range = compare_versions(name, minimum) >= 0 && compare_versions(name, maximum) <= 0;
    }
    if (in_range) return;
    std::vector<std::string> sdk_components;
    for (const auto& component : vs.suggested) {
        // Picks names like "Windows11SDK.22621" and leaves out the workload and compiler entries,
        // so this fix adds only the SDK.
        if (component.find("SDK") != std::string::npos) sdk_components.push_back(component);
    }
    if (sdk_components.empty()) sdk_components.emplace_back(fallback_sdk_component);
    const std::string evidence =
        "found: " + (found.empty() ? std::string("none") : join_strings(found, ", ")) + " in " + include_dir;
    issues.push_back(make_toolchain_issue("windows_sdk_missing", "blocking", "build",
                                          "No Windows SDK in the engine's range " + minimum + ".." + maximum + ".",
                                          evidence, vs_installer_fix(vs, sdk_components)));
}

}  // namespace toolchain_issues

// Empty evidence and a null fix leave their keys out instead of storing null, so readers can rely
// on value() with a default.
json make_toolchain_issue(const std::string& id, const std::string& severity, const std::string& phase,
                          const std::string& message, const std::string& evidence, const json& fix) {
    json issue{{"id", id}, {"severity", severity}, {"phase", phase}, {"message", message}};
    const std::string trimmed = trim_whitespace(evidence);
    // Repairing the text comes before cutting it, because utf8_prefix finds character boundaries
    // only in valid UTF-8.
    if (!trimmed.empty()) issue["evidence"] = utf8_prefix(to_valid_utf8(trimmed), toolchain_issues::evidence_limit);
    if (!fix.is_null()) issue["fix"] = fix;
    return issue;
}

host_check_result windows_host_checks(const std::string& phase, const std::string& engine_root) {
    host_check_result result;
    toolchain_issues::check_runtime(engine_root, result.issues);
    // Other phases, such as "launch", need no compiler and skip the vswhere queries. The env
    // object is left empty either way.
    if (phase != "build" && phase != "package") return result;
    toolchain_issues::check_visual_studio(engine_root, result.issues);
    return result;
}

// An empty array passes, and so do issues of a different or absent severity.
bool no_blocking_issues(const json& issues) {
    for (const auto& issue : issues) {
        if (issue.value("severity", std::string()) == "blocking") return false;
    }
    return true;
}

std::optional<json> read_json_object_file(const std::string& path) {
    // The conversion selects the overload taking a path; handing on the string itself would call
    // this function again without end.
    return read_json_object_file(path_from_utf8(path));
}

}  // namespace dravik_proxy
