/*
 * Sorts a call stack's module names by who owns them. Names are first stripped to their bare form
 * by normalize_module_name, then compared with the plug-in's and project's modules, and last with
 * a built-in engine table. System frames are recognised separately by is_system_module, through
 * the same stripping.
 */
#include "crash/module_origin.h"

#include <array>

#include "src/text_utils.h"

namespace dravik_proxy {
namespace module_origin_tables {

constexpr std::array<std::string_view, 5> prefixes = {"UnrealEditor-", "UE4Editor-", "UnrealGame-", "UnrealClient-",
                                                      "UnrealServer-"};
constexpr std::array<std::string_view, 4> suffixes = {".dylib", ".dll", ".so", ".exe"};
// A prefix test: "Core" covers CoreOnline, "RHI" covers RHICore.
constexpr std::array<std::string_view, 52> engine_modules = {
    "UnrealEditor", "UE4Editor", "UnrealEngine", "Core", "CoreUObject", "Engine", "UnrealEd", "Slate", "SlateCore",
    "RHI", "RenderCore", "Renderer", "ApplicationCore", "InputCore", "Launch", "Projects", "AssetTools",
    "AssetRegistry", "BlueprintGraph", "Kismet", "ToolMenus", "Networking", "Sockets", "Json", "HTTP", "Niagara",
    "Sequencer", "MovieScene", "Landscape", "Foliage", "Chaos", "GeometryCollection", "PhysicsCore", "AudioMixer",
    "AudioPlatformConfiguration", "Interchange", "PropertyEditor", "UMG", "LevelEditor", "EditorScriptingUtilities",
    "EditorSubsystem", "UMGEditor", "Blutility", "PythonScriptPlugin", "MessageLog", "LiveCoding", "UATHelper",
    "NavigationSystem", "ImageWrapper", "ImageCore", "AdvancedPreviewScene", "ProceduralMeshComponent"};
constexpr std::array<std::string_view, 14> system_modules = {
    "ntdll", "kernelbase", "kernel32", "ucrtbase", "ucrtbased", "vcruntime140", "vcruntime140_1", "msvcp140", "libc",
    "libpthread", "libsystem_platform", "libsystem_kernel", "libsystem_c", "unknown"};

bool starts_with_any(std::string_view text, const auto& list) {
    for (const std::string_view entry : list) {
        if (text.starts_with(entry)) return true;
    }
    return false;
}

}  // namespace module_origin_tables

std::string normalize_module_name(std::string_view name) {
    using namespace module_origin_tables;
    std::string_view n = name;
    // "lib" goes only when a build prefix follows: "libUnrealEditor-Core.so" ends as "Core", while
    // "libc.so" ends as "libc" and can still match the system table.
    if (n.starts_with("lib") && starts_with_any(n.substr(3), prefixes)) n.remove_prefix(3);
    for (const std::string_view prefix : prefixes) {
        if (n.starts_with(prefix)) {
            n.remove_prefix(prefix.size());
            break;
        }
    }
    // Suffixes match in any letter case, so "Core.DLL" loses its ending too. The cut is made on n,
    // which keeps the original case for the case-sensitive lists.
    const std::string lowered = to_lower_ascii(n);
    for (const std::string_view suffix : suffixes) {
        if (std::string_view(lowered).ends_with(suffix)) {
            n.remove_suffix(suffix.size());
            break;
        }
    }
    return std::string(n);
}

bool module_in_list(std::string_view normalized, const std::vector<std::string>& list) {
    for (const std::string& entry : list) {
        // An empty entry would be a prefix of every name; module_origin passes the project name
        // unchecked and relies on this skip.
        if (entry.empty() || !normalized.starts_with(entry)) continue;
        if (normalized.size() == entry.size()) return true;
        const char next = normalized[entry.size()];
        // "MyGame" covers "MyGame-Win64" but not "MyGameExtras".
        if (next == '-' || next == '_') return true;
    }
    return false;
}

std::string module_origin(std::string_view module, const std::string& project_name,
                          const std::vector<std::string>& project_modules,
                          const std::vector<std::string>& plugin_modules) {
    if (module.empty()) return "unknown";
    const std::string n = normalize_module_name(module);
    // The order decides overlaps. The engine table is a loose prefix test, so it comes last: a
    // project module "CoreGame" is found in the project's list before "Core" could claim it.
    if (module_in_list(n, plugin_modules)) return "dravik_plugin";
    if (module_in_list(n, project_modules)) return "game";
    if (module_in_list(n, {project_name})) return "game";
    if (module_origin_tables::starts_with_any(n, module_origin_tables::engine_modules)) return "engine";
    return "third_party";
}

bool is_system_module(std::string_view module) {
    const std::string lowered = to_lower_ascii(normalize_module_name(module));
    for (const std::string_view entry : module_origin_tables::system_modules) {
        // Whole names are compared here, since a prefix test on "libc" would also catch "libcurl".
        if (lowered == entry) return true;
    }
    return false;
}

}  // namespace dravik_proxy
