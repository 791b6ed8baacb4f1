// Which side of the fence a crashing module is on: the project, the plug-in, the engine or anyone
// else, judged from the module's file name as a call stack writes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dravik_proxy {

// The module name without a build prefix ("UnrealEditor-", "lib" + prefix) and a library suffix
// (".dll", ".so", ...); letter case otherwise kept.
std::string normalize_module_name(std::string_view name);
// True when the name equals a non-empty entry or continues it with "-" or "_".
bool module_in_list(std::string_view normalized, const std::vector<std::string>& list);
// "game", "dravik_plugin", "engine", "third_party" or "unknown" (empty module).
std::string module_origin(std::string_view module, const std::string& project_name,
                          const std::vector<std::string>& project_modules,
                          const std::vector<std::string>& plugin_modules);
// OS and C runtime frames that sit above the module that really failed.
bool is_system_module(std::string_view module);

}  // namespace dravik_proxy
